// The documents' text: JSON strings in pure ASCII, every part within the room reserved for it
// even with the longest values, and the same bytes whatever the number of threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <limits>
#include <numbers>
#include <optional>
#include <tuple>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/numeri.h"
#include "base/testo.h"
#include "output/documento.h"
#include "output/file_atomico.h"
#include "output/testo_json.h"
#include "misure/distanza.h"
#include "oracoli/oracoli.h"
#include "aiuti.h"
#include "lettura_json.h"

using namespace gpxnotes;

namespace {

// What `scrivi` writes at the start of a buffer of exactly `spazio` chars, on the heap of its
// own, so that AddressSanitizer stops a write past the room; the text must fit in it.
template <typename F>
std::string scritto_nello_spazio(std::size_t spazio, F&& scrivi) {
    const std::unique_ptr<char[]> buf(new char[spazio]);
    const std::size_t scritti = static_cast<std::size_t>(scrivi(buf.get()) - buf.get());
    EXPECT_LE(scritti, spazio);
    return std::string(buf.get(), scritti);
}

std::string stringa_json(std::string_view testo) {
    return scritto_nello_spazio(spazio_stringa(testo), [&](char* out) { return scrivi_stringa(out, testo); });
}

TEST(testo_json, stringhe_in_ascii_puro) {
    const std::pair<std::string, std::string> casi[] = {
        {"day1", "\"day1\""},
        {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"Gr\xC3\xBC\xC3\x9F Gott", "\"Gr\\u00fc\\u00df Gott\""},
        {"\xE2\x82\xAC", "\"\\u20ac\""},
        {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},   // above U+FFFF: a surrogate pair
        {"\xFF" "a\xC3", "\"\\ufffda\\ufffd\""},        // bytes that are not UTF-8
        {"", "\"\""},
    };
    for (const auto& [ingresso, atteso] : casi) EXPECT_EQ(stringa_json(ingresso), atteso);
}

// A text of `n` bytes drawn from pieces of UTF-8, well-formed or not, and bytes to escape, so
// that every kind of sequence meets every place where a long string is cut.
std::string testo_misto(std::mt19937_64& gen, std::size_t n) {
    static const std::string_view pezzi[] = {"a", "bc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80",
                                             "\xBF\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xF8", "\x01",
                                             "\"", "\\", "\n", "\xED\xA0\x80", "\xC0\xAF"};
    std::uniform_int_distribution<std::size_t> quale(0, std::size(pezzi) - 1);
    std::string t;
    while (t.size() < n) t += pezzi[quale(gen)];
    return t;
}

TEST(testo_json, una_stringa_a_pezzi_come_intera) {
    std::mt19937_64 gen(7);
    std::vector<std::string> testi = {"", "x", std::string(200000, 'a'), std::string(140000, '\x80'),
                                      std::string(140000, '\xF0'), std::string(65535, 'a') + "\xF0\x9F\x98\x80"};
    for (int i = 0; i < 6; ++i) testi.push_back(testo_misto(gen, 65536 * (1 + i % 3) + static_cast<std::size_t>(i)));
    for (const std::string& t : testi) {
        std::string a_pezzi;
        std::size_t pezzi = 0;
        scrivi_stringa_a_pezzi(t, [&](std::string_view pezzo) {
            a_pezzi += pezzo;
            ++pezzi;
            EXPECT_LE(pezzo.size(), std::size_t{400} << 10);
        });
        EXPECT_TRUE(a_pezzi == stringa_json(t)) << t.size() << " bytes";
        EXPECT_GE(pezzi, t.size() >> 16);
    }
}

// The longest texts: a number of 24 chars, an integer of 20 digits, and strings whose every
// byte becomes six chars (control bytes and bytes that are not UTF-8).
constexpr double NUMERO_PIU_LUNGO = -1.2345678901234567e-300;
constexpr std::size_t INTERO_PIU_LUNGO = std::numeric_limits<std::size_t>::max();
const std::string TESTO_PIU_LUNGO = std::string(40, '\x01') + std::string(40, '\xFF') + "\x1f\x7f\xC0";

const std::string NUMERO_NOTA_PIU_LUNGO = "1234567890123456789012345678901234567890";

nota nota_piu_lunga() {
    nota n;
    n.idx = INTERO_PIU_LUNGO;
    n.km_prog = n.km_parz = NUMERO_PIU_LUNGO;
    return n;
}

waypoint waypoint_piu_lungo() {
    return {.num = NUMERO_NOTA_PIU_LUNGO, .name = TESTO_PIU_LUNGO, .lat = NUMERO_PIU_LUNGO, .lon = NUMERO_PIU_LUNGO};
}

TEST(testo_json, i_valori_piu_lunghi_riempiono_lo_spazio_senza_passarlo) {
    ASSERT_EQ(testo_numero(NUMERO_PIU_LUNGO).size(), LUNGHEZZA_MASSIMA_NUMERO);
    ASSERT_EQ(testo_intero(INTERO_PIU_LUNGO).size(), LUNGHEZZA_MASSIMA_INTERO);
    ASSERT_EQ(stringa_json(TESTO_PIU_LUNGO).size(), spazio_stringa(TESTO_PIU_LUNGO));

    const nota_json n{.num = NUMERO_NOTA_PIU_LUNGO, .lat = NUMERO_PIU_LUNGO, .lon = NUMERO_PIU_LUNGO,
                      .misure = nota_piu_lunga(), .verso = {NUMERO_PIU_LUNGO, NUMERO_PIU_LUNGO}};
    const std::string testo_nota =
        scritto_nello_spazio(spazio_nota(n), [&](char* out) { return scrivi_nota(out, n); });
    EXPECT_EQ(testo_nota.size(), spazio_nota(n));
    EXPECT_TRUE(testo_nota.starts_with("{\n      \"num\": 1234567890123456789012345678901234567890,\n"));
    const valore_json nota_letta = leggi_json(testo_nota);
    EXPECT_EQ(numero_in(nota_letta, "idx"), "18446744073709551615");
    EXPECT_EQ(numero_in(nota_letta, "bearing_out"), testo_numero(NUMERO_PIU_LUNGO));

    const punto_json p{.lat = NUMERO_PIU_LUNGO, .lon = NUMERO_PIU_LUNGO, .time = TESTO_PIU_LUNGO, .cmt = TESTO_PIU_LUNGO};
    const std::string testo_punto =
        scritto_nello_spazio(spazio_punto(p), [&](char* out) { return scrivi_punto(out, p); });
    EXPECT_EQ(testo_punto.size(), spazio_punto(p));
    EXPECT_TRUE(testo_punto.ends_with("\"cmt\": " + stringa_json(TESTO_PIU_LUNGO) + "\n    }"));

    // Without its texts a point takes the room of its nulls.
    const punto_json senza{.lat = NUMERO_PIU_LUNGO, .lon = NUMERO_PIU_LUNGO, .time = {}, .cmt = {}};
    const std::string testo_senza =
        scritto_nello_spazio(spazio_punto(senza), [&](char* out) { return scrivi_punto(out, senza); });
    EXPECT_EQ(testo_senza.size(), spazio_punto(senza));
    EXPECT_TRUE(testo_senza.ends_with("\"time\": null,\n      \"cmt\": null\n    }"));

    const std::string testa = scritto_nello_spazio(
        spazio_testa(TESTO_PIU_LUNGO, TESTO_PIU_LUNGO, INTERO_PIU_LUNGO),
        [&](char* out) { return scrivi_testa(out, TESTO_PIU_LUNGO, TESTO_PIU_LUNGO, INTERO_PIU_LUNGO); });
    EXPECT_EQ(testa.size(), spazio_testa(TESTO_PIU_LUNGO, TESTO_PIU_LUNGO, INTERO_PIU_LUNGO));
}

TEST(testo_json, le_parti_fisse_nel_loro_spazio) {
    for (const bool a : {false, true}) {
        EXPECT_EQ(scritto_nello_spazio(spazio_prima_di_elemento(a), [&](char* out) {
                      return scrivi_prima_di_elemento(out, a);
                  }),
                  a ? "\n    " : ",\n    ");
        EXPECT_EQ(scritto_nello_spazio(spazio_coda(a), [&](char* out) { return scrivi_coda(out, a); }),
                  a ? "\n  ]\n}" : "\n}");
        for (const bool b : {false, true}) {
            EXPECT_EQ(scritto_nello_spazio(spazio_tra_note_e_track(a, b),
                                           [&](char* out) { return scrivi_tra_note_e_track(out, a, b); }),
                      std::string(a ? "\n  ]" : "") + ",\n  \"track\": " + (b ? "[" : "[]"));
        }
    }
}

// Enough notes and points for many pieces of each kind, with texts to escape, nulls and the
// longest values.
struct dati_documenti {
    punti_track track;
    elenco_notes notes;
    lista_waypoints waypoints;  // one a note
    std::vector<bool> punti;  // every third point from 100 on

