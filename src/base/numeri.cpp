#include "base/numeri.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <system_error>

#include "base/controllo.h"

namespace gpxnotes {

namespace {

// The shortest round-trip digits of a finite nonzero double, without its sign, and the
// decimal exponent of the first of them.
struct cifre_decimali {
    char cifre[CIFRE_NUMERO];
    int quante = 0;
    int esponente = 0;
};

// Takes the digits and the exponent out of the form [-]d[.ddd]e(+|-)xx that to_chars gives
// for `valore`; a minus sign is written at `out`, and the end of what was written returned.
char* scomponi(char* out, double valore, cifre_decimali& c) {
    // The same form as scrivi_esponenziale's, so the same bound.
    char sci[LUNGHEZZA_MASSIMA_NUMERO];
    const char* const fine = std::to_chars(sci, sci + sizeof sci, valore, std::chars_format::scientific).ptr;
    const char* p = sci;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    int k = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.') c.cifre[k++] = *p;
    ++p;
    const bool esponente_negativo = *p == '-';
    ++p;
    int esponente = 0;
    for (; p < fine; ++p) esponente = esponente * 10 + (*p - '0');
    c.quante = k;
    c.esponente = esponente_negativo ? -esponente : esponente;
    return out;
}

// Fixed notation: 0.000ddd, dd.ddd or ddd00.0 (for testo_numero, exponents
// ESPONENTE_FISSO_MINIMO to ESPONENTE_FISSO_MASSIMO).
char* scrivi_fissa(char* out, const cifre_decimali& c) {
    const int k = c.quante, esponente = c.esponente;
    if (esponente < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int z = -esponente - 1; z > 0; --z) *out++ = '0';
        std::memcpy(out, c.cifre, static_cast<std::size_t>(k));
        return out + k;
    }
    if (k > esponente + 1) {
        std::memcpy(out, c.cifre, static_cast<std::size_t>(esponente + 1));
        out += esponente + 1;
        *out++ = '.';
        std::memcpy(out, c.cifre + esponente + 1, static_cast<std::size_t>(k - esponente - 1));
        return out + (k - esponente - 1);
    }
    std::memcpy(out, c.cifre, static_cast<std::size_t>(k));
    out += k;
    for (int z = esponente + 1 - k; z > 0; --z) *out++ = '0';
    *out++ = '.';
    *out++ = '0';
    return out;
}

// d[.ddd]e(+|-)xx, with at least two digits in the exponent.
char* scrivi_esponenziale(char* out, const cifre_decimali& c) {
    const int k = c.quante, esponente = c.esponente;
    *out++ = c.cifre[0];
    if (k > 1) {
        *out++ = '.';
        std::memcpy(out, c.cifre + 1, static_cast<std::size_t>(k - 1));
        out += k - 1;
    }
    *out++ = 'e';
    *out++ = esponente < 0 ? '-' : '+';
    const int assoluto = esponente < 0 ? -esponente : esponente;
    if (assoluto < 10) *out++ = '0';
    return std::to_chars(out, out + CIFRE_ESPONENTE, assoluto).ptr;
}

// Most numbers written are coordinates and lengths with a few decimals. A value of magnitude
// 0.0001 to below 2^21 that is the double nearest to m / 10^9 for a whole m has that decimal
// as its only one of at most 9 decimals that reads back as it (such decimals lie 10^-9
// apart, more than four times the spacing of the doubles there), and no shorter one, so m's
// digits with the trailing zeros dropped are its shortest digits, in fixed notation: written
// here without the general search. Null, with nothing written, for any other value.
char* scrivi_pochi_decimali(char* out, double valore) {
    const double assoluto = std::fabs(valore);
    if (!(assoluto >= 1e-4 && assoluto < 2097152.0)) return nullptr;
    const long long m = std::llround(assoluto * 1e9);
    if (static_cast<double>(m) / 1e9 != assoluto) return nullptr;
    char cifre[20];
    const int n = static_cast<int>(std::to_chars(cifre, cifre + sizeof cifre, m).ptr - cifre);
    if (valore < 0) *out++ = '-';
    const int intere = n - 9;  // digits before the point
    if (intere > 0) {
        std::memcpy(out, cifre, static_cast<std::size_t>(intere));
        out += intere;
    } else {
        *out++ = '0';
    }
    *out++ = '.';
    int fine = n;  // the last digit kept: trailing zeros dropped, one decimal at least
    while (fine > std::max(intere, 0) + 1 && cifre[fine - 1] == '0') --fine;
    for (int k = intere; k < 0; ++k) *out++ = '0';
    const int da = std::max(intere, 0);
    std::memcpy(out, cifre + da, static_cast<std::size_t>(fine - da));
    return out + (fine - da);
}

}  // namespace

