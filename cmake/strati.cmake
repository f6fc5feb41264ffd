# The program's layers. Each layer is a folder of src/ and one static library,
# gpxnotes_<layer>, declared once with gpxnotes_strato() in src/CMakeLists.txt:
#
#   gpxnotes_strato(input SORGENTI input/gpx.cpp ... DIPENDE base parallelo
#                   USA_PRIVATO EXPAT::EXPAT)
#
# A layer sees its own headers and those of the layers it names under DIPENDE (and, through
# them, of the layers those name): nothing else. Its include folder, in the build tree,
# holds a single link named after the layer that points at src/<layer>, so that
# #include "output/documento.h" is found only by a target that links gpxnotes_output,
# and an include of a higher layer fails to build. USA and USA_PRIVATO name the outside
# libraries a layer uses (Qt only in ui). A front end's program is an executable of its
# own beside the layer, linking the layer's library (src/CMakeLists.txt, src/ui).
#
# The declared layers and what each names are kept in the global properties
# GPXNOTES_STRATI and GPXNOTES_DIPENDE_<layer>, for the check in tests/strati.

set(GPXNOTES_CARTELLA_STRATI ${PROJECT_BINARY_DIR}/strati)

function(gpxnotes_strato nome)
  cmake_parse_arguments(PARSE_ARGV 1 STRATO "" "" "SORGENTI;DIPENDE;USA;USA_PRIVATO")
  if(STRATO_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "gpxnotes_strato(${nome}): unknown words ${STRATO_UNPARSED_ARGUMENTS}")
  endif()
  get_property(dichiarati GLOBAL PROPERTY GPXNOTES_STRATI)
  foreach(sotto IN LISTS STRATO_DIPENDE)
    if(NOT sotto IN_LIST dichiarati)
      message(FATAL_ERROR "gpxnotes_strato(${nome}): ${sotto} must be declared before the layers above it")
    endif()
  endforeach()

  set(cartella ${GPXNOTES_CARTELLA_STRATI}/${nome})
  file(MAKE_DIRECTORY ${cartella})
  file(CREATE_LINK ${GPXNOTES_SORGENTI}/${nome} ${cartella}/${nome} SYMBOLIC)

  list(TRANSFORM STRATO_DIPENDE PREPEND gpxnotes_ OUTPUT_VARIABLE librerie)
  add_library(gpxnotes_${nome} STATIC ${STRATO_SORGENTI})
  target_include_directories(gpxnotes_${nome} PUBLIC ${cartella})
  target_link_libraries(gpxnotes_${nome} PUBLIC ${librerie} ${STRATO_USA} PRIVATE ${STRATO_USA_PRIVATO})

  set_property(GLOBAL APPEND PROPERTY GPXNOTES_STRATI ${nome})
  set_property(GLOBAL PROPERTY GPXNOTES_DIPENDE_${nome} ${STRATO_DIPENDE})
endfunction()
