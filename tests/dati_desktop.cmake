# Checks that the desktop program's installed data fit together:
# - every picture of the AppStream description is a file in docs/screenshots/, and that
#   folder has no picture the description leaves out;
# - the launcher names the icon that is installed;
# - every PNG icon is a PNG of the size its name says.
# Called with METAINFO, URL_SCHERMATE, SCHERMATE, DESKTOP, ICONE and LATI (comma-separated).

cmake_minimum_required(VERSION 3.25)

set(errori "")

file(READ "${METAINFO}" metainfo)
string(REGEX MATCHALL "<image[^>]*>[^<]*</image>" immagini "${metainfo}")
if(NOT immagini)
  string(APPEND errori "${METAINFO}: no screenshot\n")
endif()
set(nominate "")
foreach(immagine IN LISTS immagini)
  string(REGEX REPLACE "<image[^>]*>([^<]*)</image>" "\\1" url "${immagine}")
  string(FIND "${url}" "${URL_SCHERMATE}/" inizio)
  if(NOT inizio EQUAL 0)
    string(APPEND errori "${METAINFO}: ${url} is not under ${URL_SCHERMATE}/\n")
    continue()
  endif()
  string(LENGTH "${URL_SCHERMATE}/" lunghezza)
  string(SUBSTRING "${url}" ${lunghezza} -1 nome)
  list(APPEND nominate "${nome}")
  if(NOT EXISTS "${SCHERMATE}/${nome}")
    string(APPEND errori "${METAINFO}: screenshot ${nome} is not in ${SCHERMATE}\n")
  endif()
endforeach()
file(GLOB presenti RELATIVE "${SCHERMATE}" "${SCHERMATE}/*.png")
foreach(nome IN LISTS presenti)
  if(NOT nome IN_LIST nominate)
    string(APPEND errori "${METAINFO}: ${SCHERMATE}/${nome} is not listed among the screenshots\n")
  endif()
endforeach()

file(STRINGS "${DESKTOP}" righe_icona REGEX "^Icon=")
if(NOT righe_icona STREQUAL "Icon=gpxnotes")
  string(APPEND errori "${DESKTOP}: expected Icon=gpxnotes, found '${righe_icona}'\n")
endif()

string(REPLACE "," ";" lati "${LATI}")
foreach(lato IN LISTS lati)
  set(png "${ICONE}/gpxnotes-${lato}.png")
  if(NOT EXISTS "${png}")
    string(APPEND errori "${png}: missing\n")
    continue()
  endif()
  # Signature, then the IHDR chunk: length, type, width and height as 32-bit big-endian.
  file(READ "${png}" testa LIMIT 24 HEX)
  math(EXPR atteso "${lato}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" atteso "${atteso}")
  string(LENGTH "${atteso}" cifre)
  while(cifre LESS 8)
    string(PREPEND atteso "0")
    math(EXPR cifre "${cifre} + 1")
  endwhile()
  string(TOLOWER "89504e470d0a1a0a0000000d49484452${atteso}${atteso}" testa_attesa)
  if(NOT testa STREQUAL testa_attesa)
    string(APPEND errori "${png}: not a ${lato}x${lato} PNG (header ${testa})\n")
  endif()
endforeach()

if(errori)
  message(FATAL_ERROR "${errori}")
endif()
