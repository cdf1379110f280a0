# Run after a test program is built: each of its folder's SERIAL.txt patterns must name at least
# one of its tests, or a test meant for the alone round would run beside the unit tests unseen.
# cmake -DPROGRAM=<test program> -DSERIAL=<SERIAL.txt> -P CheckSerial.cmake
include(${CMAKE_CURRENT_LIST_DIR}/SerialPatterns.cmake)
tolvane_serial_patterns(${SERIAL} _patterns)
foreach(p IN LISTS _patterns)
  execute_process(COMMAND ${PROGRAM} --gtest_list_tests --gtest_filter=${p}
    OUTPUT_VARIABLE _out RESULT_VARIABLE _rc TIMEOUT 60)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${_rc})")
  endif()
  if(NOT _out MATCHES "\n  [^ \n]")
    message(FATAL_ERROR "${SERIAL}: \"${p}\" names no test of ${PROGRAM}")
  endif()
endforeach()
