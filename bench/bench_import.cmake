# bench_import: imports 1 000 000 generated events into one database in four audit files, one
# after another, and compares each file's rate with the sqlite3 shell's .import of the same rows
# into the same schema.
add_executable(bench_import ${CMAKE_CURRENT_LIST_DIR}/bench_import.cpp)
target_link_libraries(bench_import PRIVATE morvello_database CLI11::CLI11)
target_include_directories(bench_import PRIVATE ${CMAKE_SOURCE_DIR})
