// Numbers as text: the shortest form of a double, decimal rounding, and the strict decimal
// reader of both input readers. Independent of the user's locale.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace gpxnotes {

// Shortest text that reads back as the same double: fixed notation for decimal exponents
// ESPONENTE_FISSO_MINIMO to ESPONENTE_FISSO_MASSIMO (-4 to 15, always with a digit after the
// point), otherwise 1e-05, 1.5e-07, 1e+16; -0.0, NaN, Infinity, -Infinity.
std::string testo_numero(double valore);

inline constexpr int ESPONENTE_FISSO_MINIMO = -4;
inline constexpr int ESPONENTE_FISSO_MASSIMO = 15;

// The bounds of that text: at most 17 significant digits (the most a double needs to read
// back the same), and a decimal exponent of at most three digits (from 1e-324 to 1e+308).
inline constexpr std::size_t CIFRE_NUMERO = std::numeric_limits<double>::max_digits10;
inline constexpr std::size_t CIFRE_ESPONENTE = 3;
static_assert(std::numeric_limits<double>::max_exponent10 < 1000 &&
              std::numeric_limits<double>::min_exponent10 - std::numeric_limits<double>::digits10 > -1000);

// The longest text of a double, from those bounds: a sign and the longest of the two
// notations, the fixed one of the smallest exponent (0.000ddd, all digits after the zeros),
// that of the largest (ddd.d or ddd00.0), and the exponent one (d.ddde-xxx), 24 chars for
// -1.2345678901234567e-300. The special values are shorter.
inline constexpr std::size_t LUNGHEZZA_MASSIMA_NUMERO =
    1 + std::max({2 + static_cast<std::size_t>(-ESPONENTE_FISSO_MINIMO - 1) + CIFRE_NUMERO,
                  std::max(CIFRE_NUMERO + 1, static_cast<std::size_t>(ESPONENTE_FISSO_MASSIMO) + 1 + 2),
                  CIFRE_NUMERO + 1 + 2 + CIFRE_ESPONENTE, sizeof "Infinity" - 1});

// The same text written at `out`, which has room for LUNGHEZZA_MASSIMA_NUMERO chars; returns
// the end of what was written.
char* scrivi_numero(char* out, double valore);

// The same shortest digits always in fixed notation, as XML Schema's decimal type wants them
// (0.00001, 12000000000000000.0, -0.0), for finite values only; `out` has room for
// LUNGHEZZA_MASSIMA_DECIMALE chars. Returns the end of what was written.
constexpr std::size_t LUNGHEZZA_MASSIMA_DECIMALE = 340;
char* scrivi_decimale(char* out, double valore);

// The longest decimal text of a std::size_t (20 digits for 2^64 - 1).
inline constexpr std::size_t LUNGHEZZA_MASSIMA_INTERO = std::numeric_limits<std::size_t>::digits10 + 1;

// Rounds the exact value of `valore` to `decimali` places (0 to DECIMALI_MASSIMI), ties to
// even, and returns the nearest double. NaN and the infinities are returned unchanged.
double arrotonda(double valore, int decimali);

// Fixed notation with exactly `decimali` digits after the point (none when 0): the exact
// value of the double rounded to that many places, as arrotonda does. For finite values and
// 0 to DECIMALI_MASSIMI places, as for arrotonda.
std::string testo_fisso(double valore, int decimali);

// A distance in metres with one decimal ("200.1"), rounded to the nearest tenth.
std::string testo_metri(double metri);

// A distance as every message and picture gives it: metres with a decimal below 1 km
// ("250.4 m"), kilometres with a decimal from there on ("1.5 km", "7181.3 km").
std::string testo_distanza(double metri);
inline constexpr int DECIMALI_MASSIMI = 20;

// Reads a decimal number written as an optional sign, digits with at most one point (at
// least one digit in all) and, when `con_esponente`, an optional exponent (e or E, an
// optional sign, digits). Nothing for any other text or for a value too large for a double;
// a value too small for a double reads as zero.
std::optional<double> leggi_decimale(std::string_view testo, bool con_esponente);

}  // namespace gpxnotes
