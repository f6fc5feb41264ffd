// The legacy encodings of descrivi_codifica (codifica.h), decoded through the system's
// conversion tables: decodifica_iconv.cpp where the system has iconv, otherwise
// decodifica_senza_iconv.cpp, which refuses them all. Used by codifica.cpp only, and sharing
// its errors.
#pragma once

#include <expat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "modello/record.h"

namespace gpxnotes {

// What descrivi_codifica does for an encoding that is none of the parser's own decoders.
void descrivi_con_iconv(std::string_view nome, const std::string& nome_file,
                        std::optional<errore_conversione>& errore_carattere, XML_Encoding& info);

// "err_encoding": the encoding `nome` cannot be read.
errore_conversione errore_codifica(std::string_view nome, const std::string& nome_file);

// "err_encoding_char": the `n` bytes at `s`, a valid sequence of `codifica`, stand for what
// the parser cannot take.
errore_conversione errore_sequenza(std::string_view codifica, const std::string& nome_file, const char* s,
                                   std::size_t n);

// The entry of a table of names whose `chiavi` (see chiave_codifica) hold `chiave`, or null.
template <typename Voce, std::size_t N>
const Voce* cerca_chiave(const Voce (&tabella)[N], std::string_view chiave) {
    for (const Voce& v : tabella)
        for (std::string_view c : v.chiavi)
            if (c == chiave) return &v;
    return nullptr;
}

}  // namespace gpxnotes
