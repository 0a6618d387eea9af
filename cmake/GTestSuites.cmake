# Registers the cases of one GoogleTest program with CTest a suite at a time:
# one CTest test per suite, which runs every case of that suite in one
# process (--gtest_filter=<suite>.*). Run after the program is linked:
#
#   cmake -D TEST_TARGET=<name> -D TEST_EXECUTABLE=<program> -D TEST_WORKING_DIR=<dir>
#         -D TEST_LABELS=<labels> -D TEST_CASE_TIMEOUT=<seconds a case may take>
#         -D TEST_ENVIRONMENT=<VAR=value> -D TEST_DISCOVERY_TIMEOUT=<seconds>
#         -D CTEST_FILE=<file to write> -P GTestSuites.cmake
#
# The sanitizer build uses it: starting a program built with the sanitizers,
# bringing up Qt and checking the heap for leaks at its exit cost far more
# than most cases, so the cases share their suite's start and leak check.
# A suite's time limit is the limit of one case times its number of cases.
# Disabled cases (DISABLED_) stay out, as GoogleTest leaves them out itself.
cmake_minimum_required(VERSION 3.25)

foreach(_var TEST_TARGET TEST_EXECUTABLE TEST_WORKING_DIR TEST_CASE_TIMEOUT TEST_DISCOVERY_TIMEOUT CTEST_FILE)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "GTestSuites.cmake needs ${_var}")
  endif()
endforeach()

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE _output
  ERROR_VARIABLE _errors
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${_result}):\n${_output}\n${_errors}")
endif()

# The listing names a suite on a line of its own ("Suite." or, for a typed
# or value-parameterised suite, "Prefix/Suite/0.  # TypeParam = ...") and then
# its cases indented by two spaces.
string(REPLACE ";" "" _output "${_output}")
string(REPLACE "\n" ";" _lines "${_output}")
set(_suites "")
set(_suite "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    if(_suite MATCHES "(^|/)DISABLED_")
      set(_suite "")
    endif()
  elseif(_suite AND _line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      string(MAKE_C_IDENTIFIER "${_suite}" _id)
      if(NOT DEFINED _count_${_id})
        set(_count_${_id} 0)
        list(APPEND _suites "${_suite}")
      endif()
      math(EXPR _count_${_id} "${_count_${_id}} + 1")
    endif()
  endif()
endforeach()

set(_script "")
foreach(_suite IN LISTS _suites)
  string(MAKE_C_IDENTIFIER "${_suite}" _id)
  math(EXPR _timeout "${TEST_CASE_TIMEOUT} * ${_count_${_id}}")
  # The program's name keeps suites of the same name in two programs apart.
  set(_name "${TEST_TARGET}:${_suite}")
  string(APPEND _script
    "add_test([==[${_name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
    "set_tests_properties([==[${_name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " LABELS [==[${TEST_LABELS}]==] TIMEOUT ${_timeout} ENVIRONMENT [==[${TEST_ENVIRONMENT}]==])\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${_script}")
