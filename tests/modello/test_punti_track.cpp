// A track's points and their texts: stored compactly, given whole or in pieces, and where
// each point's texts end past 4 GiB.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "modello/record.h"

using namespace gpxnotes;

namespace {

using testo = std::optional<std::string_view>;

TEST(punti_track, testi_presenti_assenti_o_vuoti) {
    punti_track t;
    aggiungi_punto(t, 1, 2, "t0", std::nullopt);
    aggiungi_punto(t, 3, 4, std::nullopt, "c1");
    aggiungi_punto(t, 5, 6, "", "");
    aggiungi_punto(t, 7, 8);
    const std::pair<testo, testo> attesi[] = {{"t0", std::nullopt}, {std::nullopt, "c1"}, {"", ""}, {std::nullopt, std::nullopt}};
    ASSERT_EQ(numero_punti(t), std::size(attesi));
    for (std::size_t i = 0; i < std::size(attesi); ++i) {
        EXPECT_EQ(time_di(t, i), attesi[i].first) << i;
        EXPECT_EQ(cmt_di(t, i), attesi[i].second) << i;
        EXPECT_EQ(posizioni_di(t).lat[i], 1.0 + 2.0 * static_cast<double>(i)) << i;
        EXPECT_EQ(posizioni_di(t).lon[i], 2.0 + 2.0 * static_cast<double>(i)) << i;
    }
    EXPECT_EQ(byte_testi(t), 2u + 3u + 1u);  // a NUL before each comment
}

TEST(punti_track, testi_a_pezzi_al_loro_posto) {
    punti_track t;
    aggiungi_punto(t, 0, 0, "prima", "c");
    aggiungi_punto(t, 1, 1);

    // A comment, then a time that goes in front of it; only the kept part stays.
    inizia_testo(t, testo_punto::cmt);
    continua_testo(t, "  com");
    continua_testo(t, "mento ");
    EXPECT_EQ(testo_in_corso(t), "  commento ");
    finisci_testo(t, testo_in_corso(t).substr(2, 8));
    inizia_testo(t, testo_punto::time);
    EXPECT_EQ(time_di(t, 1), std::nullopt);  // not before it ends
    EXPECT_EQ(cmt_di(t, 1), "commento");
    continua_testo(t, "10:00");
    finisci_testo(t, testo_in_corso(t));
    EXPECT_EQ(time_di(t, 1), "10:00");
    EXPECT_EQ(cmt_di(t, 1), "commento");

    // A text that ends without being kept leaves nothing behind, its NUL included.
    aggiungi_punto(t, 2, 2);
    const std::size_t prima = byte_testi(t);
    inizia_testo(t, testo_punto::cmt);
    continua_testo(t, "via");
    finisci_testo(t, std::nullopt);
    EXPECT_EQ(byte_testi(t), prima);
    EXPECT_EQ(cmt_di(t, 2), std::nullopt);
    inizia_testo(t, testo_punto::time);
    finisci_testo(t, testo_in_corso(t));  // kept with no piece: the empty time
    EXPECT_EQ(time_di(t, 2), "");

    aggiungi_punto(t, 3, 3, "dopo", std::nullopt);
    const std::pair<testo, testo> attesi[] = {{"prima", "c"}, {"10:00", "commento"}, {"", std::nullopt}, {"dopo", std::nullopt}};
    for (std::size_t i = 0; i < std::size(attesi); ++i) {
        EXPECT_EQ(time_di(t, i), attesi[i].first) << i;
        EXPECT_EQ(cmt_di(t, i), attesi[i].second) << i;
    }
}

TEST(fini_testi, oltre_4_gib_le_fini_tornano_intere) {
    // The texts are not made that long here: only the ends are given.
    const std::uint64_t fini[] = {10, 4294967295ull, 4294967301ull, 4294967316ull, 8589934599ull, 8589934599ull};
    fini_testi f;
    for (const std::uint64_t fine : fini) f.aggiungi(fine);
    ASSERT_EQ(f.numero(), std::size(fini));
    for (std::size_t i = 0; i < std::size(fini); ++i) EXPECT_EQ(f.fine(i), fini[i]) << i;

    // The last end moving on, past 2^32 and again past 2^33, as a long text is added.
    fini_testi g;
    g.aggiungi(5);
    g.sposta_ultima(4294967301ull);
    g.sposta_ultima(8589934600ull);
    g.aggiungi(8589934601ull);
    g.aggiungi(12884901900ull);
    const std::uint64_t attese[] = {8589934600ull, 8589934601ull, 12884901900ull};
    for (std::size_t i = 0; i < std::size(attese); ++i) EXPECT_EQ(g.fine(i), attese[i]) << i;
}

}  // namespace
