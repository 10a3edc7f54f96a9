# bench_reports: the seven reports on a generated database of 1 000 000 extended-audit rows,
# each timed against the sqlite3 shell running the same queries on the same file, and the
# advanced search's result of the year run, left and shown again in the report window through
# its buttons, timing how long the window stops answering, beside the shell printing its rows.
if(TARGET morvello_viewer)
  add_executable(bench_reports ${CMAKE_CURRENT_LIST_DIR}/bench_reports.cpp)
  target_link_libraries(bench_reports PRIVATE morvello_viewer CLI11::CLI11)
  target_include_directories(bench_reports PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(bench_reports PRIVATE SUITE_DATA_DIR="${SUITE_DATA_DIR}")
endif()
