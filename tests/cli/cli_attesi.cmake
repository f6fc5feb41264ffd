# Converts the hand-checked fixture with the batch converter in a fresh folder and compares
# the trace and both documents with the expected files, byte for byte.
file(REMOVE_RECURSE "${LAVORO}")
file(MAKE_DIRECTORY "${LAVORO}")
file(COPY "${DATI}/giro/giro.gpx" DESTINATION "${LAVORO}")
execute_process(COMMAND "${CLI}" giro.gpx
  WORKING_DIRECTORY "${LAVORO}"
  OUTPUT_FILE "${LAVORO}/giro.trace"
  RESULT_VARIABLE stato)
if(NOT stato EQUAL 0)
  message(FATAL_ERROR "gpxnotes-cli giro.gpx ended with ${stato}")
endif()
foreach(nome giro.trace ORIGgiro.json RDPgiro.json)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${LAVORO}/${nome}" "${DATI}/giro/attesi/${nome}"
    RESULT_VARIABLE diverso)
  if(diverso)
    message(FATAL_ERROR "${nome} differs from the expected file ${DATI}/giro/attesi/${nome}")
  endif()
endforeach()
