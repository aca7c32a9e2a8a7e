# Run at test time by the include file of tavio_register_suites: lists the
# program's GoogleTest suites and writes one CTest entry per suite.
# In: TEST_EXECUTABLE, CTEST_FILE, TEST_LABELS, TEST_LOCK.
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests ended with ${result}:\n${listing}\n${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column; a parameterised suite's comment follows a '#'.
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_")
      continue()
    endif()
    string(APPEND script "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n")
    string(APPEND script "set_tests_properties([==[${suite}]==] PROPERTIES LABELS [==[${TEST_LABELS}]==]")
    if(TEST_LOCK)
      string(APPEND script " RESOURCE_LOCK [==[${TEST_LOCK}]==]")
    endif()
    string(APPEND script ")\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
