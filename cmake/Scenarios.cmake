# qlm_add_scenarios(PREFIX prefix SCRIPT script.py [WOW64 name] NAMES name...)
# Registers each end-to-end scenario of a Python scenario script as a CTest
# test `<prefix>_<name>` that runs in a test environment of its own, so
# scenarios can run in parallel. The scenario named by WOW64 runs the shipping
# i686 .exe in a WOW64 prefix: its 32-bit loader runs under qemu-user and
# keeps both cores busy for minutes, so it runs alone (RUN_SERIAL) with a
# longer time limit, and no other scenario starves beside it. Exit code 77
# means skipped.
function(qlm_add_scenarios)
  cmake_parse_arguments(ARG "" "PREFIX;SCRIPT;WOW64" "NAMES" ${ARGN})
  find_program(QLM_PYTHON3 python3 REQUIRED)
  foreach(name ${ARG_NAMES})
    set(_env "")
    # Room for a few dialog waits (harness DIALOG_WAIT) on a loaded machine.
    set(_timeout 900)
    set(_serial FALSE)
    if(ARG_WOW64 AND name STREQUAL ARG_WOW64)
      set(_env --wow64)
      set(_timeout 1200)
      set(_serial TRUE)
    endif()
    add_test(NAME ${ARG_PREFIX}_${name}
      COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/testenv.sh ${_env} --
              ${QLM_PYTHON3} ${ARG_SCRIPT} ${name}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(${ARG_PREFIX}_${name} PROPERTIES
      ENVIRONMENT "QLM_E2E_BUILD_DIR=${CMAKE_BINARY_DIR}"
      TIMEOUT ${_timeout}
      RUN_SERIAL ${_serial}
      SKIP_RETURN_CODE 77
      LABELS e2e)
  endforeach()
endfunction()
