// The GPX reader: coordinates, points and their texts, waypoints, routes, bad input.
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "input/gpx.h"
#include "input/wpt.h"

using namespace gpxnotes;

namespace {

// The track's latitudes or longitudes, for comparing them whole.
std::vector<double> valori(std::span<const double> v) { return {v.begin(), v.end()}; }

TEST(coordinata_gpx, solo_numeri_decimali_semplici) {
    const std::pair<const char*, std::optional<double>> casi[] = {
        {"45.5", 45.5},      {" -9.25 ", -9.25},  {"+1.5", 1.5},     {"1e2", 100.0},
        {"1.5E-3", 0.0015},  {".5", 0.5},         {"5.", 5.0},       {"1e-400", 0.0},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"0x1p3", std::nullopt}, {"45,5", std::nullopt},
        {"", std::nullopt},  {"1e400", std::nullopt}, {"-1e400", std::nullopt}, {"1.2.3", std::nullopt},
        {"1e", std::nullopt}, {"e5", std::nullopt}, {"--1", std::nullopt}, {"1 2", std::nullopt},
        {"0.000e-400", 0.0}, {"12345e-330", 0.0}, {"0.00001e309", 1e304}, {"1000e306", std::nullopt}, {"100e306", 1e308},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(leggi_coordinata_gpx(testo), atteso) << testo;
    EXPECT_TRUE(std::signbit(*leggi_coordinata_gpx("-1e-400")));
}

TEST(coordinata_gpx, troppo_grande_rifiutata_quanti_che_siano_gli_zeri) {
    // Zeros before the first significant digit move the value down as much as the exponent
    // moves it up; only their balance decides between overflow, a plain value and underflow.
    const std::string zeri(200000, '0');
    const std::pair<std::string, std::optional<double>> casi[] = {
        {"0." + zeri + "1e1500000", std::nullopt},
        {"-0." + zeri + "1e1500000", std::nullopt},
        {"0." + zeri + "1e200310", std::nullopt},
        {"0." + zeri + "1e200309", 1e308},
        {"0." + zeri + "1e200001", 1.0},
        {"0." + zeri + "1e-1500000", 0.0},
        {zeri + "1e308", 1e308},
        {zeri + "1e309", std::nullopt},
        {"1e" + zeri + "400", std::nullopt},
        {"1e-" + zeri + "400", 0.0},
        {"0.0e99999999999999999999999999", 0.0},
        {"1e99999999999999999999999999", std::nullopt},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(leggi_coordinata_gpx(testo), atteso) << testo.substr(0, 40);
    // The companion reader has no exponent: long runs of zeros on either side of the point.
    EXPECT_EQ(parse_coord("0." + zeri + "1N"), 0.0);
    EXPECT_EQ(parse_coord(zeri + "45.5S"), -45.5);
    EXPECT_EQ(parse_coord("1" + zeri + "E"), std::nullopt);
}

const char* const GPX_11 = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx xmlns="http://www.topografix.com/GPX/1/1" xmlns:x="urn:ext" version="1.1">
  <wpt lat="45.1" lon="9.1"><name> WPT7 </name></wpt>
  <wpt lat="45.2" lon="9.2"></wpt>
  <trk><trkseg>
    <trkpt lat="45.0" lon="9.0"><time>2024-05-01T10:00:00Z</time><cmt>wpt3</cmt></trkpt>
    <trkpt lat="45.001" lon="9.001"><time>   </time><cmt><![CDATA[ a&b ]]>c<x:sub/>tail</cmt></trkpt>
    <x:trkpt lat="1" lon="1"/>
  </trkseg></trk>
  <trk><trkseg><trkpt lat="45.002" lon="9.002"><cmt/><x:time>no</x:time></trkpt></trkseg></trk>
</gpx>)";

TEST(lettura_gpx, traccia_waypoint_e_testi_dei_figli) {
    const dati_input d = leggi_gpx_da_testo(GPX_11, "prova.gpx");
    EXPECT_EQ(d.tipo, tipo_input::congiunto_wpt_trk);
    ASSERT_EQ(numero_punti(d.track), 3u);  // two tracks joined; the point in another namespace is not ours
    EXPECT_EQ(time_di(d.track, 0), "2024-05-01T10:00:00Z");
    EXPECT_EQ(time_di(d.track, 1), "");              // only spaces: the empty text, not null
    EXPECT_EQ(cmt_di(d.track, 1), "a&b c");  // text before the first child
    EXPECT_EQ(cmt_di(d.track, 2), std::nullopt);     // no text at all
    EXPECT_EQ(time_di(d.track, 2), std::nullopt);    // a time in another namespace does not count
    EXPECT_EQ(posizioni_di(d.track).lat[2], 45.002);
    ASSERT_EQ(d.waypoints_wpt.size(), 2u);
    EXPECT_EQ(d.waypoints_wpt[0].name, "WPT7");
    EXPECT_EQ(d.waypoints_wpt[0].num, "7");
    EXPECT_EQ(d.waypoints_wpt[1].name, "");
    EXPECT_EQ(d.waypoints_wpt[1].num, std::nullopt);
    ASSERT_EQ(d.waypoints_cmt.size(), 1u);       // comment waypoints are read even beside wpt ones
    EXPECT_EQ(d.waypoints_cmt[0].num, "3");
    EXPECT_EQ(d.waypoints_cmt[0].lat, 45.0);
}

TEST(lettura_gpx, ogni_punto_tiene_i_suoi_testi) {
    // A comment before the time, points nested in points (whose texts come after the inner
    // point), a point inside a time, empty and absent texts.
    const dati_input d = leggi_gpx_da_testo(
        R"(<gpx><trkpt lat="1" lon="1"><trkpt lat="2" lon="2"><time>interno</time></trkpt><time>tardi</time><cmt>c0</cmt></trkpt>
           <trkpt lat="3" lon="3"><cmt> prima </cmt><time>dopo</time><time>seconda</time></trkpt>
           <trkpt lat="4" lon="4"><time>ab<trkpt lat="5" lon="5"><cmt>dentro</cmt></trkpt>cd</time></trkpt>
           <trkpt lat="6" lon="6"><time/><cmt> </cmt></trkpt><trkpt lat="7" lon="7"><cmt>wpt8</cmt></trkpt></gpx>)",
        "x.gpx");
    using testo = std::optional<std::string_view>;
    const std::pair<testo, testo> attesi[] = {
        {"tardi", "c0"}, {"interno", std::nullopt}, {"dopo", "prima"}, {"ab", std::nullopt},
        {std::nullopt, "dentro"}, {std::nullopt, ""}, {std::nullopt, "wpt8"},
    };
    ASSERT_EQ(numero_punti(d.track), std::size(attesi));
    for (std::size_t i = 0; i < std::size(attesi); ++i) {
        EXPECT_EQ(posizioni_di(d.track).lat[i], static_cast<double>(i + 1));
        EXPECT_EQ(time_di(d.track, i), attesi[i].first) << i;
        EXPECT_EQ(cmt_di(d.track, i), attesi[i].second) << i;
    }
    ASSERT_EQ(d.waypoints_cmt.size(), 1u);
    EXPECT_EQ(d.waypoints_cmt[0].lat, 7.0);
}

