# bench_server: Morvello on a PostgreSQL server of this machine (started by scripts/pg-test-server
# unless --address names one): the import beside psql's \copy of the same rows, and the seven
# reports on a generated database moved onto the server beside psql running the same queries, and
# the report window's longest stall while a report runs on the server.
if(TARGET morvello_viewer AND TARGET auditmove_core)
  add_executable(bench_server ${CMAKE_CURRENT_LIST_DIR}/bench_server.cpp)
  target_link_libraries(bench_server PRIVATE morvello_viewer auditmove_core CLI11::CLI11)
  target_include_directories(bench_server PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(bench_server PRIVATE SUITE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SUITE_DATA_DIR="${SUITE_DATA_DIR}")
endif()
