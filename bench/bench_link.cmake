find_package(benchmark REQUIRED)
add_executable(bench_link ${CMAKE_CURRENT_LIST_DIR}/bench_link.cpp)
target_link_libraries(bench_link PRIVATE kestrix_link progsim_lib benchmark::benchmark)