TEST(lettura_gpx, ogni_waypoint_tiene_il_suo_nome) {
    // A waypoint inside another, before the outer one's name; one whose name has a child;
    // one without a name after one with a number.
    const dati_input d = leggi_gpx_da_testo(
        R"(<gpx><wpt lat="1" lon="1"><wpt lat="2" lon="2"><name>WPT02</name></wpt><name>Fuori</name><name>no</name></wpt>
           <wpt lat="3" lon="3"><name>12<b/>3</name></wpt><wpt lat="4" lon="4"/></gpx>)",
        "x.gpx");
    using testo = std::optional<std::string_view>;
    const std::pair<std::string_view, testo> attesi[] = {{"Fuori", std::nullopt}, {"WPT02", "2"}, {"12", "12"}, {"", std::nullopt}};
    ASSERT_EQ(d.waypoints_wpt.size(), std::size(attesi));
    for (std::size_t i = 0; i < std::size(attesi); ++i) {
        EXPECT_EQ(d.waypoints_wpt[i].name, attesi[i].first) << i;
        EXPECT_EQ(d.waypoints_wpt[i].num, attesi[i].second) << i;
        EXPECT_EQ(d.waypoints_wpt[i].lat, static_cast<double>(i + 1)) << i;
    }
}

TEST(lettura_gpx, elementi_ignorati_a_ogni_profondita) {
    // Elements the reader does not look at, at any depth: a time, cmt or name inside them is
    // no point's or waypoint's; a point inside them is a point, with its own texts. The
    // deepest <b/> is as deep as a file may nest.
    const std::size_t livelli = PROFONDITA_MASSIMA - 4;  // gpx, the a's, trkpt, b, b
    std::string profondo;
    for (std::size_t i = 0; i < livelli; ++i) profondo += "<a>";
    profondo += R"(<trkpt lat="9" lon="9"><b><b/></b><time>giu</time></trkpt>)";
    for (std::size_t i = 0; i < livelli; ++i) profondo += "</a>";
    const dati_input d = leggi_gpx_da_testo(
        R"(<gpx><trkpt lat="1" lon="1"><extensions><time>no</time><a><cmt>no</cmt><time>no</time></a></extensions>
           <time>si</time><x><cmt>no</cmt></x></trkpt>
           <wpt lat="2" lon="2"><extensions><name>no</name></extensions><name>WPT4</name><q><name>no</name></q></wpt>
           <e><f><trkpt lat="3" lon="3"><cmt>c3</cmt><g><time>no</time></g></trkpt></f><time>no</time></e>)" +
            profondo + "<time>no</time></gpx>",
        "x.gpx");
    ASSERT_EQ(numero_punti(d.track), 3u);
    EXPECT_EQ(time_di(d.track, 0), "si");
    EXPECT_EQ(cmt_di(d.track, 0), std::nullopt);
    EXPECT_EQ(time_di(d.track, 1), std::nullopt);
    EXPECT_EQ(cmt_di(d.track, 1), "c3");
    EXPECT_EQ(posizioni_di(d.track).lat[2], 9.0);
    EXPECT_EQ(time_di(d.track, 2), "giu");
    ASSERT_EQ(d.waypoints_wpt.size(), 1u);
    EXPECT_EQ(d.waypoints_wpt[0].name, "WPT4");
    EXPECT_EQ(d.waypoints_wpt[0].num, "4");
}

