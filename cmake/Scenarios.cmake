# qlm_add_scenarios(PREFIX prefix SCRIPT script.py [WOW64 name] NAMES name...)
# Registers each end-to-end scenario of a Python scenario script as a CTest
# test `<prefix>_<name>` that runs in a test environment of its own, so
# scenarios can run in parallel. The scenario named by WOW64 runs the shipping
# i686 .exe in a WOW64 prefix and gets a longer time limit. Exit code 77
# means skipped.
function(qlm_add_scenarios)
  cmake_parse_arguments(ARG "" "PREFIX;SCRIPT;WOW64" "NAMES" ${ARGN})
  find_program(QLM_PYTHON3 python3 REQUIRED)
  foreach(name ${ARG_NAMES})
    set(_env "")
    set(_timeout 300)
    if(ARG_WOW64 AND name STREQUAL ARG_WOW64)
      set(_env --wow64)
      set(_timeout 1200)
    endif()
    add_test(NAME ${ARG_PREFIX}_${name}
      COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/testenv.sh ${_env} --
              ${QLM_PYTHON3} ${ARG_SCRIPT} ${name}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(${ARG_PREFIX}_${name} PROPERTIES
      ENVIRONMENT "QLM_E2E_BUILD_DIR=${CMAKE_BINARY_DIR}"
      TIMEOUT ${_timeout}
      SKIP_RETURN_CODE 77
      LABELS e2e)
  endforeach()
endfunction()
