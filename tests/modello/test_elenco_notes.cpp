// A list of notes gives back every note as it was added, bit for bit, while runs of notes at
// one point with the same km_prog and no km_parz of their own are kept as one group.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modello/record.h"

using namespace gpxnotes;

namespace {

// Comparing representations lets a NaN match itself and tells -0.0 from 0.0; == on doubles would
// do the opposite in both cases.
std::uint64_t bit(double v) { return std::bit_cast<std::uint64_t>(v); }

struct caso {
    std::string nome;
    std::vector<nota> notes;
    // Expected number of groups. A note joins the group before it only with the same idx and
    // km_prog and a km_parz of +0.0, so {5, 1.2, 1.2} followed by two {5, 1.2, 0} makes one group,
    // while a -0.0 or NaN km_parz starts another.
    std::size_t gruppi;
};

TEST(elenco_notes, restituisce_ogni_nota_e_raggruppa_solo_le_ripetute) {
    const double nan = std::nan("");
    const std::vector<caso> casi = {
        {"none", {}, 0},
        {"one", {{3, 1.5, 0.25}}, 1},
        {"distinct points", {{0, 0, 0}, {4, 1, 1}, {9, 2, 1}}, 3},
        {"many at one point", std::vector<nota>(1000, nota{7, 2.5, 0.0}), 1},
        {"a stretch then its point repeated", {{0, 0, 0}, {5, 1.2, 1.2}, {5, 1.2, 0}, {5, 1.2, 0}, {8, 2, 0.8}}, 3},
        {"same point, a length of its own", {{5, 1.2, 0.3}, {5, 1.2, 0.3}}, 2},
        {"same point, another km_prog", {{5, 1.2, 0}, {5, 1.3, 0}}, 2},
        {"negative zero is not zero", {{5, 0.0, 0.0}, {5, 0.0, -0.0}, {5, -0.0, 0.0}}, 3},
        {"NaN repeats itself", {{2, nan, 0.0}, {2, nan, 0.0}, {2, nan, nan}}, 2},
        {"back to an earlier point", {{5, 1, 0}, {2, 0.5, 0}, {2, 0.5, 0}, {5, 1, 0}}, 3},
    };
    for (const caso& c : casi) {
        const elenco_notes l(c.notes);
        // Must stop the test on a mismatch, since the loop below indexes c.notes by the list's own
        // count.
        ASSERT_EQ(l.size(), c.notes.size()) << c.nome;
        EXPECT_EQ(l.gruppi().size(), c.gruppi) << c.nome;
        std::size_t n = 0;
        for (const nota letta : l) {
            EXPECT_EQ(letta.idx, c.notes[n].idx) << c.nome << ", note " << n;
            EXPECT_EQ(bit(letta.km_prog), bit(c.notes[n].km_prog)) << c.nome << ", note " << n;
            EXPECT_EQ(bit(letta.km_parz), bit(c.notes[n].km_parz)) << c.nome << ", note " << n;
            // The group found for note n must cover it: n lies in the half-open range from the
            // group's first note to first plus count.
            const std::size_t g = l.gruppo_di(n);
            EXPECT_LE(l.primo_del_gruppo(g), n) << c.nome << ", note " << n;
            EXPECT_LT(n, l.primo_del_gruppo(g) + l.quante_nel_gruppo(g)) << c.nome << ", note " << n;
            ++n;
        }
        EXPECT_EQ(n, c.notes.size()) << c.nome;
    }
}

TEST(elenco_notes, le_copie_di_una_nota_con_un_tratto_restano_ciascuna_sua) {
    elenco_notes l;
    // The second argument is the number of copies: 3 + 2 + 2 gives the 7 notes.
    l.aggiungi({4, 1.0, 0.0}, 3);
    l.aggiungi({6, 2.0, 1.0}, 2);
    l.aggiungi({6, 2.0, 0.0}, 2);
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l.gruppi().size(), 3u);  // 4 ×3; 6 with 1.0; 6 with 1.0 joined by the two with 0
    // A group's km_parz belongs to its first note and the rest read 0, so two copies with 1.0 need
    // two groups.
    const std::vector<double> parziali = {0, 0, 0, 1, 1, 0, 0};
    for (std::size_t n = 0; n < l.size(); ++n) EXPECT_EQ(l[n].km_parz, parziali[n]) << n;
    EXPECT_EQ(l.back().idx, 6u);
    EXPECT_EQ(l.back().km_prog, 2.0);
}

TEST(elenco_notes, i_gruppi_cambiati_sul_posto_valgono_per_tutte_le_loro_note) {
    elenco_notes l;
    l.aggiungi({.idx = 3}, 4);
    l.aggiungi({.idx = 9}, 2);
    // Notes 0 to 3 share group 0, so one write to km_prog shows in all four, but km_parz shows
    // only in note 0.
    l.gruppi()[0].km_prog = 0.5;
    l.gruppi()[0].km_parz = 0.5;
    l.gruppi()[1].idx = 10;
    EXPECT_EQ(l[0].km_parz, 0.5);
    EXPECT_EQ(l[3].km_parz, 0.0);
    EXPECT_EQ(l[3].km_prog, 0.5);
    EXPECT_EQ(l[5].idx, 10u);
}

}  // namespace