TEST(lettura_gpx, annidamento_oltre_il_limite_errore_dove_si_apre) {
    // One level deeper than a file may nest stops the reading where that element opens, with
    // the limit in the message, before the parser holds millions of open elements.
    std::string xml = "<gpx>\n<trkpt lat=\"1\" lon=\"1\"/>\n";
    for (std::size_t i = 1; i < PROFONDITA_MASSIMA; ++i) xml += "<a>";
    xml += "<troppo>";
    for (std::size_t i = 0; i < 1000000; ++i) xml += "<a>";
    try {
        leggi_gpx_da_testo(xml, "giro.gpx");
        ADD_FAILURE() << "accepted";
    } catch (const errore_conversione& e) {
        EXPECT_EQ(e.chiave, "err_depth");
        const errore_conversione::campi_errore attesi = {{"file", "giro.gpx"},
                                                          {"riga", "3"},
                                                          {"colonna", std::to_string(3 * (PROFONDITA_MASSIMA - 1) + 1)},
                                                          {"limite", std::to_string(PROFONDITA_MASSIMA)}};
        EXPECT_EQ(e.campi, attesi);
    }
}

TEST(lettura_gpx, spazio_dei_nomi_dalla_radice) {
    struct caso {
        const char* xml;
        std::size_t punti;
        std::size_t wpt;
    };
    const caso casi[] = {
        // No namespace: only names without one match.
        {R"(<gpx><trk><trkpt lat="1" lon="2"/></trk><wpt xmlns="urn:a" lat="1" lon="2"/></gpx>)", 1, 0},
        // A prefixed root: its namespace is the one, whatever prefix the children use.
        {R"(<g:gpx xmlns:g="urn:gpx" xmlns:h="urn:gpx"><g:trkpt lat="1" lon="2"/><h:wpt lat="1" lon="2"/>
            <trkpt lat="1" lon="2"/></g:gpx>)", 1, 1},
        // The root itself is never a point.
        {R"(<trkpt lat="1" lon="2"><trkpt lat="3" lon="4"><trkpt lat="5" lon="6"/></trkpt></trkpt>)", 2, 0},
    };
    for (const auto& c : casi) {
        const dati_input d = leggi_gpx_da_testo(c.xml, "x.gpx");
        EXPECT_EQ(numero_punti(d.track), c.punti) << c.xml;
        EXPECT_EQ(d.waypoints_wpt.size(), c.wpt) << c.xml;
    }
}

