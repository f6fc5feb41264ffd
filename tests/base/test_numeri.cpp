// The bounds of the number texts: the longest text of a double is as long as the room the
// writers reserve for it and no double's text is longer; fixed notation to a number of places.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "base/numeri.h"

using namespace gpxnotes;

namespace {

TEST(scrivi_numero, nessun_testo_passa_la_lunghezza_massima_e_i_piu_lunghi_la_raggiungono) {
    // The longest of each form: exponent, fixed with the smallest and the largest exponent.
    const std::pair<double, std::size_t> piu_lunghi[] = {
        {-1.2345678901234567e-300, LUNGHEZZA_MASSIMA_NUMERO},
        {-2.2250738585072014e-308, LUNGHEZZA_MASSIMA_NUMERO},
        {-0.00012345678901234567, 23},
        {-1234567890123456.8, 19},
        {-1e15, 19},
        {-std::numeric_limits<double>::infinity(), 9},
    };
    for (const auto& [valore, lunghezza] : piu_lunghi) EXPECT_EQ(testo_numero(valore).size(), lunghezza) << valore;
    EXPECT_EQ(LUNGHEZZA_MASSIMA_NUMERO, 24u);

    // Any double, written into exactly the room reserved for it (on the heap, so that
    // AddressSanitizer stops a write past it).
    const std::unique_ptr<char[]> buf(new char[LUNGHEZZA_MASSIMA_NUMERO]);
    std::mt19937_64 casuale(20240501);
    for (int i = 0; i < 200000; ++i) {
        const double valore = std::bit_cast<double>(casuale());
        const std::size_t lunghezza = static_cast<std::size_t>(scrivi_numero(buf.get(), valore) - buf.get());
        ASSERT_LE(lunghezza, LUNGHEZZA_MASSIMA_NUMERO) << valore;
    }
}

TEST(testo_fisso, valore_esatto_arrotondato_alle_cifre_chieste) {
    const double massimo = std::numeric_limits<double>::max();
    const std::tuple<double, int, std::string> casi[] = {
        {1.25, 1, "1.2"},      // exact half: to the even digit
        {0.05, 1, "0.1"},      // stored above the half
        {2.675, 2, "2.67"},    // stored below the half
        {-0.04, 1, "-0.0"},
        {123.456, 0, "123"},
        {1e21, 1, "1000000000000000000000.0"},
    };
    for (const auto& [valore, decimali, atteso] : casi) EXPECT_EQ(testo_fisso(valore, decimali), atteso) << valore;
    // The longest: the most negative double with the most places.
    const std::string piu_lungo = testo_fisso(-massimo, DECIMALI_MASSIMI);
    EXPECT_EQ(piu_lungo.size(), 1 + 309 + 1 + static_cast<std::size_t>(DECIMALI_MASSIMI));
    EXPECT_TRUE(piu_lungo.starts_with("-17976931348623157"));
    EXPECT_TRUE(piu_lungo.ends_with("." + std::string(DECIMALI_MASSIMI, '0')));
    EXPECT_EQ(arrotonda(massimo, DECIMALI_MASSIMI), massimo);
}

}  // namespace
