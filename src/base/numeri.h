// Numbers as text: the shortest form of a double, decimal rounding, and the strict decimal
// reader of both input readers. Independent of the user's locale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gpxnotes {

// Shortest text that reads back as the same double: fixed notation for decimal exponents
// -4 to 15 (always with a digit after the point), otherwise 1e-05, 1.5e-07, 1e+16;
// -0.0, NaN, Infinity, -Infinity.
std::string testo_numero(double valore);

// The same text written at `out`, which has room for LUNGHEZZA_MASSIMA_NUMERO chars; returns
// the end of what was written.
constexpr std::size_t LUNGHEZZA_MASSIMA_NUMERO = 32;
char* scrivi_numero(char* out, double valore);

// Rounds the exact value of `valore` to `decimali` places, ties to even, and returns the
// nearest double. NaN and the infinities are returned unchanged.
double arrotonda(double valore, int decimali);

// Fixed notation with exactly `decimali` digits after the point (none when 0): the exact
// value of the double rounded to that many places, as arrotonda does. For finite values.
std::string testo_fisso(double valore, int decimali);

// Reads a decimal number written as an optional sign, digits with at most one point (at
// least one digit in all) and, when `con_esponente`, an optional exponent (e or E, an
// optional sign, digits). Nothing for any other text or for a value too large for a double;
// a value too small for a double reads as zero.
std::optional<double> leggi_decimale(std::string_view testo, bool con_esponente);

}  // namespace gpxnotes
