# Plays SCENARIO with PROGRAM (mervaxo-host) under VALGRIND's memcheck.
# Passes when valgrind reports nothing and the program ends with 0 or 1 (the
# scenario's own outcome); fails on valgrind's error status (99), on 2 (bad
# scenario or module) or on a crash, showing what valgrind said.
set(valgrind_error 99)
execute_process(
  COMMAND ${VALGRIND} --tool=memcheck --error-exitcode=${valgrind_error}
          --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite
          --track-origins=yes --num-callers=30 --quiet
          ${PROGRAM} run ${SCENARIO}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(status STREQUAL "0" OR status STREQUAL "1")
  message(STATUS "${SCENARIO}: valgrind clean (scenario status ${status})")
  return()
endif()
if(status STREQUAL "${valgrind_error}")
  set(why "valgrind found memory errors or definite leaks")
elseif(status STREQUAL "2")
  set(why "mervaxo-host refused the scenario or the module (status 2)")
else()
  set(why "mervaxo-host ended with status ${status}")
endif()
message(FATAL_ERROR "${SCENARIO}: ${why}\n--- valgrind and stderr:\n${err}\n--- stdout:\n${out}")
