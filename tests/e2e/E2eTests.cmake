# vildra_add_e2e_test(NAME name SCRIPT path [BINARY path] [TIMEOUT seconds] [PROCESSORS n]): registers the
# end-to-end script as the CTest test e2e.<name> (label e2e), run by Debian's /usr/bin/python3 (the harness
# needs its python3-gi). BINARY is the application under test, e.g. $<TARGET_FILE:vildra-desktop-test>; it
# reaches the script as VILDRA_TEST_BINARY. The script stops itself, tearing its sessions down, 15 s
# before TIMEOUT (VILDRA_E2E_DEADLINE), so a hung scenario leaves no namespace behind. Each session picks
# its own namespace and display, so e2e tests may run in parallel.
include_guard(GLOBAL)
set(VILDRA_E2E_HARNESS_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "Folder of the end-to-end harness")

function(vildra_add_e2e_test)
  cmake_parse_arguments(E "" "NAME;SCRIPT;BINARY;TIMEOUT;PROCESSORS" "" ${ARGN})
  if(NOT E_NAME OR NOT E_SCRIPT)
    message(FATAL_ERROR "vildra_add_e2e_test needs NAME and SCRIPT")
  endif()
  if(NOT E_TIMEOUT)
    set(E_TIMEOUT 120)
  endif()
  if(E_TIMEOUT LESS 30)
    message(FATAL_ERROR "vildra_add_e2e_test(${E_NAME}): TIMEOUT must leave 15 s for the clean-up; give 30 or more")
  endif()
  if(NOT E_PROCESSORS)
    set(E_PROCESSORS 2)  # the UI, web and network processes of one scenario
  endif()
  if(NOT IS_ABSOLUTE "${E_SCRIPT}")
    set(E_SCRIPT "${CMAKE_CURRENT_SOURCE_DIR}/${E_SCRIPT}")
  endif()
  math(EXPR deadline "${E_TIMEOUT} - 15")
  set(environment
    "PYTHONPATH=${VILDRA_E2E_HARNESS_DIR}"
    "PYTHONDONTWRITEBYTECODE=1"
    "VILDRA_E2E_DEADLINE=${deadline}")
  if(E_BINARY)
    list(APPEND environment "VILDRA_TEST_BINARY=${E_BINARY}")
  endif()
  add_test(NAME e2e.${E_NAME} COMMAND /usr/bin/python3 "${E_SCRIPT}")
  set_tests_properties(e2e.${E_NAME} PROPERTIES
    LABELS e2e
    TIMEOUT ${E_TIMEOUT}
    PROCESSORS ${E_PROCESSORS}
    ENVIRONMENT "${environment}")
endfunction()
