# bench_products: auditdump and Tarsino's details pane on a read of 100 000 products, beside a read
# of as many lines of an extended audit.
if(TARGET tarsino_lib)
  add_executable(bench_products ${CMAKE_CURRENT_LIST_DIR}/bench_products.cpp)
  target_link_libraries(bench_products PRIVATE tarsino_lib auditdump_lib CLI11::CLI11)
endif()