    dati_documenti() : punti(4000 - 100) {
        std::vector<nota> note(700);
        std::vector<waypoint> elenco(note.size());
        for (int i = 0; i < 5000; ++i) {
            const std::string time = "2024-05-01T10:" + std::to_string(i % 60) + (i % 11 ? "" : " \"q\"\\\t");
            const std::string cmt = i % 5 ? "" : "Caff\xC3\xA8 \xF0\x9F\x98\x80 " + std::to_string(i);
            aggiungi_punto(track, i == 7 ? NUMERO_PIU_LUNGO : 45 + i * 1e-5, -7 - i * 1e-7,
                           i % 13 ? std::optional<std::string_view>(time) : std::nullopt,
                           i % 5 ? std::nullopt : std::optional<std::string_view>(i == 10 ? TESTO_PIU_LUNGO : cmt));
        }
        for (std::size_t i = 0; i < note.size(); ++i) {
            if (i % 4 == 1) elenco[i].num = std::to_string(i * 3);  // the others numbered by their place
            elenco[i].lat = 45 + static_cast<double>(i) * 1e-4;
            elenco[i].lon = -7.5;
            note[i].idx = i * 7;
            note[i].km_prog = static_cast<double>(i) / 3;
        }
        note[5] = nota_piu_lunga();
        notes = elenco_notes(note);
        elenco[5] = waypoint_piu_lungo();
        waypoints = lista_waypoints(elenco);
        for (std::size_t i = 0; i < punti.size(); i += 3) punti[i] = true;
    }
};

class scrittura_documenti : public ::testing::Test {
protected:
    // The document as scrivi_documento writes it on `thread` threads.
    std::string scritto(const documento& doc, std::size_t thread) const {
        const std::filesystem::path percorso = cartella / "solo.json";
        file_atomico file(percorso.string());
        scrivi_documento(file, doc, thread);
        concludi(file);
        return leggi(percorso);
    }

