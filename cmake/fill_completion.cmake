# Puts the lists corvane-cli makes from its option table into the bash
# completion script: cmake -DCLI=... -DTEMPLATE=... -DOUTPUT=... -P this file.
execute_process(COMMAND ${CLI} --bash-completion-lists
                OUTPUT_VARIABLE lists RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR lists STREQUAL "")
  message(FATAL_ERROR "${CLI} gave no completion lists (${status})")
endif()
string(STRIP "${lists}" lists)
file(READ ${TEMPLATE} text)
string(REPLACE "@CORVANE_CLI_OPTION_LISTS@" "${lists}" text "${text}")
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
