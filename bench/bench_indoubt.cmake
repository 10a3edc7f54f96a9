# bench_indoubt: loads a generated record of many changes in doubt and settles it as the start does,
# then changes one note as an operation does on the records the start read; prints the seconds each takes.
add_executable(bench_indoubt ${CMAKE_CURRENT_LIST_DIR}/bench_indoubt.cpp)
target_link_libraries(bench_indoubt PRIVATE kestrix_operations CLI11::CLI11)

# bench_indoubt_start: Kestrix's start on such a record, offscreen, from the launch to the main
# window painted, with the peak memory beside the record's size.
if(TARGET kestrix_shell)
  add_executable(bench_indoubt_start ${CMAKE_CURRENT_LIST_DIR}/bench_indoubt_start.cpp)
  target_link_libraries(bench_indoubt_start PRIVATE kestrix_shell CLI11::CLI11)
  target_include_directories(bench_indoubt_start PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(bench_indoubt_start PRIVATE SUITE_DATA_DIR="${SUITE_DATA_DIR}")
endif()