// The program's own OpenRally export is known at its root, and read no further: what follows
// the root, even XML that is not well-formed, is never looked at. The namespace alone or the
// creator alone makes an ordinary GPX file.
TEST(lettura_gpx, esportazione_propria_riconosciuta_alla_radice) {
    const std::string ns = std::string(NAMESPACE_DELLE_ESPORTAZIONI);
    struct caso {
        std::string radice;
        bool propria;
    };
    const caso casi[] = {
        {"<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:openrally=\"" + ns +
             "\" version=\"1.1\" creator=\"gpxnotes 0.1.0\">", true},
        {"<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\" creator=\"gpxnotes 9\" xmlns:o=\"" + ns + "\">", true},
        {"<gpx xmlns:openrally=\"" + ns + "\" creator=\"Another tool 2.0\">", false},
        {"<gpx xmlns:openrally=\"" + ns + "\" creator=\"gpxnotes\">", false},
        {"<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" creator=\"gpxnotes 0.1.0\">", false},
    };
    const std::string resto = "<wpt lat=\"1\" lon=\"2\"/><trk><trkpt lat=\"1\" lon=\"2\"/></trk>";
    for (const caso& c : casi) {
        SCOPED_TRACE(c.radice);
        const dati_input d = leggi_gpx_da_testo(c.radice + resto + "</gpx>", "x.gpx");
        EXPECT_EQ(d.esportazione_propria, c.propria);
        EXPECT_EQ(numero_punti(d.track), c.propria ? 0u : 1u);
        EXPECT_EQ(d.waypoints_wpt.size(), c.propria ? 0u : 1u);
        if (c.propria) {
            EXPECT_TRUE(leggi_gpx_da_testo(c.radice + "<wpt lat=\"x\"></trk>", "x.gpx").esportazione_propria);
        }
    }
}

TEST(lettura_gpx, tipi_di_input) {
    const std::pair<const char*, const char*> casi[] = {
        {R"(<gpx><trkpt lat="1" lon="2"/><wpt lat="1" lon="2"/></gpx>)", "congiunto_wpt_trk"},
        {R"(<gpx><trkpt lat="1" lon="2"><cmt>WPT</cmt></trkpt></gpx>)", "trk_con_cmt_wpt"},
        {R"(<gpx><wpt lat="1" lon="2"/></gpx>)", "solo_waypoints"},
        {R"(<gpx><trkpt lat="1" lon="2"><cmt>123</cmt></trkpt></gpx>)", "solo_traccia"},
        {R"(<gpx/>)", "solo_traccia"},
    };
    for (const auto& [xml, tipo] : casi) EXPECT_EQ(testo_tipo_input(leggi_gpx_da_testo(xml, "x.gpx").tipo), tipo) << xml;
}

TEST(lettura_gpx, waypoint_dai_commenti) {
    const dati_input d = leggi_gpx_da_testo(
        R"(<gpx><trkpt lat="1" lon="2"><cmt>  Wpt12 </cmt></trkpt><trkpt lat="3" lon="4"><cmt>wpt</cmt></trkpt>
           <trkpt lat="5" lon="6"><cmt>wpt 5</cmt></trkpt><trkpt lat="7" lon="8"><cmt>nota</cmt></trkpt></gpx>)",
        "x.gpx");
    ASSERT_EQ(d.waypoints_cmt.size(), 3u);
    EXPECT_EQ(d.waypoints_cmt[0].name, "Wpt12");
    EXPECT_EQ(d.waypoints_cmt[0].num, "12");
    EXPECT_EQ(d.waypoints_cmt[1].num, std::nullopt);
    EXPECT_EQ(d.waypoints_cmt[2].name, "wpt 5");
    EXPECT_EQ(d.waypoints_cmt[2].num, std::nullopt);
    EXPECT_EQ(d.waypoints_cmt[2].lat, 5.0);
}

