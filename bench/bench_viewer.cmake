# bench_viewer: the longest time the report window stops answering while a report lists a million
# rows on its worker (the advanced search over every operation), then while the user sorts them,
# switches reports and windows, imports and archives, offscreen.
if(TARGET morvello_viewer)
  add_executable(bench_viewer ${CMAKE_CURRENT_LIST_DIR}/bench_viewer.cpp)
  target_link_libraries(bench_viewer PRIVATE morvello_viewer CLI11::CLI11)
  target_include_directories(bench_viewer PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(bench_viewer PRIVATE SUITE_DATA_DIR="${SUITE_DATA_DIR}")
endif()
