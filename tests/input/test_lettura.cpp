// Reading GPX files and companion .wpt files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <string>
#include <vector>

#if __has_include(<iconv.h>)
#include <iconv.h>
#endif

#include "input/gpx.h"
#include "input/wpt.h"

using namespace gpxnotes;

namespace fs = std::filesystem;

namespace {

// The track's latitudes or longitudes, for comparing them whole.
std::vector<double> valori(std::span<const double> v) { return {v.begin(), v.end()}; }

TEST(ParseCoord, HemisphereLettersAndNoise) {
    const std::pair<std::string, std::optional<double>> casi[] = {
        {"45.123N", 45.123},  {"9.5W", -9.5},     {"9.5O", -9.5},   {"9.5w", -9.5},
        {"9.5E", 9.5},        {"45.5S", -45.5},   {"-45.5S", 45.5}, {"45.5\xC2\xB0N", 45.5},
        {"N45.5", 45.5},      {"4\xC2\xB0" "30'N", 430.0},          {"  7.25  ", 7.25},
        {".5", 0.5},          {"5.", 5.0},        {"-3", -3.0},     {"12.3.4", std::nullopt},
        {"4-5", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt}, {"N", std::nullopt},
        {"", std::nullopt},   {"abc", std::nullopt}, {"1e5", 15.0},
        {"0." + std::string(400, '0') + "1N", 0.0}, {"1" + std::string(400, '0'), std::nullopt}, {"45NN", 45.0}, {"45NS", -45.0},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(parse_coord(testo), atteso) << testo;
}

TEST(CoordinataGpx, OnlyPlainDecimalNumbers) {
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

TEST(CoordinataGpx, OverflowIsRefusedWhateverTheZeroCount) {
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

TEST(CaricaGpx, TrackWaypointsAndChildTexts) {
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

TEST(CaricaGpx, EachPointKeepsItsOwnTexts) {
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

TEST(CaricaGpx, NamespaceComesFromTheRoot) {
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

TEST(CaricaGpx, InputTypes) {
    const std::pair<const char*, const char*> casi[] = {
        {R"(<gpx><trkpt lat="1" lon="2"/><wpt lat="1" lon="2"/></gpx>)", "congiunto_wpt_trk"},
        {R"(<gpx><trkpt lat="1" lon="2"><cmt>WPT</cmt></trkpt></gpx>)", "trk_con_cmt_wpt"},
        {R"(<gpx><wpt lat="1" lon="2"/></gpx>)", "solo_waypoints"},
        {R"(<gpx><trkpt lat="1" lon="2"><cmt>123</cmt></trkpt></gpx>)", "solo_traccia"},
        {R"(<gpx/>)", "solo_traccia"},
    };
    for (const auto& [xml, tipo] : casi) EXPECT_EQ(testo_tipo_input(leggi_gpx_da_testo(xml, "x.gpx").tipo), tipo) << xml;
}

TEST(CaricaGpx, CommentWaypoints) {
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

TEST(CaricaGpx, RoutePointsAreTheTrackOfAFileWithoutTrackPoints) {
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

TEST(CaricaGpx, AFileWithTrackPointsIgnoresItsRoutes) {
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

TEST(CaricaGpx, ABadRoutePointOfARouteOnlyFileIsAnError) {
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

TEST(CaricaGpx, SingleByteEncodingsAreDecoded) {
    // "Caffè" and the euro sign in windows-1252, "Žiar" in windows-1250, "€" in ISO-8859-15.
    const std::pair<std::string, std::string> casi[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>Caff\xE8 \x80</name></wpt></gpx>",
         "Caff\xC3\xA8 \xE2\x82\xAC"},
        {"<?xml version=\"1.0\" encoding=\"windows-1250\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>\x8Eiar</name></wpt></gpx>",
         "\xC5\xBDiar"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>\xA4</name></wpt></gpx>",
         "\xE2\x82\xAC"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>\xE8</name></wpt></gpx>",
         "\xC3\xA8"},
        // Converters that hold a letter back waiting for a combining mark: ơ, then a and a
        // combining acute in windows-1258 (not composed into á), shin in windows-1255.
        {"<?xml version=\"1.0\" encoding=\"windows-1258\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>\xF5 a\xEC</name></wpt></gpx>",
         "\xC6\xA1 a\xCC\x81"},
        {"<?xml version=\"1.0\" encoding=\"windows-1255\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>\xF9</name></wpt></gpx>",
         "\xD7\xA9"},
    };
    for (const auto& [xml, nome] : casi) {
        const dati_input d = leggi_gpx_da_testo(xml, "x.gpx");
        ASSERT_EQ(d.waypoints_wpt.size(), 1u);
        EXPECT_EQ(d.waypoints_wpt[0].name, nome);
    }
}

TEST(CaricaGpx, BadInputNamesTheFileAndThePlace) {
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

std::string gpx_con_nome(std::string_view codifica, std::string_view nome) {
    return "<?xml version=\"1.0\" encoding=\"" + std::string(codifica) + "\"?>\n<gpx><wpt lat=\"1\" lon=\"2\"><name>" +
           std::string(nome) + "</name></wpt></gpx>";
}

TEST(CaricaGpx, MultiByteEncodingsAreDecoded) {
    // Bytes from the published code tables.
    struct caso {
        const char* codifica;
        const char* byte;
        const char* nome;
    };
    const caso casi[] = {
        // 日本, half-width katakana a, a backslash (not a yen sign), circled one (NEC row 13)
        {"Shift_JIS", "\x93\xFA\x96\x7B\xB1\x5C\x87\x40", "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1\\\xE2\x91\xA0"},
        // 日本, half-width katakana a (after 0x8E), 丂 from JIS X 0212 (after 0x8F)
        {"EUC-JP", "\xC6\xFC\xCB\xDC\x8E\xB1\x8F\xB0\xA1", "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1\xE4\xB8\x82"},
        {"GBK", "\xB1\xB1\xBE\xA9\x80", "\xE5\x8C\x97\xE4\xBA\xAC\xE2\x82\xAC"},            // 北京€
        {"GB2312", "\xB1\xB1\xBE\xA9", "\xE5\x8C\x97\xE4\xBA\xAC"},                         // 北京
        {"Big5", "\xBB\x4F\xA5\x5F", "\xE8\x87\xBA\xE5\x8C\x97"},                           // 臺北
        {"Big5-HKSCS", "\xA5\x5F\x87\x40", "\xE5\x8C\x97\xE4\x8F\xB0"},                     // 北䏰
        {"EUC-KR", "\xBC\xAD\xBF\xEF", "\xEC\x84\x9C\xEC\x9A\xB8"},                         // 서울
        {"EUC-KR", "\x8C\x63", "\xEB\x98\xA0"},                                             // 똠, Unified Hangul Code
    };
    for (const caso& c : casi) {
        const dati_input d = leggi_gpx_da_testo(gpx_con_nome(c.codifica, c.byte), "x.gpx");
        ASSERT_EQ(d.waypoints_wpt.size(), 1u);
        EXPECT_EQ(d.waypoints_wpt[0].name, c.nome) << c.codifica;
    }
}

#if __has_include(<iconv.h>)

// What the system's table makes of a run of bytes: one code point, or 0 when the run is
// not exactly one character (-1 when it is incomplete).
long decodifica_iconv(iconv_t cd, const std::string& byte) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(byte.data());
    std::size_t in_resto = byte.size();
    unsigned char uscita[16];
    char* out = reinterpret_cast<char*>(uscita);
    std::size_t out_resto = sizeof uscita;
    if (iconv(cd, &in, &in_resto, &out, &out_resto) == static_cast<std::size_t>(-1)) return errno == EINVAL ? -1 : 0;
    iconv(cd, nullptr, nullptr, &out, &out_resto);
    if (sizeof uscita - out_resto != 4) return 0;
    return uscita[0] | (uscita[1] << 8) | (uscita[2] << 16) | (static_cast<long>(uscita[3]) << 24);
}

std::string utf8_di(long cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

TEST(CaricaGpx, EveryCharacterOfTheMultiByteEncodings) {
    // Every sequence of one, two or (after EUC-JP's 0x8F) three bytes that the system's table
    // decodes to one character the parser can take, all in one name, read as the table
    // reads each on its own: this checks which bytes lead and how long their sequences are.
    const std::pair<const char*, const char*> codifiche[] = {{"Shift_JIS", "CP932"}, {"EUC-JP", "EUC-JP"},
                                                             {"GBK", "GBK"},         {"Big5", "BIG5"},
                                                             {"Big5-HKSCS", "BIG5-HKSCS"}, {"EUC-KR", "CP949"}};
    for (const auto& [codifica, tabella] : codifiche) {
        const iconv_t cd = iconv_open("UTF-32LE", tabella);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << tabella;
        std::string byte = "[", atteso = "[";
        std::size_t caratteri = 0;
        const auto prova = [&](const std::string& seq) {
            const long cp = decodifica_iconv(cd, seq);
            if (cp < 0x80 || cp > 0xFFFD || (cp >= 0xD800 && cp <= 0xDFFF)) return cp == -1;
            byte += seq;
            atteso += utf8_di(cp);
            ++caratteri;
            return false;
        };
        for (int b = 0x80; b < 0x100; ++b) {
            const std::string primo(1, static_cast<char>(b));
            if (!prova(primo)) continue;
            for (int c = 0x21; c < 0x100; ++c) {
                if (!prova(primo + static_cast<char>(c))) continue;
                for (int e = 0x21; e < 0x100; ++e) prova(primo + static_cast<char>(c) + static_cast<char>(e));
            }
        }
        iconv_close(cd);
        EXPECT_GT(caratteri, 7000u) << codifica;
        const dati_input d = leggi_gpx_da_testo(gpx_con_nome(codifica, byte + "]"), "x.gpx");
        ASSERT_EQ(d.waypoints_wpt.size(), 1u);
        EXPECT_TRUE(d.waypoints_wpt[0].name == atteso + "]") << codifica;
    }
}

#endif

TEST(CaricaGpx, SequencesAcrossTheReadersPieces) {
    // Long texts of one-, two- and three-byte sequences: whatever the size of the pieces the
    // reader takes, many sequences are cut between two of them.
    const std::pair<const char*, std::pair<const char*, const char*>> casi[] = {
        {"Shift_JIS", {"\xB1\x93\xFA", "\xEF\xBD\xB1\xE6\x97\xA5"}},                              // ｱ日
        {"EUC-JP", {"\x8F\xB0\xA1\x8E\xB1\xC6\xFC", "\xE4\xB8\x82\xEF\xBD\xB1\xE6\x97\xA5"}},       // 丂ｱ日
        {"utf8", {"a\xF0\x9F\x9A\xA9\xC3\xA8", "a\xF0\x9F\x9A\xA9\xC3\xA8"}},                      // a🚩è
    };
    for (const auto& [codifica, testi] : casi) {
        std::string byte, atteso;
        for (int i = 0; i < 400000; ++i) {
            byte += testi.first;
            atteso += testi.second;
        }
        const dati_input d = leggi_gpx_da_testo(gpx_con_nome(codifica, byte), "x.gpx");
        ASSERT_EQ(d.waypoints_wpt.size(), 1u);
        EXPECT_TRUE(d.waypoints_wpt[0].name == atteso) << codifica;
    }
}

TEST(CaricaGpx, EncodingsThatCannotBeReadAreNamed) {
    struct caso {
        std::string xml;
        const char* chiave;
        const char* codifica;
        const char* byte;
    };
    // UTF-16 little endian with a byte-order mark, declaring `codifica`.
    const auto utf16le = [](std::string_view codifica) {
        const std::string ascii = "<?xml version=\"1.0\" encoding=\"" + std::string(codifica) + "\"?><gpx/>";
        std::string xml = "\xFF\xFE";
        for (char c : ascii) {
            xml += c;
            xml += '\0';
        }
        return xml;
    };
    const caso casi[] = {
        {gpx_con_nome("GB18030", "x"), "err_encoding", "GB18030", nullptr},  // lengths not fixed by the first byte
        {gpx_con_nome("gb_18030", "x"), "err_encoding", "gb_18030", nullptr},
        {gpx_con_nome("UTF-32", "x"), "err_encoding", "UTF-32", nullptr},
        {gpx_con_nome("ISO-2022-JP", "x"), "err_encoding", "ISO-2022-JP", nullptr},  // shifts between states
        {gpx_con_nome("UTF-7", "x"), "err_encoding", "UTF-7", nullptr},
        {gpx_con_nome("IBM037", "x"), "err_encoding", "IBM037", nullptr},  // EBCDIC: '<' is not 0x3C
        {gpx_con_nome("x-nessuna", "x"), "err_encoding", "x-nessuna", nullptr},
        {gpx_con_nome("utf16", "x"), "err_encoding", "utf16", nullptr},  // the bytes are not UTF-16
        {utf16le("utf8"), "err_encoding", "utf8", nullptr},               // the bytes are not UTF-8
        {utf16le("UTF16BE"), "err_encoding", "UTF16BE", nullptr},         // nor big endian
        // Valid Big5-HKSCS, but beyond U+FFFF, and two characters (E with circumflex and macron).
        {gpx_con_nome("Big5-HKSCS", "\xA5\x5F\x87\x45"), "err_encoding_char", "Big5-HKSCS", "87 45"},
        {gpx_con_nome("big5hkscs", "\x88\x62"), "err_encoding_char", "big5hkscs", "88 62"},
    };
    for (const caso& c : casi) {
        try {
            leggi_gpx_da_testo(c.xml, "giro.gpx");
            ADD_FAILURE() << "accepted: " << c.codifica;
        } catch (const errore_conversione& e) {
            EXPECT_EQ(e.chiave, c.chiave) << c.codifica;
            errore_conversione::campi_errore campi = {{"file", "giro.gpx"}, {"codifica", c.codifica}};
            if (c.byte) campi.emplace_back("byte", c.byte);
            EXPECT_EQ(e.campi, campi) << c.codifica;
        }
    }
}

TEST(CaricaGpx, BrokenSequencesAreXmlErrors) {
    const std::pair<std::string, const char*> casi[] = {
        {gpx_con_nome("Shift_JIS", "\x81\x7F"), "2"},   // a byte that cannot follow a lead byte
        {gpx_con_nome("Shift_JIS", "\xA0"), "2"},       // no character
        {gpx_con_nome("EUC-JP", "\x8F\xB0"), "2"},      // three bytes begun, '<' comes second
        {gpx_con_nome("GBK", "\xFF"), "2"},
        {gpx_con_nome("Big5", "\xA5\x3C"), "2"},
        {gpx_con_nome("EUC-KR", "\xC9\xA1"), "2"},
        {"<?xml version=\"1.0\" encoding=\"SJIS\"?>\n<gpx>\x93", "2"},  // the file ends inside a sequence
    };
    for (const auto& [xml, riga] : casi) {
        try {
            leggi_gpx_da_testo(xml, "giro.gpx");
            ADD_FAILURE() << "accepted: " << xml;
        } catch (const errore_conversione& e) {
            EXPECT_EQ(e.chiave, "err_xml") << xml;
            EXPECT_NE(std::string(e.what()).find("riga=" + std::string(riga)), std::string::npos) << e.what();
        }
    }
}

TEST(CaricaGpx, EntityExpansionBombIsRefused) {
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

TEST(CaricaGpx, OneLongTokenReadsInTimeLinearInItsLength) {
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

TEST(CaricaGpx, UnreadableFile) {
    try {
        carica_file_gpx("/nonexistent/dir/day1.gpx");
        ADD_FAILURE();
    } catch (const errore_conversione& e) {
        EXPECT_EQ(e.chiave, "err_read");
    }
}

TEST(LeggiWpt, WaypointLinesOnly) {
    const std::string testo =
        "\xEF\xBB\xBFW  uno A 45.1N 9.1E 27-MAR-62 00:00:00 -9999\r\n"
        "w Waypoint,4,0,0\r"
        "W\tdue A 1N 1E\n"
        "  W WPT07 A 46.5\xC2\xB0N 7.5O extra fields\n"
        "W corto A 45N\n"
        "W rotto A 12.3.4N 9E\n"
        "W 12 A 10S 20W\n"
        "W b\xFFrutto A 1 2";
    const std::vector<waypoint> w = leggi_wpt_da_testo(testo);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].name, "uno");  // the byte-order mark does not hide the first line
    EXPECT_EQ(w[0].lat, 45.1);
    EXPECT_EQ(w[0].num, std::nullopt);
    EXPECT_EQ(w[1].name, "WPT07");
    EXPECT_EQ(w[1].num, "7");
    EXPECT_EQ(w[1].lat, 46.5);
    EXPECT_EQ(w[1].lon, -7.5);
    EXPECT_EQ(w[2].num, "12");
    EXPECT_EQ(w[2].lat, -10.0);
    EXPECT_EQ(w[3].name, "brutto");  // an invalid byte is dropped
}

class CartellaTemporanea : public ::testing::Test {
protected:
    void SetUp() override {
        cartella = fs::temp_directory_path() /
                   ("gpxnotes-lettura-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(cartella);
        fs::create_directories(cartella);
    }
    void TearDown() override { fs::remove_all(cartella); }
    void crea(const std::string& nome, const std::string& contenuto = "") {
        std::ofstream(cartella / nome, std::ios::binary) << contenuto;
    }
    std::string percorso(const std::string& nome) const { return (cartella / nome).string(); }
    fs::path cartella;
};

TEST_F(CartellaTemporanea, CompanionSearch) {
    crea("giro.gpx");
    EXPECT_EQ(cerca_file_wpt_nella_cartella(percorso("giro.gpx")), std::nullopt);
    crea("altro.WPT");
    EXPECT_EQ(cerca_file_wpt_nella_cartella(percorso("giro.gpx")), percorso("altro.WPT"));  // the only one
    crea("GIRO.wpt");
    EXPECT_EQ(cerca_file_wpt_nella_cartella(percorso("giro.gpx")), percorso("GIRO.wpt"));   // named like the GPX
}

TEST_F(CartellaTemporanea, CompanionNamesCompareInUnicodeLowerCase) {
    struct caso {
        const char* gpx;
        std::vector<std::string> wpt;
        const char* atteso;
    };
    const caso casi[] = {
        {"\xE1\xBA\xA2nh.gpx", {"anh.wpt", "\xE1\xBA\xA3nh.wpt", "altro.wpt"}, "\xE1\xBA\xA3nh.wpt"},  // Ảnh, ảnh
        // ΟΔΟΣ ends in a final sigma in lower case: οδος, never οδοσ.
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.gpx",
         {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83.wpt", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82.wpt", "altro.wpt"},
         "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82.wpt"},
        {"\xE2\x84\xAA" "2.gpx", {"k3.wpt", "k2.wpt", "altro.wpt"}, "k2.wpt"},  // the Kelvin sign and its k twin
        {"K2.gpx", {"\xE2\x84\xAA" "3.wpt", "\xE2\x84\xAA" "2.WPT", "altro.wpt"}, "\xE2\x84\xAA" "2.WPT"},
        {"\xD4\xB1\xD5\x90\xD4\xB1\xD5\x90\xD4\xB1\xD5\x8F.gpx",  // ԱՐԱՐԱՏ, արարատ
         {"altro.wpt", "\xD5\xA1\xD6\x80\xD5\xA1\xD6\x80\xD5\xA1\xD5\xBF.wpt", "zeta.wpt"},
         "\xD5\xA1\xD6\x80\xD5\xA1\xD6\x80\xD5\xA1\xD5\xBF.wpt"},
        {"\xC3\x9C" "ber.gpx", {"UBER.wpt", "\xC3\xBC" "BER.wpt", "altro.wpt"}, "\xC3\xBC" "BER.wpt"},
        // Names that are not well-formed UTF-8 keep their bad bytes: \xFE is not \xFF.
        {"giro\xFF.gpx", {"GIRO\xFE.wpt", "GIRO\xFF.wpt", "altro.wpt"}, "GIRO\xFF.wpt"},
        // A full-width .ＷＰＴ is no .wpt ending: the one real candidate is taken.
        {"giro.gpx", {"giro.\xEF\xBC\xB7\xEF\xBC\xB0\xEF\xBC\xB4", "altro.wpt"}, "altro.wpt"},
    };
    for (const caso& c : casi) {
        fs::remove_all(cartella);
        fs::create_directories(cartella);
        crea(c.gpx);
        for (const std::string& w : c.wpt) crea(w);
        EXPECT_EQ(cerca_file_wpt_nella_cartella(percorso(c.gpx)), percorso(c.atteso)) << c.gpx;
    }
}

TEST_F(CartellaTemporanea, CompanionSearchWithoutAMatchTakesTheFirstListed) {
    crea("giro.gpx");
    crea("a.wpt");
    crea("b.wpt");
    std::string primo;
    for (const auto& e : fs::directory_iterator(cartella))
        if (e.path().extension() == ".wpt") {
            primo = e.path().string();
            break;
        }
    EXPECT_EQ(cerca_file_wpt_nella_cartella(percorso("giro.gpx")), primo);
}

#ifndef _WIN32
// Runs `lavoro` on another thread; should it still be waiting on the FIFO after a generous
// while, opening the FIFO's other end lets it go on, and the test fails instead of hanging.
template <typename Lavoro>
void senza_attese(const fs::path& fifo, Lavoro lavoro) {
    auto esito = std::async(std::launch::async, lavoro);
    if (esito.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "waited on " << fifo;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    esito.get();
}
#endif

TEST_F(CartellaTemporanea, CompanionSearchTakesOnlyRegularFiles) {
    crea("giro.gpx");
    fs::create_directory(cartella / "cartella.wpt");
    fs::create_symlink(cartella / "manca", cartella / "rotto.wpt");
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((cartella / "fifo.wpt").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", cartella / "zero.wpt");
#endif
    senza_attese(cartella / "fifo.wpt",
                 [&] { EXPECT_EQ(cerca_file_wpt_nella_cartella(percorso("giro.gpx")), std::nullopt); });
    // A link to a regular file counts, wherever the file is.
    fs::create_directory(cartella / "altrove");
    crea("altrove/punti.txt", "W uno A 1N 2E\n");
    fs::create_symlink(cartella / "altrove" / "punti.txt", cartella / "collegato.wpt");
    const auto trovato = cerca_file_wpt_nella_cartella(percorso("giro.gpx"));
    EXPECT_EQ(trovato, percorso("collegato.wpt"));
    if (trovato) {
        EXPECT_EQ(carica_file_wpt(*trovato).size(), 1u);
    }
}

TEST_F(CartellaTemporanea, CompanionPathThatIsNotARegularFileIsAnErrorAtOnce) {
    fs::create_directory(cartella / "x.wpt");
    std::vector<std::string> file = {percorso("x.wpt"), percorso("manca.wpt")};
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((cartella / "fifo.wpt").c_str(), 0600), 0);
    file.push_back(percorso("fifo.wpt"));
    file.push_back("/dev/zero");
#endif
    for (const std::string& f : file) {
        senza_attese(cartella / "fifo.wpt", [&] {
            try {
                carica_file_wpt(f);
                ADD_FAILURE() << f;
            } catch (const errore_conversione& e) {
                EXPECT_EQ(e.chiave, "err_wpt_read") << f;
                EXPECT_NE(std::string(e.what()).find(f), std::string::npos) << e.what();
            }
        });
    }
}

TEST_F(CartellaTemporanea, CompanionLargerThanTheLimitIsRefused) {
    crea("grande.wpt", "W uno A 1N 2E\n");
    fs::resize_file(cartella / "grande.wpt", DIMENSIONE_MASSIMA_WPT + 1);  // sparse: no disk used
    try {
        carica_file_wpt(percorso("grande.wpt"));
        ADD_FAILURE();
    } catch (const errore_conversione& e) {
        EXPECT_EQ(e.chiave, "err_wpt_too_large");
        EXPECT_EQ(e.campi, (errore_conversione::campi_errore{{"file", percorso("grande.wpt")}, {"limite", "256"}}));
    }
}

TEST_F(CartellaTemporanea, FolderThatCannotBeListedIsAnError) {
    try {
        cerca_file_wpt_nella_cartella(percorso("manca/giro.gpx"));
        ADD_FAILURE();
    } catch (const errore_conversione& e) {
        EXPECT_EQ(e.chiave, "err_folder");
    }
}

}  // namespace
