// The papers of the roadbook, its pages measured in millimetres, and the small texts that both
// the roadbook's own file and the drawing module's part of it (roadbook_pdf.cpp) write. Used
// by those two only.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "output/roadbook.h"

namespace gpxnotes {

// A paper: the page, its margins, the bands above and below the rows, all in millimetres,
// and the rows a page holds, which share the height left between the bands.
struct formato_carta {
    double larghezza, altezza;
    double sopra, sotto, lati;
    double testata, piede;
    std::size_t righe;

    double altezza_riga() const { return (altezza - sopra - sotto - testata - piede) / static_cast<double>(righe); }
};

inline formato_carta formato_di(carta_roadbook c) {
    switch (c) {
    case carta_roadbook::a4: return {210, 297, 10, 10, 10, 18, 8, 7};
    case carta_roadbook::rotolo: return {150, 297, 10, 10, 4.5, 16, 7, 6};
    case carta_roadbook::a5: break;
    }
    return {148, 210, 8, 8, 7, 16, 7, 5};
}

inline constexpr std::string_view LINEETTA = "\u2014";  // what a value that is not a number shows

// `valore` in decimal digits, at least `cifre` of them.
inline void aggiungi_cifre(std::string& out, long long valore, int cifre) {
    char buf[24];
    const auto fine = std::to_chars(buf, buf + sizeof buf, valore < 0 ? -valore : valore).ptr;
    if (valore < 0) out += '-';
    for (auto n = fine - buf; n < cifre; ++n) out += '0';
    out.append(buf, fine);
}

}  // namespace gpxnotes
