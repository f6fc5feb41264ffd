// A document read in pieces side by side gives what one pass gives, or is read in one pass:
// on real files, and on documents made to meet the cuts in every awkward place.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "aiuti.h"
#include "fuzz/descrivi_dati.h"
#include "input/gpx.h"

using namespace gpxnotes;

namespace fs = std::filesystem;

namespace {

std::string punto(int i, const std::string& dentro = "") {
    const std::string lat = "45." + std::to_string(100000 + i), lon = "7." + std::to_string(200000 + i);
    if (dentro.empty()) return "<trkpt lat=\"" + lat + "\" lon=\"" + lon + "\"/>\n";
    return "<trkpt lat=\"" + lat + "\" lon=\"" + lon + "\">" + dentro + "</trkpt>\n";
}

// A document of `n` points in segments and tracks, with texts; `dentro(i)` is what point i
// holds, `tra(i)` what comes before it.
template <typename F, typename G>
std::string documento(int n, F&& dentro, G&& tra, const std::string& radice = "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">") {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + radice + "\n<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>\n";
    s += "<trk><name>uno</name><trkseg>\n";
    for (int i = 0; i < n; ++i) {
        s += tra(i);
        s += punto(i, dentro(i));
    }
    s += "</trkseg></trk>\n<wpt lat=\"3\" lon=\"4\"><name>B</name></wpt>\n</gpx>\n";
    return s;
}

std::string niente(int) { return ""; }

struct caso_pezzi {
    const char* nome;
    std::string xml;
    bool a_pezzi;  // must be read in pieces (not fall back to one pass)
};

void PrintTo(const caso_pezzi& c, std::ostream* os) { *os << c.nome; }

class pezzi : public ::testing::TestWithParam<caso_pezzi> {};

TEST_P(pezzi, danno_quel_che_da_una_passata) {
    const caso_pezzi& c = GetParam();
    const std::string uno = descrivi_dati(leggi_gpx_da_testo(c.xml, "x.gpx"));
    // Pieces from a few points to many points long, on 4 threads; a document shorter than two
    // pieces is read in one pass.
    for (const std::size_t byte : {std::size_t{150}, std::size_t{1000}, std::size_t{9000}}) {
        const std::optional<dati_input> d = leggi_gpx_a_pezzi(c.xml, "x.gpx", byte, 4);
        if (c.a_pezzi && c.xml.size() >= 2 * byte) {
            ASSERT_TRUE(d) << byte;
        }
        if (d) {
            EXPECT_EQ(descrivi_dati(*d), uno) << byte;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    documenti, pezzi,
    ::testing::Values(
        caso_pezzi{"semplice", documento(400, niente, niente), true},
        caso_pezzi{"testi", documento(400, [](int i) { return "<time>2024-05-01T10:00:" + std::to_string(i % 60) + "Z</time>" + (i % 7 ? "" : "<cmt> wpt" + std::to_string(i) + " </cmt>"); }, niente), true},
        caso_pezzi{"segmenti_e_tracce", documento(400, niente, [](int i) {
                       return i % 37 == 0 && i ? std::string(i % 2 ? "</trkseg><trkseg>\n" : "</trkseg></trk><trk><trkseg>\n") : std::string();
                   }), true},
        caso_pezzi{"prefissi", "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:trk><g:trkseg>" + [] {
                       std::string s;
                       for (int i = 0; i < 300; ++i) s += "<g:trkpt lat=\"1." + std::to_string(i) + "\" lon=\"2\"><g:cmt>wpt" + std::to_string(i) + "</g:cmt></g:trkpt>";
                       return s;
                   }() + "</g:trkseg></g:trk></g:gpx>", true},
        caso_pezzi{"senza_namespace", documento(300, niente, niente, "<gpx>"), true},
        caso_pezzi{"rotte", "<gpx><rte>" + [] {
                       std::string s;
                       for (int i = 0; i < 300; ++i) s += "<rtept lat=\"1." + std::to_string(i) + "\" lon=\"2\"/>" + (i % 50 == 49 ? "</rte><rte>" : "");
                       return s;
                   }() + "</rte></gpx>", true},
        // A cut may fall in a comment, a CDATA section or a PI holding a point's tag: then
        // one pass, or the same result.
        caso_pezzi{"commenti", documento(400, niente, [](int i) { return i % 9 ? std::string() : "<!-- " + punto(i) + punto(i + 1) + " -->\n"; }), false},
        caso_pezzi{"cdata", documento(400, [](int i) { return i % 11 ? std::string() : "<cmt><![CDATA[" + punto(i) + "]]></cmt>"; }, niente), false},
        caso_pezzi{"istruzioni", documento(400, niente, [](int i) { return i % 13 ? std::string() : "<?prova " + punto(i) + "?>\n"; }), false},
        // Points nested in points, and a point's tag in another namespace: not what the
        // cuts assume.
        caso_pezzi{"annidati", documento(400, [](int i) { return i % 17 ? std::string() : "<extensions>" + punto(i) + "</extensions>"; }, niente), false},
        // A segment in another namespace: its points are not the file's, in any piece.
        caso_pezzi{"segmento_in_altro_namespace", documento(400, niente, [](int i) {
                       return i % 41 == 0 && i ? std::string(i % 82 ? "</trkseg><trkseg xmlns=\"urn:x\">\n" : "</trkseg><trkseg>\n")
                                               : std::string();
                   }), false},
        caso_pezzi{"altro_namespace", documento(400, niente, [](int i) { return i % 5 ? std::string() : "<x:trkpt xmlns:x=\"urn:x\" lat=\"9\" lon=\"9\"/>"; }), false},
        caso_pezzi{"doctype", documento(300, [](int i) { return i % 3 ? std::string() : "<cmt>&e;</cmt>"; }, niente,
                                        "<!DOCTYPE gpx [<!ENTITY e \"wpt1\">]><gpx>"), false},
        caso_pezzi{"latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + documento(300, [](int i) { return i % 3 ? std::string() : "<cmt>caf\xe9</cmt>"; }, niente).substr(39), true}),
    [](const auto& info) { return std::string(info.param.nome); });

// A document that one pass refuses is refused read in pieces too, and then read in one pass,
// which gives the error its line and column.
TEST(pezzi_guasti, un_errore_ovunque_torna_alla_passata_unica) {
    const std::string buono = documento(400, niente, niente);
    for (const std::string& guasto : {buono.substr(0, buono.size() - 20),
                                      documento(400, [](int i) { return i == 333 ? std::string("<cmt>a</cmx>") : std::string(); }, niente),
                                      documento(400, niente, [](int i) { return i == 250 ? std::string("<trkpt lat=\"x\" lon=\"1\"/>") : std::string(); })}) {
        EXPECT_FALSE(leggi_gpx_a_pezzi(guasto, "x.gpx", 1000, 4));
        EXPECT_THROW(leggi_gpx_da_testo(guasto, "x.gpx"), errore_conversione);
    }
}

// The real files, each cut as finely as it may be: whatever way each is read, the same.
TEST(pezzi_corpus, i_file_veri_danno_lo_stesso) {
    std::vector<fs::path> file;
    for (const fs::path& cartella : {fs::path(GPXNOTES_DATI) / "corpus", fs::path(GPXNOTES_CORPUS_CONDIVISO)})
        if (fs::is_directory(cartella))
            for (const auto& e : fs::directory_iterator(cartella))
                if (e.path().extension() == ".gpx") file.push_back(e.path());
    ASSERT_FALSE(file.empty());
    std::size_t a_pezzi = 0;
    for (const fs::path& f : file) {
        const std::string xml = leggi(f);
        std::optional<std::string> uno;
        try {
            uno = descrivi_dati(leggi_gpx_da_testo(xml, f.string()));
        } catch (const errore_conversione&) {
        }
        const std::optional<dati_input> d = leggi_gpx_a_pezzi(xml, f.string(), 200, 4);
        if (!uno) {
            EXPECT_FALSE(d) << f;
            continue;
        }
        if (!d) continue;
        ++a_pezzi;
        EXPECT_EQ(descrivi_dati(*d), *uno) << f;
    }
    EXPECT_GT(a_pezzi, file.size() / 3) << "too few files read in pieces for the test to say much";
}

}  // namespace
