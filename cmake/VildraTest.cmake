# vildra_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest executable, its cases registered with CTest
# as "<name>.<Suite>.<Case>", so that `ctest -R <name>` runs the cases of one executable.
# Conformance tests find the web-platform-tests data through VILDRA_WPT_DIR in their environment.
function(vildra_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${T_NAME}
    TEST_PREFIX "${T_NAME}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VILDRA_WPT_DIR=${VILDRA_WPT_DIR}" TIMEOUT 300)
endfunction()