TEST(lettura_gpx, punti_di_rotta_traccia_di_un_file_senza_trkpt) {
    // Two routes joined in document order, a waypoint between them; the route points' times
    // and comments read as a track point's, a comment WPT making a comment waypoint; a
    // route's own name and an rtept's name are not waypoints.
    const dati_input d = leggi_gpx_da_testo(
        R"(<gpx xmlns="http://www.topografix.com/GPX/1/1">
           <rte><name>andata</name><rtept lat="1" lon="10"><name>R1</name><time>t1</time></rtept>
                <rtept lat="2" lon="20"><cmt> WPT4 </cmt><time>t2</time></rtept></rte>
           <wpt lat="9" lon="9"><name>W</name></wpt>
           <rte><rtept lat="3" lon="30"><extensions><rtept lat="4" lon="40"/></extensions></rtept></rte>
           </gpx>)",
        "x.gpx");
    EXPECT_TRUE(d.track_da_rotte);
    EXPECT_EQ(d.tipo, tipo_input::congiunto_wpt_trk);
    EXPECT_EQ(valori(posizioni_di(d.track).lat), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(valori(posizioni_di(d.track).lon), (std::vector<double>{10, 20, 30, 40}));
    EXPECT_EQ(time_di(d.track, 0), "t1");
    EXPECT_EQ(time_di(d.track, 1), "t2");
    EXPECT_EQ(cmt_di(d.track, 1), "WPT4");
    EXPECT_EQ(cmt_di(d.track, 0), std::nullopt);
    ASSERT_EQ(d.waypoints_cmt.size(), 1u);
    EXPECT_EQ(d.waypoints_cmt[0].num, "4");
    EXPECT_EQ(d.waypoints_cmt[0].lat, 2.0);
    ASSERT_EQ(d.waypoints_wpt.size(), 1u);

    const std::pair<const char*, const char*> tipi[] = {
        {R"(<gpx><rte><rtept lat="1" lon="2"/></rte></gpx>)", "solo_traccia"},
        {R"(<gpx><rte><rtept lat="1" lon="2"><cmt>wpt1</cmt></rtept></rte></gpx>)", "trk_con_cmt_wpt"},
    };
    for (const auto& [xml, tipo] : tipi) {
        const dati_input r = leggi_gpx_da_testo(xml, "x.gpx");
        EXPECT_EQ(testo_tipo_input(r.tipo), tipo) << xml;
        EXPECT_TRUE(r.track_da_rotte) << xml;
    }
}

TEST(lettura_gpx, un_file_con_trkpt_ignora_le_rotte) {
    // Even a route point with a bad coordinate, or one before the track.
    const dati_input d = leggi_gpx_da_testo(
        R"(<gpx><rte><rtept lat="abc" lon="1"><cmt>WPT1</cmt></rtept><rtept lat="5" lon="5"/></rte>
           <trk><trkseg><trkpt lat="1" lon="2"/></trkseg></trk></gpx>)",
        "x.gpx");
    EXPECT_FALSE(d.track_da_rotte);
    EXPECT_EQ(valori(posizioni_di(d.track).lat), std::vector<double>{1});
    EXPECT_TRUE(d.waypoints_cmt.empty());
    EXPECT_EQ(d.tipo, tipo_input::solo_traccia);
    const dati_input vuoto = leggi_gpx_da_testo("<gpx><rte/></gpx>", "x.gpx");
    EXPECT_FALSE(vuoto.track_da_rotte);
    EXPECT_EQ(numero_punti(vuoto.track), 0u);
}

TEST(lettura_gpx, rtept_sbagliato_in_un_file_di_sole_rotte_errore) {
    try {
        leggi_gpx_da_testo("<gpx><rte>\n<rtept lat=\"1\" lon=\"2\"/>\n<rtept lat=\"1\"/>\n<rtept lat=\"x\" lon=\"2\"/></rte></gpx>",
                           "giro.gpx");
        ADD_FAILURE() << "accepted";
    } catch (const errore_conversione& e) {
        // The first bad point is the one reported.
        EXPECT_EQ(e.chiave, "err_coord_missing");
        EXPECT_EQ(e.campi, (errore_conversione::campi_errore{
                               {"file", "giro.gpx"}, {"riga", "3"}, {"elemento", "rtept"}, {"attributo", "lon"}}));
    }
}

