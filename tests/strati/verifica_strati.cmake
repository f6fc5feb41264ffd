cmake_minimum_required(VERSION 3.25)
# Builds the one-line files of tests/strati and checks each against its layer rule.
# SORGENTI: src/; CARTELLA: the build folder of tests/strati; BERSAGLI: its targets;
# AMMESSI: the files that must compile; VIETATI: "file|header" for those that must not;
# lists comma-separated.
string(REPLACE "," ";" bersagli "${BERSAGLI}")
string(REPLACE "," ";" ammessi "${AMMESSI}")
string(REPLACE "," ";" vietati "${VIETATI}")

# An object left by an earlier build would hide a failure now.
file(GLOB_RECURSE vecchi ${CARTELLA}/*.o ${CARTELLA}/*.obj)
if(vecchi)
  file(REMOVE ${vecchi})
endif()

if(GENERATORE MATCHES "Ninja")
  set(continua -k 0)
else()
  set(continua -k)
endif()
cmake_host_system_information(RESULT nuclei QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} -j${nuclei} --target ${bersagli} -- ${continua}
                OUTPUT_VARIABLE uscita ERROR_VARIABLE uscita)

file(GLOB_RECURSE oggetti RELATIVE ${CARTELLA} ${CARTELLA}/*.o ${CARTELLA}/*.obj)
list(TRANSFORM oggetti REPLACE "^.*/([^/]+)\\.cpp\\.o(bj)?$" "\\1")

set(errori 0)
foreach(bersaglio IN LISTS ammessi)
  if(NOT bersaglio IN_LIST oggetti)
    message(SEVERE_ERROR "${bersaglio}: an include the layers allow does not compile")
    math(EXPR errori "${errori} + 1")
  endif()
endforeach()
# Each header compiles in the reach of its own layer (those files are among the allowed
# ones), so a file that includes it and fails can only fail for what differs: the
# include folders its layer reaches.
foreach(voce IN LISTS vietati)
  string(REPLACE "|" ";" campi "${voce}")
  list(GET campi 0 bersaglio)
  list(GET campi 1 intestazione)
  if(bersaglio IN_LIST oggetti)
    message(SEVERE_ERROR "${bersaglio}: compiles, but ${intestazione} belongs to a layer it does not name")
    math(EXPR errori "${errori} + 1")
  endif()
endforeach()
# A path that climbs out of its folder would reach any layer without the build seeing it.
file(GLOB_RECURSE sorgenti ${SORGENTI}/*.h ${SORGENTI}/*.cpp)
foreach(sorgente IN LISTS sorgenti)
  file(STRINGS ${sorgente} risalite REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\./")
  foreach(riga IN LISTS risalite)
    message(SEVERE_ERROR "${sorgente}: ${riga}: includes go through the layers' folders, never up a path")
    math(EXPR errori "${errori} + 1")
  endforeach()
endforeach()
list(LENGTH ammessi n_ammessi)
list(LENGTH vietati n_vietati)
if(errori)
  message("${uscita}")
  message(FATAL_ERROR "${errori} layer rules broken")
endif()
message("${n_ammessi} allowed includes compile; ${n_vietati} includes across the layers fail as they must")