char* scrivi_numero(char* out, double valore) {
    const auto copia = [&](std::string_view t) {
        std::memcpy(out, t.data(), t.size());
        return out + t.size();
    };
    if (std::isnan(valore)) return copia("NaN");
    if (std::isinf(valore)) return copia(valore > 0 ? "Infinity" : "-Infinity");
    if (valore == 0.0) return copia(std::signbit(valore) ? "-0.0" : "0.0");
    if (char* fine = scrivi_pochi_decimali(out, valore)) return fine;

    cifre_decimali c;
    out = scomponi(out, valore, c);
    if (c.esponente >= ESPONENTE_FISSO_MINIMO && c.esponente <= ESPONENTE_FISSO_MASSIMO) return scrivi_fissa(out, c);
    return scrivi_esponenziale(out, c);
}

char* scrivi_decimale(char* out, double valore) {
    if (valore == 0.0) {
        const std::string_view zero = std::signbit(valore) ? "-0.0" : "0.0";
        std::memcpy(out, zero.data(), zero.size());
        return out + zero.size();
    }
    if (char* fine = scrivi_pochi_decimali(out, valore)) return fine;
    cifre_decimali c;
    out = scomponi(out, valore, c);
    return scrivi_fissa(out, c);
}

std::string testo_numero(double valore) {
    char buf[LUNGHEZZA_MASSIMA_NUMERO];
    return std::string(buf, scrivi_numero(buf, valore));
}

namespace {

// The fixed notation of a finite double with up to DECIMALI_MASSIMI places: a sign, the
// digits before the point (309 for the largest double), the point and the places.
constexpr std::size_t LUNGHEZZA_MASSIMA_FISSA =
    1 + (std::numeric_limits<double>::max_exponent10 + 1) + 1 + DECIMALI_MASSIMI;

struct testo_in_fissa {
    char testo[LUNGHEZZA_MASSIMA_FISSA];
    std::size_t lunghezza;

    testo_in_fissa(double valore, int decimali) {
        GPXNOTES_CONTROLLA(decimali >= 0 && decimali <= DECIMALI_MASSIMI);
        const auto r = std::to_chars(testo, testo + sizeof testo, valore, std::chars_format::fixed, decimali);
        lunghezza = static_cast<std::size_t>(r.ptr - testo);
    }
    std::string_view vista() const { return {testo, lunghezza}; }
};

}  // namespace

double arrotonda(double valore, int decimali) {
    if (!std::isfinite(valore)) return valore;
    const testo_in_fissa fissa(valore, decimali);
    double risultato = valore;
    std::from_chars(fissa.testo, fissa.testo + fissa.lunghezza, risultato);
    return risultato;
}

std::string testo_fisso(double valore, int decimali) { return std::string(testo_in_fissa(valore, decimali).vista()); }

