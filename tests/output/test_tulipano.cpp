// The tulips: the geometry of each kind of junction (where the way out ends, that the way in
// arrives from below, which other passes show), the notes at the track's ends and at a shared
// point, an RDP document, positions that are not numbers; and the pixels of the pictures
// where they tell a turn or a mark, the PNG read back by cairo's own reader.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "output/documento.h"
#include "output/tulipano.h"
#include "aiuti.h"

using namespace gpxnotes;

namespace {

constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();

// A document of the whole track with a note at each of the points `punti`.
struct documento_prova {
    punti_track track;
    elenco_notes notes;
    lista_waypoints waypoints;
    std::vector<bool> scelti;
    std::vector<posto_nota> posti;
    documento doc;

    documento_prova(punti_track t, const std::vector<std::size_t>& punti) : track(std::move(t)) {
        for (const std::size_t i : punti) {
            notes.aggiungi({.idx = i});
            waypoints.aggiungi(posizioni_di(track).lat[i], posizioni_di(track).lon[i], "w");
        }
        doc = {.titolo = "t", .notes = notes, .waypoints = &waypoints, .track = &track};
    }

    // The RDP document of the same notes: the track without the points `tolti`.
    void togli(const std::vector<std::size_t>& tolti) {
        scelti.assign(numero_punti(track), true);
        for (const std::size_t i : tolti) scelti[i] = false;
        elenco_notes ridotte;
        for (std::size_t k = 0; k < notes.size(); ++k) {
            const std::size_t i = notes[k].idx;
            const auto nella_ridotta = static_cast<std::size_t>(std::count(scelti.begin(), scelti.begin() + static_cast<std::ptrdiff_t>(i), true));
            posti.push_back({i, nella_ridotta});
            ridotte.aggiungi({.idx = nella_ridotta});
        }
        notes = std::move(ridotte);
        doc.scelti = &scelti;
        doc.posti = posti;
    }
};

// The nearest that a line comes to the origin.
double dall_origine(const linea_tulipano& l) {
    double minima = INFINITY;
    for (std::size_t i = 0; i + 1 < l.size(); ++i) {
        const double dx = l[i + 1].x - l[i].x, dy = l[i + 1].y - l[i].y, dd = dx * dx + dy * dy;
        const double t = dd > 0 ? std::clamp(-(l[i].x * dx + l[i].y * dy) / dd, 0.0, 1.0) : 0.0;
        minima = std::min(minima, std::hypot(l[i].x + t * dx, l[i].y + t * dy));
    }
    return minima;
}

bool finiti(const tulipano& t) {
    std::vector<const linea_tulipano*> linee = {&t.entrata, &t.uscita};
    for (const linea_tulipano& l : t.altre) linee.push_back(&l);
    for (const linea_tulipano* l : linee)
        for (const punto_tulipano& p : *l)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// The junctions, each on a track of 3 m steps from latitude 45 and at the note's point after
// the first 60 m: where the way out ends (on the circle of TULIPANO_RAGGIO_M, or where the
// track ends), and how many other passes show. The way in always ends at the origin, coming
// up from below.
TEST(tulipani, ogni_svolta_al_suo_posto) {
    const auto a_passi = [](std::vector<passo_prova> tratti) {
        std::vector<passo_prova> passi;
        for (const passo_prova& t : tratti)
            for (double fatto = 0; fatto < t.metri - 1e-9; fatto += 3.0) passi.push_back({t.rotta, std::min(3.0, t.metri - fatto)});
        return passi;
    };
    struct caso {
        const char* nome;
        double lat, lon;  // where the track starts
        double rotta;  // of the way in: the drawing is the same whatever it is
        std::vector<passo_prova> dopo;  // relative headings after the note's point
        double x, y;   // where the way out ends, within 1.5 m
        std::size_t altre;
    };
    const std::vector<passo_prova> anello = {{0, 60}, {90, 40}, {180, 60}, {270, 120}, {0, 60}};
    const caso casi[] = {
        {"a sinistra", 45, 7, 0, {{-90, 90}}, -40, 0, 0},
        {"a destra", 45, 7, 0, {{90, 90}}, 40, 0, 0},
        {"a destra verso sud-ovest", 45, 7, 200, {{90, 90}}, 40, 0, 0},
        {"diritto", 45, 7, 0, {{0, 90}}, 0, 40, 0},
        {"a destra stretta", 45, 7, 0, {{135, 90}}, 28.28, -28.28, 0},
        // A hairpin: 9 m right, and back down beside the way in.
        {"inversione", 45, 7, 0, {{90, 9}, {180, 90}}, 9, -38.97, 0},
        // 60 m on, 40 right, 60 back, then across the note's point to the left: the road
        // across shows, grey.
        {"anello", 45, 7, 0, anello, 0, 40, 1},
        {"anello a latitudine 70 verso est", 70, 20, 90, anello, 0, 40, 1},
        {"anello sull'antimeridiano", -45, 179.9997, 0, anello, 0, 40, 1},
    };
    for (const caso& c : casi) {
        SCOPED_TRACE(c.nome);
        std::vector<passo_prova> tratti = {{c.rotta, 60}};
        for (const passo_prova& p : c.dopo) tratti.push_back({c.rotta + p.rotta, p.metri});
        punti_track track = traccia_da_passi(c.lat, c.lon, a_passi(tratti));
        const std::size_t ultimo = numero_punti(track) - 1;
        const documento_prova d(std::move(track), {0, 20, ultimo});
        const tulipano t = tulipani(d.doc).di(1);
        ASSERT_GE(t.entrata.size(), 2u);
        ASSERT_GE(t.uscita.size(), 2u);
        EXPECT_NEAR(t.entrata.back().x, 0, 1e-9);
        EXPECT_NEAR(t.entrata.back().y, 0, 1e-9);
        EXPECT_NEAR(t.entrata.front().x, 0, 0.01);
        EXPECT_NEAR(t.entrata.front().y, -TULIPANO_RAGGIO_M, 0.01);
        EXPECT_NEAR(t.uscita.front().x, 0, 1e-9);
        EXPECT_NEAR(t.uscita.back().x, c.x, 1.5);
        EXPECT_NEAR(t.uscita.back().y, c.y, 1.5);
        EXPECT_EQ(t.altre.size(), c.altre);
        // The road across runs through the point, from the loop's corner on the right to
        // beyond the reach on the left.
        for (const linea_tulipano& l : t.altre) {
            EXPECT_LT(dall_origine(l), 0.5);
            const auto [ovest, est] = std::ranges::minmax(l, {}, &punto_tulipano::x);
            EXPECT_LT(ovest.x, -75);
            EXPECT_GT(est.x, 37);
        }
        EXPECT_FALSE(t.partenza || t.arrivo);
    }
}

// A road of one segment 2 km long that crosses the note's point, its ends far beyond the
// drawing's reach, shows as another pass.
TEST(tulipani, un_segmento_lungo_che_passa) {
    std::vector<passo_prova> passi(40, {0, 3});
    passi.push_back({90, 1000});
    passi.push_back({180 + std::atan2(2000.0, 120.0) * 180 / std::numbers::pi, std::hypot(2000.0, 120.0)});
    const documento_prova d(traccia_da_passi(45.0, 7.0, passi), {20});
    const tulipano t = tulipani(d.doc).di(0);
    ASSERT_EQ(t.altre.size(), 1u);
    EXPECT_LT(dall_origine(t.altre[0]), 2.0);
}

// The way in's heading is that of its last 15 m: a GPS step off by 60° just before the point
// turns the drawing by a few degrees, not by 60.
TEST(tulipani, la_direzione_dagli_ultimi_metri) {
    std::vector<passo_prova> passi(20, {0, 3});
    passi.push_back({60, 1.0});
    for (int i = 0; i < 20; ++i) passi.push_back({0, 3});
    const documento_prova d(traccia_da_passi(45.0, 7.0, passi), {21});
    const tulipano t = tulipani(d.doc).di(0);
    ASSERT_FALSE(t.entrata.empty());
    EXPECT_LT(std::abs(t.entrata.front().x), 3.0);
    EXPECT_LT(std::abs(t.uscita.back().x), 5.0);
    EXPECT_GT(t.uscita.back().y, 39.0);
}

// The track's ends, a point two notes share, a track of one point and none, and an RDP
// document that leaves out a point off the road.
TEST(tulipani, ai_capi_e_nei_casi_limite) {
    const std::vector<passo_prova> a_nord(30, {0, 3});
    {
        const documento_prova d(traccia_da_passi(45.0, 7.0, a_nord), {0, 10, 10, 30});
        const tulipani t(d.doc);
        const tulipano primo = t.di(0), ultimo = t.di(3);
        EXPECT_TRUE(primo.partenza && !primo.arrivo && primo.entrata.empty());
        ASSERT_GE(primo.uscita.size(), 2u);
        EXPECT_NEAR(primo.uscita.back().x, 0, 1e-6);  // turned to leave upwards
        EXPECT_NEAR(primo.uscita.back().y, TULIPANO_RAGGIO_M, 1e-6);
        EXPECT_TRUE(ultimo.arrivo && !ultimo.partenza && ultimo.uscita.empty());
        ASSERT_GE(ultimo.entrata.size(), 2u);
        EXPECT_NEAR(ultimo.entrata.front().y, -TULIPANO_RAGGIO_M, 1e-6);
        const tulipano a = t.di(1), b = t.di(2);
        ASSERT_EQ(a.uscita.size(), b.uscita.size());
        for (std::size_t i = 0; i < a.uscita.size(); ++i) {
            EXPECT_EQ(a.uscita[i].x, b.uscita[i].x);
            EXPECT_EQ(a.uscita[i].y, b.uscita[i].y);
        }
        EXPECT_NEAR(a.entrata.front().y, -30.0, 1e-6);  // 30 m of track before it
    }
    {
        const documento_prova d(traccia_da_passi(45.0, 7.0, {}), {0});
        const tulipano t = tulipani(d.doc).di(0);
        EXPECT_TRUE(t.entrata.empty() && t.uscita.empty() && t.altre.empty() && t.partenza && t.arrivo);
    }
    {
        const punti_track vuota;
        const elenco_notes notes = {{.idx = 0}};
        const lista_waypoints waypoints = {{.num = "1", .name = "", .lat = 45.0, .lon = 7.0}};
        const documento doc{.titolo = "t", .notes = notes, .waypoints = &waypoints, .track = &vuota};
        const tulipano t = tulipani(doc).di(0);
        EXPECT_TRUE(t.entrata.empty() && t.uscita.empty() && t.altre.empty());
    }
    {
        // A point 25 m east of the road after the note's: the ORIG way out goes there, the
        // RDP one, which has not got it, straight on.
        std::vector<passo_prova> passi(10, {0, 3});
        passi.push_back({90, 25});
        passi.push_back({270, 25});
        for (int i = 0; i < 20; ++i) passi.push_back({0, 3});
        documento_prova d(traccia_da_passi(45.0, 7.0, passi), {10});
        const auto piu_a_est = [](const tulipano& t) {
            double x = -INFINITY;
            for (const punto_tulipano& p : t.uscita) x = std::max(x, p.x);
            return x;
        };
        EXPECT_GT(piu_a_est(tulipani(d.doc).di(0)), 20.0);
        d.togli({11});
        EXPECT_LT(piu_a_est(tulipani(d.doc).di(0)), 0.01);
    }
    {
        // Positions that are not numbers, or beyond the earth's range, are left out: a
        // point's way in and way out run over them, and a note at one has no drawing.
        const punti_track t = traccia_da_passi(45.0, 7.0, std::vector<passo_prova>(60, {0, 3}));
        punti_track con_buchi;
        for (std::size_t i = 0; i < numero_punti(t); ++i) {
            aggiungi_punto(con_buchi, posizioni_di(t).lat[i], posizioni_di(t).lon[i]);
            if (i == 20) aggiungi_punto(con_buchi, NAN_, 7.0);
            if (i == 30) aggiungi_punto(con_buchi, 95.0, 7.0);
        }
        const documento_prova d(std::move(con_buchi), {27, 21});
        const tulipani disegni(d.doc);
        const tulipano a = disegni.di(0);
        EXPECT_TRUE(finiti(a));
        ASSERT_FALSE(a.entrata.empty() || a.uscita.empty());
        EXPECT_NEAR(a.uscita.back().y, TULIPANO_RAGGIO_M, 1e-6);
        EXPECT_NEAR(a.entrata.front().y, -TULIPANO_RAGGIO_M, 1e-6);
        const tulipano b = disegni.di(1);
        EXPECT_TRUE(b.entrata.empty() && b.uscita.empty() && b.altre.empty());
    }
}

// A picture read back: its size, and the grey of the pixel at (x, y) from 0 to 255.
struct immagine {
    int larghezza = 0, altezza = 0;
    std::vector<unsigned char> grigi;
    int grigio(double x, double y) const {
        return grigi[static_cast<std::size_t>(std::lround(y)) * static_cast<std::size_t>(larghezza) + static_cast<std::size_t>(std::lround(x))];
    }
};

std::optional<immagine> leggi_png(const std::string& png) {
    struct lettura {
        const std::string& byte;
        std::size_t pos = 0;
    } l{png};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* c, unsigned char* dati, unsigned int n) {
            auto& l = *static_cast<lettura*>(c);
            if (l.pos + n > l.byte.size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(dati, l.byte.data() + l.pos, n);
            l.pos += n;
            return CAIRO_STATUS_SUCCESS;
        },
        &l);
    std::optional<immagine> out;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        out = immagine{cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), {}};
        cairo_surface_flush(s);
        const unsigned char* dati = cairo_image_surface_get_data(s);
        const int passo = cairo_image_surface_get_stride(s);
        const bool grigia = cairo_image_surface_get_format(s) == CAIRO_FORMAT_A8;
        for (int r = 0; r < out->altezza; ++r)
            for (int c = 0; c < out->larghezza; ++c)
                out->grigi.push_back(grigia ? dati[r * passo + c] : dati[r * passo + 4 * c + 1]);
    }
    cairo_surface_destroy(s);
    return out;
}

