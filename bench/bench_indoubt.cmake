# bench_indoubt: loads a generated record of many changes in doubt and settles it as the start does,
# then changes one note as an operation does on the records the start read; prints the seconds each takes.
add_executable(bench_indoubt ${CMAKE_CURRENT_LIST_DIR}/bench_indoubt.cpp)
target_link_libraries(bench_indoubt PRIVATE kestrix_operations CLI11::CLI11)