namespace {

// Reads an unsigned number whose form has been checked.
std::optional<double> leggi_senza_segno(std::string_view testo) {
    double valore = 0.0;
    const auto r = std::from_chars(testo.data(), testo.data() + testo.size(), valore);
    if (r.ptr != testo.data() + testo.size()) return std::nullopt;
    if (r.ec == std::errc()) return valore;
    if (r.ec != std::errc::result_out_of_range) return std::nullopt;

    // Out of range is an overflow or an underflow: the decimal exponent of the first
    // significant digit tells which.
    const std::size_t pos_e = testo.find_first_of("eE");
    const std::string_view mantissa = testo.substr(0, pos_e);
    long long esponente = 0;
    if (pos_e != std::string_view::npos) {
        std::string_view e = testo.substr(pos_e + 1);
        const bool negativo = !e.empty() && e.front() == '-';
        if (!e.empty() && (e.front() == '-' || e.front() == '+')) e.remove_prefix(1);
        // Saturates far above any digit position a text in memory can have, so that the
        // exponent is never capped below the number of zeros it must make up for.
        constexpr long long SATURAZIONE = 1'000'000'000'000'000'000;
        for (char c : e)
            esponente = esponente >= SATURAZIONE / 10 ? SATURAZIONE : esponente * 10 + (c - '0');
        if (negativo) esponente = -esponente;
    }
    const std::size_t punto = mantissa.find('.');
    const std::size_t prima = mantissa.find_first_of("123456789");
    if (prima == std::string_view::npos) return 0.0;
    const long long intere = static_cast<long long>(punto == std::string_view::npos ? mantissa.size() : punto);
    const long long posizione = static_cast<long long>(prima) - (punto != std::string_view::npos && punto < prima);
    return esponente + intere - posizione > 0 ? std::nullopt : std::optional<double>(0.0);
}

// Digits with at most one point and no exponent whose digits, read as a whole number, stay
// below 2^53, with at most 22 after the point: such a number is that whole number divided by
// a power of ten, both exact doubles, so the one rounding of the division gives the correctly
// rounded value, the same that from_chars gives. Nothing for any other text, which takes the
// general way.
std::optional<double> leggi_decimale_breve(std::string_view s) {
    static constexpr double POTENZE[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr std::uint64_t LIMITE = std::uint64_t{1} << 53;
    std::uint64_t m = 0;
    std::size_t cifre = 0, dopo_punto = 0;
    bool punto = false;
    for (const char c : s) {
        if (c >= '0' && c <= '9') {
            m = m * 10 + static_cast<std::uint64_t>(c - '0');
            if (m >= LIMITE) return std::nullopt;
            ++cifre;
            if (punto) ++dopo_punto;
        } else if (c == '.' && !punto) {
            punto = true;
        } else {
            return std::nullopt;
        }
    }
    if (cifre == 0 || dopo_punto >= std::size(POTENZE)) return std::nullopt;
    return static_cast<double>(m) / POTENZE[dopo_punto];
}

// True when `s` (its sign taken off) is whole in the form that leggi_decimale reads.
bool forma_decimale(std::string_view s, bool con_esponente) {
    std::size_t pos = 0, cifre = 0;
    bool punto = false;
    for (; pos < s.size(); ++pos) {
        if (s[pos] >= '0' && s[pos] <= '9')
            ++cifre;
        else if (s[pos] == '.' && !punto)
            punto = true;
        else
            break;
    }
    if (cifre == 0) return false;
    if (pos == s.size()) return true;
    if (!con_esponente || (s[pos] != 'e' && s[pos] != 'E')) return false;
    std::size_t p = pos + 1;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    if (p == s.size()) return false;
    for (; p < s.size(); ++p)
        if (s[p] < '0' || s[p] > '9') return false;
    return true;
}

}  // namespace

std::optional<double> leggi_decimale(std::string_view testo, bool con_esponente) {
    bool negativo = false;
    if (!testo.empty() && (testo.front() == '+' || testo.front() == '-')) {
        negativo = testo.front() == '-';
        testo.remove_prefix(1);
    }
    if (const std::optional<double> v = leggi_decimale_breve(testo)) return negativo ? -*v : *v;
    if (!forma_decimale(testo, con_esponente)) return std::nullopt;
    const std::optional<double> valore = leggi_senza_segno(testo);
    if (!valore) return std::nullopt;
    return negativo ? -*valore : *valore;
}

std::string testo_metri(double metri) { return testo_fisso(metri, 1); }

std::string testo_distanza(double metri) {
    return metri >= 1000.0 ? testo_fisso(metri / 1000.0, 1) + " km" : testo_metri(metri) + " m";
}

}  // namespace gpxnotes
