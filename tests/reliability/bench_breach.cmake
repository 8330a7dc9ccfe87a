# Plays SCENARIO with PROGRAM (mervaxo-host) on MODULE, a module that breaks
# the host's rule RULE in its call with flag FLAG. The bench must end with
# status 1 and its report must name the rule and the call.
execute_process(
  COMMAND ${PROGRAM} run ${SCENARIO} --module ${MODULE}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
set(problems "")
if(NOT status STREQUAL "1")
  string(APPEND problems "the bench ended with status ${status}, not 1\n")
endif()
string(FIND "${out}${err}" "${RULE}" at_rule)
if(at_rule EQUAL -1)
  string(APPEND problems "the report does not name the rule ${RULE}\n")
endif()
string(FIND "${out}${err}" "(${FLAG})" at_call)
if(at_call EQUAL -1)
  string(APPEND problems "the report does not name the call (${FLAG})\n")
endif()
if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${problems}--- report:\n${out}\n--- stderr:\n${err}")
endif()
