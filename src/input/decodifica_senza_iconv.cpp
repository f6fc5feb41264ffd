// Without the system's conversion tables no legacy encoding can be decoded: a file that
// declares one is refused, naming the encoding.
#include "input/decodifica_iconv.h"

namespace gpxnotes {

void descrivi_con_iconv(std::string_view nome, const std::string& nome_file, std::optional<errore_conversione>&,
                        XML_Encoding&) {
    throw errore_codifica(nome, nome_file);
}

}  // namespace gpxnotes
