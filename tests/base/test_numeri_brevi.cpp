// The shortest number text of the values written most, coordinates and lengths with a few
// decimals, which scrivi_numero and scrivi_decimale write without the general search: the
// same text as the standard library's shortest fixed notation gives, on values made to be
// on, beside and just off the decimals the short way takes.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>

#include "base/numeri.h"

using namespace gpxnotes;

namespace {

// The shortest fixed-notation text that reads back as `v`, with ".0" for a whole number.
std::string fissa_della_libreria(double v) {
    char buf[400];
    std::string t(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
    if (t.find('.') == std::string::npos) t += ".0";
    return t;
}

std::string decimale(double v) {
    char buf[LUNGHEZZA_MASSIMA_DECIMALE];
    return std::string(buf, scrivi_decimale(buf, v));
}

}  // namespace

TEST(numeri_brevi, stesse_cifre_della_ricerca_generale) {
    std::mt19937_64 caso(20240501);
    std::uniform_real_distribution<double> uniforme(0.0, 1.0);
    std::size_t provati = 0;
    const auto prova = [&](double v) {
        for (const double x : {v, -v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)}) {
            ASSERT_EQ(decimale(x), fissa_della_libreria(x)) << provati;
            if (std::fabs(x) >= 1e-4 && std::fabs(x) < 1e15) {
                ASSERT_EQ(testo_numero(x), fissa_della_libreria(x));
            }
            ++provati;
        }
    };
    for (int k = 0; k < 100000; ++k) {
        // Coordinates and lengths as files have them: 1 to 9 decimals.
        const int decimali = 1 + k % 9;
        const double scala = std::pow(10.0, decimali);
        prova(std::round(uniforme(caso) * 360.0 * scala) / scala);
        prova(std::round(uniforme(caso) * 3000.0 * scala) / scala);
        // Magnitudes across the whole short range and beyond its ends, and any double.
        prova(std::round(std::exp2(uniforme(caso) * 40.0 - 14.0) * 1e9) / 1e9);
        prova(std::exp2(uniforme(caso) * 60.0 - 20.0));
    }
    // The ends of the short range and values whose ninth decimal is a tie.
    for (const double v : {1e-4, 0.00010000000000000002, 0.9999999995, 2097151.999999999, 2097152.0, 2097152.5,
                           0.0000999999999, 1.0000000005, 45.1234567895, 7.0000000015, 1e-9, 5e-10})
        prova(v);
    EXPECT_GT(provati, 1500000u);
}