TEST(lettura_gpx, errore_con_file_e_riga) {
    struct caso {
        const char* xml;
        const char* chiave;
        const char* riga;
    };
    const caso casi[] = {
        {"<gpx>\n<trk>\n</gpx>", "err_xml", "3"},
        {"", "err_xml", "1"},
        {"<gpx>\n<trkpt lat=\"45\"/></gpx>", "err_coord_missing", "2"},
        {"<gpx>\n\n<wpt lat=\"abc\" lon=\"1\"/></gpx>", "err_coord_invalid", "3"},
        {"<gpx><wpt lat=\"nan\" lon=\"1\"/></gpx>", "err_coord_invalid", "1"},
        {"<gpx><trkpt lat=\"1\" lon=\"1e400\"/></gpx>", "err_coord_invalid", "1"},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<gpx>\x81</gpx>", "err_xml", "2"},  // a lead byte, then '<'
    };
    for (const auto& c : casi) {
        try {
            leggi_gpx_da_testo(c.xml, "giro.gpx");
            ADD_FAILURE() << "accepted: " << c.xml;
        } catch (const errore_conversione& e) {
            EXPECT_EQ(e.chiave, c.chiave) << c.xml;
            EXPECT_NE(std::string(e.what()).find("giro.gpx"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.riga), std::string::npos) << e.what();
        }
    }
}

TEST(lettura_gpx, bomba_di_entita_rifiutata) {
    // Ten levels of ten references each: 10^10 letters if expanded.
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'k'; ++c) {
        xml += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) xml += std::string("&") + static_cast<char>(c - 1) + ";";
        xml += "\">";
    }
    xml += "]><gpx><wpt lat=\"1\" lon=\"2\"><name>&k;</name></wpt></gpx>";
    EXPECT_THROW(leggi_gpx_da_testo(xml, "bomba.gpx"), errore_conversione);
}

// Seconds taken to read `xml`.
double secondi_di_lettura(const std::string& xml) {
    const auto inizio = std::chrono::steady_clock::now();
    const dati_input d = leggi_gpx_da_testo(xml, "x.gpx");
    const std::chrono::duration<double> durata = std::chrono::steady_clock::now() - inizio;
    EXPECT_GT(numero_punti(d.track), 0u);
    return durata.count();
}

TEST(lettura_gpx, token_lungo_letto_in_tempo_lineare) {
    // The parser is handed the file in pieces and scans an unfinished token afresh with each
    // one; read in pieces of a fixed size, a single long token costs time quadratic in its
    // length (about 50 s for 64 MiB). Compared with as many bytes of ordinary points, which
    // cost more work per byte, a token of whitespace inside a tag, a comment or an attribute
    // value must not be much slower. A ratio on the same machine, not a time limit; a reading
    // over the bound is repeated once, in case the machine was busy.
#if defined(__SANITIZE_ADDRESS__) || defined(GPXNOTES_SANITIZER)
    const std::size_t dimensione = std::size_t{16} << 20;  // instrumented code reads slower
#else
    const std::size_t dimensione = std::size_t{64} << 20;
#endif
    constexpr double RAPPORTO_MASSIMO = 5.0;
    const std::string punto = "<trkpt lat=\"46.2292\" lon=\"7.5291\"><time>2024-05-01T10:00:00Z</time></trkpt>\n";
    std::string punti = "<gpx>";
    punti.reserve(dimensione + 200);
    while (punti.size() < dimensione) punti += punto;
    punti += "</gpx>";
    double tempo_punti = secondi_di_lettura(punti);

    const std::string un_punto = "<trkpt lat=\"1\" lon=\"2\"/>";
    const std::pair<const char*, std::string> forme[] = {
        {"whitespace in a tag", "<gpx><trkpt" + std::string(dimensione, ' ') + "lat=\"1\" lon=\"2\"/></gpx>"},
        {"comment", "<gpx><!--" + std::string(dimensione, 'c') + "-->" + un_punto + "</gpx>"},
        {"attribute value", "<gpx><a v=\"" + std::string(dimensione, 'v') + "\"/>" + un_punto + "</gpx>"},
    };
    for (const auto& [nome, xml] : forme) {
        double tempo = secondi_di_lettura(xml);
        if (tempo >= RAPPORTO_MASSIMO * tempo_punti) {
            tempo = std::min(tempo, secondi_di_lettura(xml));
            tempo_punti = std::min(tempo_punti, secondi_di_lettura(punti));
        }
        EXPECT_LT(tempo, RAPPORTO_MASSIMO * tempo_punti) << nome << ": " << tempo << " s against " << tempo_punti << " s";
    }
}

