# suite_add_test(NAME name LABEL label SOURCES ... LIBS ... [ENVIRONMENT ...] [TIMEOUT s]
#                [FIXTURES fixture])
# Builds a GoogleTest executable and registers its cases with CTest under one label.
find_package(GTest REQUIRED)
include(GoogleTest)

function(suite_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT;FIXTURES" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    SUITE_FIXTURES_DIR="${SUITE_FIXTURES_DIR}"
    SUITE_DATA_DIR="${SUITE_DATA_DIR}"
    SUITE_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  # The test's environment is set by running it through env(1): a list-valued ENVIRONMENT
  # property does not survive test discovery.
  set_target_properties(${T_NAME} PROPERTIES
    CROSSCOMPILING_EMULATOR "env;QT_QPA_PLATFORM=offscreen;${T_ENVIRONMENT}")
  set(fixture_properties)
  if(T_FIXTURES)
    set(fixture_properties FIXTURES_REQUIRED ${T_FIXTURES})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${fixture_properties})
endfunction()
