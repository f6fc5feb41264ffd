// The boxes taken on the preview picture: whether a box is free, held against a plain scan of
// every box taken, and where the grid leaves boxes out by density.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "output/anteprima_etichette.h"

using namespace gpxnotes;

namespace {

// The plain rule: free when no box taken overlaps it.
bool libero_a_scansione(const std::vector<riquadro>& presi, const riquadro& r) {
    for (const riquadro& p : presi)
        if (si_sovrappongono(p, r)) return false;
    return true;
}

// A box of `largo` x `alto` from (x, y).
riquadro box_da(double x, double y, double largo, double alto) { return {x, y, x + largo, y + alto}; }

// Boxes the size of marks and labels, some on the cells' edges or a tenth of a pixel off
// them, some reaching past the area, some repeated or inside others, taken and asked about
// in turn: every answer is the plain scan's.
TEST(occupazione, libero_come_la_scansione_di_ogni_box_preso) {
    const riquadro area = {2.0, 46.0, 402.0, 346.0};
    struct caso {
        const char* nome;
        double passo;  // positions are multiples of it (0: any)
        double sparsi;  // how far past the area boxes may start
    };
    const caso casi[] = {{"anywhere", 0.0, 30.0}, {"on the cells' edges", 4.0, 8.0}, {"tenths", 0.1, 20.0}};
    for (const caso& c : casi) {
        SCOPED_TRACE(c.nome);
        std::mt19937_64 caso_(7);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const auto coordinata = [&](double da, double a) {
            const double v = da - c.sparsi + u(caso_) * (a - da + 2.0 * c.sparsi);
            return c.passo > 0.0 ? std::round(v / c.passo) * c.passo + (c.passo == 4.0 ? 2.0 : 0.0) : v;
        };
        const auto a_caso = [&] {
            const double x = coordinata(area.x0, area.x1), y = coordinata(area.y0, area.y1);
            switch (caso_() % 4) {
            case 0: return box_da(x, y, 8.0, 8.0);  // a mark
            case 1: return box_da(x, y, 20.0 + 200.0 * u(caso_), 16.75);  // a label
            case 2: return box_da(x, y, 40.0 * u(caso_), 40.0 * u(caso_));
            default: return box_da(x, y, 0.1, 0.1);
            }
        };
        occupazione o(area, 4.0);
        std::vector<riquadro> presi;
        int liberi = 0, occupati = 0;
        for (int k = 0; k < 4000; ++k) {
            riquadro r = a_caso();
            if (k % 5 == 0 && !presi.empty()) {  // one taken already, or inside one
                r = presi[caso_() % presi.size()];
                if (k % 10 == 0) r = {r.x0 + (r.x1 - r.x0) / 4, r.y0 + (r.y1 - r.y0) / 4, r.x1, r.y1};
            }
            if (k % 3 == 0) {
                o.occupa(r);
                presi.push_back(r);
                continue;
            }
            const bool atteso = libero_a_scansione(presi, r);
            ASSERT_EQ(o.libero(r), atteso) << "box " << k << " at " << r.x0 << "," << r.y0 << " to " << r.x1 << ","
                                           << r.y1;
            (atteso ? liberi : occupati)++;
        }
        // Both answers were given often.
        EXPECT_GT(liberi, 200);
        EXPECT_GT(occupati, 200);
    }
}

TEST(occupazione, molti_box_uguali_o_uno_dentro_l_altro_non_riempiono_una_cella) {
    // A thousand notes at one point, and marks a little inside that one: a box beside them
    // stays free, one that overlaps them by a tenth of a pixel does not.
    const riquadro area = {0.0, 0.0, 100.0, 100.0};
    occupazione o(area, 4.0);
    const riquadro segno = {41.3, 41.3, 49.3, 49.3};
    for (int k = 0; k < 1000; ++k) o.occupa(segno);
    for (int k = 0; k < 1000; ++k) o.occupa(allarga(segno, -0.001 * k));
    EXPECT_TRUE(o.libero({49.3, 40.0, 60.0, 50.0}));
    EXPECT_TRUE(o.libero({30.0, 30.0, 60.0, 41.3}));
    EXPECT_FALSE(o.libero({49.2, 40.0, 60.0, 50.0}));
    EXPECT_FALSE(o.libero({30.0, 30.0, 60.0, 41.4}));
}

TEST(occupazione, oltre_la_densita_una_cella_non_prende_altro) {
    // Boxes that each cover a different part of one cell's lower left corner, none inside
    // another there; a small box in the cell's upper right corner overlaps none of them. It is
    // free while the cell holds as many as it may, and left out once one more crowds in.
    const riquadro area = {0.0, 0.0, 100.0, 100.0};
    const double x0 = 40.0, y0 = 40.0;  // the cell from (40, 40) to (44, 44)
    const riquadro angolo = {x0 + 3.5, y0 + 0.1, x0 + 3.9, y0 + 0.5};
    for (const std::size_t quanti : {occupazione::PRESI_PER_CELLA, occupazione::PRESI_PER_CELLA + 1}) {
        occupazione o(area, 4.0);
        std::vector<riquadro> presi;
        for (std::size_t k = 0; k < quanti; ++k) {
            const double passo = 2.5 / static_cast<double>(occupazione::PRESI_PER_CELLA);
            const riquadro r = {x0 - 2.0, y0 + 1.0 + passo * static_cast<double>(k),
                                x0 + 0.5 + passo * static_cast<double>(k), y0 + 6.0};
            o.occupa(r);
            presi.push_back(r);
        }
        ASSERT_TRUE(libero_a_scansione(presi, angolo));
        EXPECT_EQ(o.libero(angolo), quanti == occupazione::PRESI_PER_CELLA) << quanti << " boxes";
    }
}

}  // namespace

namespace {

// A label beside its mark is not staccata; with the places beside it taken (a box around the
// mark and its sides), the label goes a line or more up or down, and is.
TEST(colloca_etichetta, staccata_solo_lontano_dal_suo_segno) {
    const riquadro area = {0.0, 0.0, 400.0, 300.0};
    const tratti_occupati nessun_tratto(area, 4.0);
    const punto_px punto = {200.0, 150.0};
    occupazione libero(area, 4.0);
    const std::optional<posto_etichetta> accanto = colloca_etichetta(libero, nessun_tratto, area, punto, 4.0, 40.0, 11.0);
    ASSERT_TRUE(accanto);
    EXPECT_FALSE(accanto->staccata);
    EXPECT_GT(accanto->base.x, punto.x);  // right of the mark, on its line
    EXPECT_LT(std::abs(accanto->base.y - punto.y), 11.0);

    occupazione affollato(area, 4.0);
    affollato.occupa({punto.x - 100.0, punto.y - 12.0, punto.x + 100.0, punto.y + 12.0});
    const std::optional<posto_etichetta> via = colloca_etichetta(affollato, nessun_tratto, area, punto, 4.0, 40.0, 11.0);
    ASSERT_TRUE(via);
    EXPECT_TRUE(via->staccata);
    EXPECT_GE(std::min(std::abs(via->box.y0 - punto.y), std::abs(via->box.y1 - punto.y)), 12.0);
}

}  // namespace
