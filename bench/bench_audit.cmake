# bench_audit: parses a generated 100 MB audit file of many reads; prints MB/s and peak memory
# beside the time `wc -l` takes on the same file.
add_executable(bench_audit ${CMAKE_CURRENT_LIST_DIR}/bench_audit.cpp)
target_link_libraries(bench_audit PRIVATE auditshared CLI11::CLI11)
