# GoogleTest from Debian's source package, built for whichever target this is.
set(QLM_GTEST_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${QLM_GTEST_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
include(GoogleTest)

# qlm_add_gtest(target sources... LIBS libs...)
# A GoogleTest executable registered with CTest. Natively each test case is
# its own CTest test; under Wine the whole binary is one CTest test, since
# every process start there costs about a second, and it runs through
# scripts/run-wine-test.sh so that Wine's helper processes, which inherit the
# standard handles of the program that starts them and outlive it, never
# hold CTest's output pipe open. ENV sets environment variables for the test.
function(qlm_add_gtest target)
  cmake_parse_arguments(ARG "" "" "LIBS;ENV" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  qlm_warnings(${target})
  if(QLM_WINDOWS)
    add_test(NAME ${target}
             COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/run-wine-test.sh $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES TIMEOUT 300)
    if(ARG_ENV)
      set_tests_properties(${target} PROPERTIES ENVIRONMENT "${ARG_ENV}")
    endif()
  else()
    if(ARG_ENV)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${ARG_ENV}")
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()
