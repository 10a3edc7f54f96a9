# bench_import: imports a generated audit file of 1 000 000 events and compares the rate with
# the sqlite3 shell's .import of the same rows into the same schema.
add_executable(bench_import ${CMAKE_CURRENT_LIST_DIR}/bench_import.cpp)
target_link_libraries(bench_import PRIVATE morvello_database CLI11::CLI11)
target_include_directories(bench_import PRIVATE ${CMAKE_SOURCE_DIR})
