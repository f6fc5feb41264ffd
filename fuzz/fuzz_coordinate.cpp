// Both coordinate readers against a reading of their own rules with std::from_chars: the
// GPX attribute form (sign, digits with at most one point, exponent) and the companion
// file's fields (hemisphere letter, noise removed, no exponent). Same value to the bit,
// the sign of zero included; a value too large is refused, one too small reads as zero.
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/testo.h"
#include "input/gpx.h"
#include "input/wpt.h"
#include "verifica.h"

using namespace gpxnotes;

namespace {

bool cifra(char c) { return c >= '0' && c <= '9'; }

// True when `s` is digits with at most one point (at least one digit) and, when allowed, an
// exponent: e or E, an optional sign, at least one digit.
bool forma_valida(std::string_view s, bool esponente) {
    std::size_t i = 0, cifre = 0, punti = 0;
    for (; i < s.size() && (cifra(s[i]) || s[i] == '.'); ++i) {
        if (s[i] == '.') ++punti;
        else ++cifre;
    }
    if (cifre == 0 || punti > 1) return false;
    if (i == s.size()) return true;
    if (!esponente || (s[i] != 'e' && s[i] != 'E')) return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t inizio = i;
    while (i < s.size() && cifra(s[i])) ++i;
    return i == s.size() && i > inizio;
}

// The decimal exponent of the first significant digit, for a text that neither a double
// nor a long double can hold: only its sign matters then.
bool troppo_grande(std::string_view s) {
    const std::size_t e = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e);
    long double esponente = 0;
    if (e != std::string_view::npos) {
        std::string_view x = s.substr(e + 1);
        const bool meno = !x.empty() && x.front() == '-';
        if (!x.empty() && (x.front() == '-' || x.front() == '+')) x.remove_prefix(1);
        for (char c : x) esponente = esponente * 10 + (c - '0');  // inexact, but its size is what counts
        if (meno) esponente = -esponente;
    }
    const std::size_t punto = mantissa.find('.');
    const std::size_t prima = mantissa.find_first_of("123456789");
    if (prima == std::string_view::npos) return false;
    const long double intere = static_cast<long double>(punto == std::string_view::npos ? mantissa.size() : punto);
    const long double posizione = static_cast<long double>(prima) - (punto != std::string_view::npos && punto < prima);
    return esponente + intere - posizione > 0;
}

// The value of an unsigned text of valid form, read with from_chars.
std::optional<double> valore_atteso(std::string_view s) {
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    verifica(r.ptr == s.data() + s.size());
    if (r.ec == std::errc()) return d;
    verifica(r.ec == std::errc::result_out_of_range);
    long double ld = 0;
    const auto rl = std::from_chars(s.data(), s.data() + s.size(), ld);
    if (rl.ec == std::errc()) return ld > DBL_MAX ? std::nullopt : std::optional<double>(0.0);
    return troppo_grande(s) ? std::nullopt : std::optional<double>(0.0);
}

std::optional<double> con_segno(std::optional<double> v, bool negativo) {
    if (v && negativo) *v = -*v;
    return v;
}

std::optional<double> gpx_atteso(std::string_view testo) {
    std::string_view s = taglia_spazi(testo);
    bool negativo = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negativo = s.front() == '-';
        s.remove_prefix(1);
    }
    if (!forma_valida(s, true)) return std::nullopt;
    return con_segno(valore_atteso(s), negativo);
}

std::optional<double> wpt_atteso(std::string_view testo) {
    std::string s;
    for (char c : taglia_spazi(testo)) s += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    char emisfero = 0;
    if (!s.empty() && std::string_view("NSEWO").find(s.back()) != std::string_view::npos) {
        emisfero = s.back();
        s.pop_back();
    }
    std::string numero;
    for (char c : s)
        if (cifra(c) || c == '.' || c == '-') numero += c;
    bool negativo = false;
    std::string_view n = numero;
    if (!n.empty() && n.front() == '-') {
        negativo = true;
        n.remove_prefix(1);
    }
    if (!forma_valida(n, false)) return std::nullopt;
    std::optional<double> v = con_segno(valore_atteso(n), negativo);
    if (v && (emisfero == 'S' || emisfero == 'W' || emisfero == 'O')) *v = -*v;
    return v;
}

void confronta(std::optional<double> trovato, std::optional<double> atteso) {
    verifica(trovato.has_value() == atteso.has_value());
    if (trovato) verifica(std::bit_cast<std::uint64_t>(*trovato) == std::bit_cast<std::uint64_t>(*atteso));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const std::string_view testo(reinterpret_cast<const char*>(dati), dimensione);
    confronta(leggi_coordinata_gpx(testo), gpx_atteso(testo));
    confronta(parse_coord(testo), wpt_atteso(testo));
    return 0;
}