// The same drawing straight on a surface of cairo's, as the roadbook's pages have it.
std::vector<unsigned char> disegnato(const tulipano& t, int larghezza, int altezza) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, larghezza, altezza);
    cairo_t* cr = cairo_create(s);
    disegna_tulipano(cr, t, 0, 0, larghezza, altezza);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    std::vector<unsigned char> grigi;
    const unsigned char* dati = cairo_image_surface_get_data(s);
    for (int r = 0; r < altezza; ++r)
        for (int c = 0; c < larghezza; ++c) grigi.push_back(dati[r * cairo_image_surface_get_stride(s) + 4 * c + 1]);
    cairo_surface_destroy(s);
    return grigi;
}

// The pictures: a white ground, the arrow on the side of the turn, the way in from the
// bottom, a grey road grey, the marks in their corners; the PNG holds exactly the drawing.
TEST(tulipani, i_pixel_dove_contano) {
    const double scala = 135.0 / 2 / TULIPANO_MEZZO_LATO_M;  // pixels per metre
    const auto px = [&](double x) { return 100 + x * scala; };
    const auto py = [&](double y) { return 67.5 - y * scala; };
    const linea_tulipano entrata = {{0, -40}, {0, 0}};
    struct caso {
        const char* nome;
        tulipano t;
        std::vector<std::pair<punto_tulipano, int>> scuri;  // places, and whether dark (1), grey (2) or white (0)
    };
    const double punta = TULIPANO_RAGGIO_M - 4;  // inside the arrowhead, short of its tip
    const caso casi[] = {
        {"a sinistra", {entrata, {{0, 0}, {-40, 0}}, {}, false, false},
         {{{-punta, 0}, 1}, {{punta, 0}, 0}, {{0, -38}, 1}, {{0, 20}, 0}}},
        {"a destra", {entrata, {{0, 0}, {40, 0}}, {}, false, false},
         {{{punta, 0}, 1}, {{-punta, 0}, 0}, {{0, -38}, 1}}},
        {"una strada che incrocia", {entrata, {{0, 0}, {0, 40}}, {{{-90, 20}, {90, 20}}}, false, false},
         {{{-30, 20}, 2}, {{30, 20}, 2}, {{0, 20}, 1}, {{-30, 10}, 0}}},
        {"partenza e arrivo", {{}, {{0, 0}, {0, 40}}, {}, true, true},
         {{{0, 0}, 1}, {{0, -20}, 0}}},
    };
    for (const caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const std::string png = png_tulipano(c.t);
        const std::optional<immagine> im = leggi_png(png);
        ASSERT_TRUE(im);
        ASSERT_EQ(im->larghezza, 200);
        ASSERT_EQ(im->altezza, 135);
        EXPECT_TRUE(im->grigi == disegnato(c.t, 200, 135));
        for (const auto& [x, y] : {std::pair{0.5, 0.5}, std::pair{199.0, 0.0}, std::pair{100.0, 2.0}}) EXPECT_EQ(im->grigio(x, y), 255);
        for (const auto& [p, atteso] : c.scuri) {
            const int g = im->grigio(px(p.x), py(p.y));
            if (atteso == 1) EXPECT_LT(g, 40) << p.x << " " << p.y;
            else if (atteso == 2) EXPECT_TRUE(g > 100 && g < 200) << p.x << " " << p.y << ": " << g;
            else EXPECT_EQ(g, 255) << p.x << " " << p.y;
        }
        // The start's pennant in the bottom left corner, the end's checkered flag in the
        // bottom right: dark pixels there only for the marks.
        const auto scuri_in = [&](int x0, int x1) {
            int n = 0;
            for (int y = 80; y < 135; ++y)
                for (int x = x0; x < x1; ++x) n += im->grigio(x, y) < 100;
            return n;
        };
        EXPECT_EQ(scuri_in(0, 50) > 100, c.t.partenza);
        EXPECT_EQ(scuri_in(150, 200) > 100, c.t.arrivo);
    }
    // At any size, as in a roadbook's cell.
    const tulipano t{entrata, {{0, 0}, {-40, 0}}, {}, true, true};
    const std::optional<immagine> grande = leggi_png(png_tulipano(t, 590, 400));
    ASSERT_TRUE(grande);
    EXPECT_TRUE(grande->grigi == disegnato(t, 590, 400));
}

}  // namespace