TEST(lettura_gpx, coordinate_date_da_una_dtd) {
    // The document's own DTD may give lat and lon by default: the value written in the tag
    // wins, the default fills in what the tag lacks, other attributes change nothing.
    const std::string dtd = "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ATTLIST trkpt a CDATA \"x\" lat CDATA \"45.5\" "
                            "b CDATA \"y\" lon CDATA \"7.25\" c CDATA \"z\">]>";
    const std::pair<const char*, std::pair<double, double>> casi[] = {
        {"<trkpt/>", {45.5, 7.25}},
        {"<trkpt lat=\"1\"/>", {1.0, 7.25}},
        {"<trkpt lon=\"2\" a=\"q\"/>", {45.5, 2.0}},
        {"<trkpt c=\"1\" lon=\"2\" b=\"3\" lat=\"4\"/>", {4.0, 2.0}},
        {"<trkpt lato=\"9\" lat=\"3\" longitudine=\"9\"/>", {3.0, 7.25}},
    };
    for (const auto& [punto, atteso] : casi) {
        const dati_input d = leggi_gpx_da_testo(dtd + "<gpx>" + punto + "</gpx>", "dtd.gpx");
        ASSERT_EQ(numero_punti(d.track), 1u) << punto;
        EXPECT_EQ(posizioni_di(d.track).lat[0], atteso.first) << punto;
        EXPECT_EQ(posizioni_di(d.track).lon[0], atteso.second) << punto;
    }
}

// Seconds the parser alone takes over `xml`, namespace-aware, with handlers that only count
// the elements: the floor of any reading.
double secondi_del_solo_parser(const std::string& xml) {
    const auto inizio = std::chrono::steady_clock::now();
    XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
    long elementi = 0;
    XML_SetUserData(p, &elementi);
    XML_SetElementHandler(
        p, [](void* d, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(d); }, [](void*, const XML_Char*) {});
    const bool buono = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(p);
    const std::chrono::duration<double> durata = std::chrono::steady_clock::now() - inizio;
    EXPECT_TRUE(buono);
    EXPECT_GT(elementi, 0);
    return durata.count();
}

TEST(lettura_gpx, attributi_di_default_costano_quanto_al_parser) {
    // A DTD that gives every point 20,000 attributes by default: the parser itself spends
    // time on each of them for every point, and the reader must add little to that. Looking
    // through all of them for lat and lon, which the tag gives first, took three times the
    // parser's time; a ratio on the same machine, repeated once if over the bound.
    constexpr double RAPPORTO_MASSIMO = 1.8;
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ATTLIST trkpt";
    for (int i = 0; i < 20000; ++i) xml += " a" + std::to_string(i) + " CDATA \"v\"";
    xml += ">]><gpx><trk><trkseg>";
    for (int i = 0; i < 2000; ++i) xml += "<trkpt lat=\"45." + std::to_string(i) + "\" lon=\"7\"/>\n";
    xml += "</trkseg></trk></gpx>";
    double tempo = secondi_di_lettura(xml), tempo_parser = secondi_del_solo_parser(xml);
    if (tempo >= RAPPORTO_MASSIMO * tempo_parser) {
        tempo = std::min(tempo, secondi_di_lettura(xml));
        tempo_parser = std::min(tempo_parser, secondi_del_solo_parser(xml));
    }
    EXPECT_LT(tempo, RAPPORTO_MASSIMO * tempo_parser) << tempo << " s against " << tempo_parser << " s";
}

TEST(lettura_gpx, file_illeggibile) {
    try {
        carica_file_gpx("/nonexistent/dir/day1.gpx");
        ADD_FAILURE();
    } catch (const errore_conversione& e) {
        EXPECT_EQ(e.chiave, "err_read");
    }
}

}  // namespace
