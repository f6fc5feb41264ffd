// The exact text form of the note documents: numbers, strings and the JSON layout.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversione.h"

// Shortest text that reads back as the same double: fixed notation for decimal exponents
// -4 to 15 (always with a digit after the point), otherwise 1e-05, 1.5e-07, 1e+16;
// -0.0, NaN, Infinity, -Infinity.
std::string testo_numero(double valore);

// Rounds the exact value of `valore` to `decimali` places, ties to even, and returns the
// nearest double. NaN and the infinities are returned unchanged.
double arrotonda(double valore, int decimali);

// Appends `testo` (UTF-8) as a JSON string in quotes, escaped to pure ASCII.
void aggiungi_stringa_json(std::string& out, std::string_view testo);

// What one document holds. `punti`, when given, selects the points of `track` that form the
// document's track, in order; otherwise the whole track is written.
struct documento {
    std::string titolo;
    std::string km_totali;
    std::span<const nota> notes;
    std::span<const track_point> track;
    const std::vector<std::size_t>* punti = nullptr;
};

// Writes the document to `percorso` through a temporary file in the same folder that is
// renamed into place, so an existing file is replaced only by a complete one. Throws
// errore_conversione when the file cannot be written.
void scrivi_documento(const std::string& percorso, const documento& doc);

// The document's text, as scrivi_documento writes it.
std::string testo_documento(const documento& doc);
