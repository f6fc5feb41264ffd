# Runs the command given after "--" and passes only when it ends with the exit
# status ATTESO, so that a command which fails for another reason fails the test too; with
# TESTO, its standard output must also match that regular expression:
#   cmake -DATTESO=2 [-DTESTO=REGEX] -P uscita_attesa.cmake -- PROGRAM [ARGUMENT]...
# (after "--" CMake leaves the arguments alone: the program's --help is not CMake's).
if(NOT DEFINED ATTESO)
  message(FATAL_ERROR "ATTESO, the exit status expected, is not set")
endif()
# The command is what follows the first "--".
set(comando)
set(inizio 0)
math(EXPR ultimo "${CMAKE_ARGC} - 1")
foreach(i RANGE ${ultimo})
  if(inizio GREATER 0 AND i GREATER_EQUAL inizio)
    list(APPEND comando "${CMAKE_ARGV${i}}")
  elseif(inizio EQUAL 0 AND CMAKE_ARGV${i} STREQUAL "--")
    math(EXPR inizio "${i} + 1")
  endif()
endforeach()
if(NOT comando)
  message(FATAL_ERROR "no command to run after \"--\"")
endif()
list(JOIN comando " " detto)
execute_process(COMMAND ${comando} RESULT_VARIABLE stato OUTPUT_VARIABLE uscita)
# What it printed, for the test's log.
message("${uscita}")
if(NOT stato STREQUAL ATTESO)
  message(FATAL_ERROR "${detto} ended with ${stato}, not ${ATTESO}")
endif()
if(DEFINED TESTO AND NOT uscita MATCHES "${TESTO}")
  message(FATAL_ERROR "the output of ${detto} does not match: ${TESTO}")
endif()