    const dati_documenti d;
    const cartella_temporanea temporanea{"gpxnotes-documenti"};
    const std::filesystem::path cartella = temporanea.percorso();
};

TEST_F(scrittura_documenti, ogni_nota_prende_num_e_posizione_dal_suo_waypoint) {
    punti_track track;
    aggiungi_punto(track, 45.0, 7.0);
    const elenco_notes notes(std::vector<nota>(3));
    const lista_waypoints waypoints = {{.num = "7", .name = "WPT7", .lat = 45.5, .lon = 7.5},
                                             {.num = std::nullopt, .name = "Bivio", .lat = 46.25, .lon = -7.25},
                                             {.num = "0", .name = "", .lat = -1.0, .lon = 2.0}};
    const std::string testo =
        scritto({.titolo = "t", .km_totali = 0.0, .notes = notes, .waypoints = &waypoints, .track = &track}, 1);
    // The nums in order (the one without a number numbered by its place), each note's
    // position its waypoint's, and the point's own.
    const valore_json doc = leggi_json(testo);
    EXPECT_EQ(colonna(doc, "notes", "num"), (std::vector<std::string>{"7", "2", "0"}));
    EXPECT_EQ(colonna(doc, "notes", "lat"), (std::vector<std::string>{"45.5", "46.25", "-1.0"}));
    EXPECT_EQ(colonna(doc, "notes", "lon"), (std::vector<std::string>{"7.5", "-7.25", "2.0"}));
    EXPECT_EQ(colonna(doc, "track", "lat"), std::vector<std::string>{"45.0"});
    EXPECT_EQ(colonna(doc, "track", "lon"), std::vector<std::string>{"7.0"});
}

TEST_F(scrittura_documenti, stessi_byte_per_ogni_numero_di_thread) {
    for (const documento& doc :
         {documento{.titolo = "giro", .km_totali = 1.5, .notes = d.notes, .waypoints = &d.waypoints, .track = &d.track},
          documento{.titolo = "g", .km_totali = 0.0, .notes = {}, .track = &d.track, .scelti = &d.punti, .primo = 100},
          documento{.titolo = "v", .km_totali = 0.0, .notes = d.notes, .waypoints = &d.waypoints, .track = &d.track, .scelti = nullptr}}) {
        const std::string atteso = scritto(doc, 1);
        EXPECT_TRUE(atteso.starts_with("{\n  \"meta\": {\n    \"titolo\": \"" + doc.titolo + "\",\n"));
        EXPECT_TRUE(atteso.ends_with("\n    }\n  ]\n}"));
        for (const std::size_t thread : {2u, 3u, 8u}) EXPECT_EQ(scritto(doc, thread), atteso) << thread << " threads";
    }
}

TEST_F(scrittura_documenti, una_coppia_come_ciascun_documento_da_solo) {
    // The second's track part of the first's.
    const documento primo{.titolo = "giro", .km_totali = 1.5, .notes = d.notes, .waypoints = &d.waypoints, .track = &d.track};
    const std::vector<bool> nessuno(10, false);
    for (const std::vector<bool>* scelti : {&d.punti, &nessuno}) {
        const documento secondo{
            .titolo = "giro", .km_totali = 0.5, .notes = {}, .track = &d.track, .scelti = scelti, .primo = 100};
        const std::string attesi[2] = {scritto(primo, 1), scritto(secondo, 1)};
        for (const std::size_t thread : {1u, 2u, 8u}) {
            file_atomico a((cartella / "a.json").string()), b((cartella / "b.json").string());
            scrivi_documenti(a, primo, b, secondo, thread);
            concludi_insieme(a, b);
            EXPECT_EQ(leggi(cartella / "a.json"), attesi[0]) << thread << " threads";
            EXPECT_EQ(leggi(cartella / "b.json"), attesi[1]) << thread << " threads";
        }
    }
}

// A document without notes written part by part with the plain functions of testo_json.h,
// every string in its place: what scrivi_documento must give, however it writes long texts.
std::string in_linea(const documento& doc) {
    std::string t;
    const auto parte = [&](std::size_t spazio, auto&& scrivi) {
        t += scritto_nello_spazio(spazio, scrivi);
    };
    std::vector<std::size_t> punti;
    for (std::size_t i = 0; i < numero_punti(*doc.track); ++i)
        if (!doc.scelti || (i >= doc.primo && i - doc.primo < doc.scelti->size() && (*doc.scelti)[i - doc.primo]))
            punti.push_back(i);
    const std::string km = testo_numero(doc.km_totali);
    parte(spazio_testa(doc.titolo, km, 0), [&](char* o) { return scrivi_testa(o, doc.titolo, km, 0); });
    parte(spazio_tra_note_e_track(false, !punti.empty()),
          [&](char* o) { return scrivi_tra_note_e_track(o, false, !punti.empty()); });
    for (std::size_t j = 0; j < punti.size(); ++j) {
        parte(spazio_prima_di_elemento(j == 0), [&](char* o) { return scrivi_prima_di_elemento(o, j == 0); });
        const std::size_t i = punti[j];
        const punto_json p{.lat = posizioni_di(*doc.track).lat[i], .lon = posizioni_di(*doc.track).lon[i],
                           .time = time_di(*doc.track, i), .cmt = cmt_di(*doc.track, i)};
        parte(spazio_punto(p), [&](char* o) { return scrivi_punto(o, p); });
    }
    parte(spazio_coda(!punti.empty()), [&](char* o) { return scrivi_coda(o, !punti.empty()); });
    return t;
}

TEST_F(scrittura_documenti, testi_lunghi_al_loro_posto) {
    // Points with texts of every length up to a few hundred KiB, in a block whose text grows
    // past some MiB (hundreds of points of 4 KB each), both in the whole document and in its
    // part, on one thread and several. (Compared whole: a difference would print megabytes.)
    std::mt19937_64 gen(11);
    punti_track track;
    for (int i = 0; i < 3000; ++i) {
        const std::size_t n = i % 1000 == 7 ? 200000 : i % 97 == 3 ? 5000 : i < 400 ? 4000 + i % 200 : i % 70;
        const std::string cmt = testo_misto(gen, n), time = i % 3 ? testo_misto(gen, n / 3) : "2024";
        aggiungi_punto(track, 45 + i * 1e-5, 7, i % 4 ? std::optional<std::string_view>(time) : std::nullopt, cmt);
    }
    std::vector<bool> scelti(2800);
    for (std::size_t i = 0; i < scelti.size(); ++i) scelti[i] = i % 3 != 1;
    const documento primo{.titolo = "lunghi", .km_totali = 1.5, .notes = {}, .track = &track};
    const documento secondo{.titolo = "lunghi", .km_totali = 0.5, .notes = {}, .track = &track, .scelti = &scelti, .primo = 150};
    const std::string attesi[2] = {in_linea(primo), in_linea(secondo)};
    for (const std::size_t thread : {1u, 4u}) {
        EXPECT_TRUE(scritto(primo, thread) == attesi[0]) << thread << " threads";
        EXPECT_TRUE(scritto(secondo, thread) == attesi[1]) << thread << " threads";
        file_atomico a((cartella / "a.json").string()), b((cartella / "b.json").string());
        scrivi_documenti(a, primo, b, secondo, thread);
        concludi_insieme(a, b);
        EXPECT_TRUE(leggi(cartella / "a.json") == attesi[0]) << thread << " threads";
        EXPECT_TRUE(leggi(cartella / "b.json") == attesi[1]) << thread << " threads";
    }
}

// The positions of a track, as the rules read plainly take them.
oracoli::traccia posizioni(const punti_track& track) {
    oracoli::traccia t;
    for (std::size_t i = 0; i < numero_punti(track); ++i) t.push_back({posizioni_di(track).lat[i], posizioni_di(track).lon[i]});
    return t;
}

// The CAP against its rule read plainly (oracoli::cap_diretto) and, where it says more, a
// value checked by hand: at three latitudes, across north, with points closer than 20 m, near
// the track's end, at its last point, on a track of one point, and on an RDP document whose
// thinned points are skipped (`tolti`, points of the cut that its track leaves out).
TEST(cap_nota, rotta_vera_verso_il_punto_venti_metri_avanti) {
    struct caso {
        const char* nome;
        double lat, lon;
        std::vector<passo_prova> passi;
        std::size_t nota;            // the note's point, an index into the full track
        std::vector<std::size_t> tolti;  // with any: the RDP document of the whole cut without them
        std::optional<int> atteso;   // checked by hand, when it says more than the rule
    };
    const std::vector<passo_prova> diritto45 = {{45, 5}, {45, 5}, {45, 5}, {45, 5}, {45, 5}, {45, 5}};
    const caso casi[] = {
        {"equatore", 0.0, 10.0, {{30, 6}, {30, 6}, {30, 6}, {30, 6}, {30, 6}}, 0, {}, 30},
        {"latitudine 45", 45.0, 7.0, diritto45, 1, {}, 45},
        {"latitudine 70", 70.0, 20.0, {{120, 7}, {120, 7}, {120, 7}, {120, 7}}, 0, {}, 120},
        {"latitudine 70 a ovest", 70.0, -150.0, {{250, 30}, {250, 30}}, 0, {}, 250},
        {"verso nord da ovest", 46.0, 7.0, {{359.7, 25}}, 0, {}, 0},
        {"verso nord da est", 46.0, 7.0, {{0.4, 25}}, 0, {}, 0},
        {"appena a ovest di nord", 46.0, 7.0, {{358.6, 25}}, 0, {}, 359},
        {"appena a est di nord", 46.0, 7.0, {{0.6, 25}}, 0, {}, 1},
        // 8 m north, then 15 m east: the point 23 m along, not the first point.
        {"punti vicini", 45.0, 7.0, {{0, 8}, {90, 15}, {90, 15}}, 0, {}, 62},
        // 12 m left to the end: the last point.
        {"vicino alla fine", 45.0, 7.0, {{0, 30}, {90, 6}, {90, 6}}, 1, {}, 90},
        {"all_ultimo_punto", 45.0, 7.0, {{0, 30}, {90, 6}}, 2, {}, std::nullopt},
        {"un_punto", 45.0, 7.0, {}, 0, {}, std::nullopt},
        // 25 m east, then on to 30 m north of the note's point: without that point east, the
        // thinned track runs north.
        {"rdp", 45.0, 7.0, {{0, 30}, {90, 25}, {-39.8056, 39.0512}}, 1, {2}, 0},
        {"orig dello stesso", 45.0, 7.0, {{0, 30}, {90, 25}, {-39.8056, 39.0512}}, 1, {}, 90},
    };
    for (const caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const punti_track track = traccia_da_passi(c.lat, c.lon, c.passi);
        const oracoli::traccia t = posizioni(track);
        const lista_waypoints waypoints = {{.num = "1", .name = "", .lat = c.lat, .lon = c.lon}};
        std::vector<std::size_t> punti;
        std::vector<bool> scelti(t.size(), true);
        for (const std::size_t i : c.tolti) scelti[i] = false;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (scelti[i]) punti.push_back(i);
        const std::size_t nella_ridotta = static_cast<std::size_t>(std::ranges::find(punti, c.nota) - punti.begin());
        const std::vector<posto_nota> posti = {{c.nota, nella_ridotta}};
        const elenco_notes notes = {{.idx = c.tolti.empty() ? c.nota : nella_ridotta}};
        documento doc{.titolo = "x", .notes = notes, .waypoints = &waypoints, .track = &track};
        if (!c.tolti.empty()) {
            doc.scelti = &scelti;
            doc.posti = posti;
        }
        const int diretto = oracoli::cap_diretto(t, punti, c.nota, DISTANZA_CAP_M);
        EXPECT_EQ(cap_nota(doc, 0), diretto < 0 ? std::nullopt : std::optional<int>(diretto));
        EXPECT_EQ(cap_nota(doc, 0), c.atteso);
    }
}

// Where the plane angle of the raw coordinate differences (the documents' bearing_out) and the
// true heading part: 45° true at latitude 45 is a plane angle of 54.7°, 120° at 70 is 101.2°.
TEST(cap_nota, non_e_il_bearing_out_dei_documenti) {
    for (const auto& [lat, rotta, piano] : {std::tuple{45.0, 45.0, 54.7}, std::tuple{70.0, 120.0, 101.17}}) {
        const punti_track track = traccia_da_passi(lat, 7.0, {{rotta, 25}});
        const elenco_notes notes = {{.idx = 0}};
        const lista_waypoints waypoints = {{.num = "1", .name = "", .lat = lat, .lon = 7.0}};
        const documento doc{.titolo = "x", .notes = notes, .waypoints = &waypoints, .track = &track};
        EXPECT_EQ(cap_nota(doc, 0), static_cast<int>(rotta)) << lat;
        EXPECT_NEAR(direzioni_nota(doc, 0).bearing_out, piano, 0.05) << lat;
    }
}

}  // namespace
