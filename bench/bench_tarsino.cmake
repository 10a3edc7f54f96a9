# bench_tarsino: fills the reads pane from a generated file of 10 000 reads and prints the time
# as a multiple of the time the audit reader alone takes on the same file.
if(TARGET tarsino_lib)
  add_executable(bench_tarsino ${CMAKE_CURRENT_LIST_DIR}/bench_tarsino.cpp)
  target_link_libraries(bench_tarsino PRIVATE tarsino_lib CLI11::CLI11)
endif()
