// The preview of every real-world sample that converts with notes: well-formed, finite
// numbers only, no label over another or off the picture, one line for each segment of the
// file, and rendered by rsvg-convert without a word of complaint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "conversione/conversione.h"
#include "aiuti.h"
#include "lettura_svg.h"

using namespace gpxnotes;
using namespace lettura_svg_prova;

namespace fs = std::filesystem;

namespace {

// The segments of a GPX file with points, counted straight from its XML: a trkseg or trk
// opened before a trkpt begins one (the first trkpt begins one in any case); in a file
// without trkpt, the same for rte and rtept.
struct conto_segmenti {
    bool aperto_trk = false, aperto_rte = false;
    std::size_t trk = 0, rte = 0, punti_trk = 0, punti_rte = 0;

    static void XMLCALL apri(void* dati, const XML_Char* nome, const XML_Char**) {
        auto& c = *static_cast<conto_segmenti*>(dati);
        std::string_view n = nome;
        if (const std::size_t spazio = n.rfind(' '); spazio != std::string_view::npos) n.remove_prefix(spazio + 1);
        if (n == "trkseg" || n == "trk") c.aperto_trk = true;
        if (n == "rte") c.aperto_rte = true;
        if (n == "trkpt") {
            if (c.aperto_trk || c.punti_trk == 0) ++c.trk;
            c.aperto_trk = false;
            ++c.punti_trk;
        }
        if (n == "rtept") {
            if (c.aperto_rte || c.punti_rte == 0) ++c.rte;
            c.aperto_rte = false;
            ++c.punti_rte;
        }
    }
    static void XMLCALL chiudi(void*, const XML_Char*) {}
};

std::optional<std::size_t> segmenti_del_file(const std::string& xml) {
    conto_segmenti c;
    XML_Parser p = XML_ParserCreateNS(nullptr, ' ');
    XML_SetUserData(p, &c);
    XML_SetElementHandler(p, conto_segmenti::apri, conto_segmenti::chiudi);
    const bool buono = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(p);
    if (!buono) return std::nullopt;
    return c.punti_trk > 0 ? c.trk : c.rte;
}

// The rules of the labels and the legend, against what the picture holds; the faults, empty
// when none. Every label has its halo under it (the same text at the same place, white, the
// group's stroke white) and no box; a name that is the note's number is not written twice; a
// label with a leader line stands a line or more away from the mark the line starts at, on
// that mark's edge, and the line ends on the label; the legend lists what is drawn, in its
// order, and no wrapped row holds a single entry.
std::vector<std::string> difetti_delle_regole(const svg_letto& l) {
    std::vector<std::string> difetti;
    if (l.conta("g#etichette/rect") != 0) difetti.push_back("a label on a box");
    const auto tratto = l.attributi_etichette.find("stroke");
    const auto spessore = l.attributi_etichette.find("stroke-width");
    if (tratto == l.attributi_etichette.end() || tratto->second != "#ffffff" || spessore == l.attributi_etichette.end() ||
        std::atof(spessore->second.c_str()) < 2.0)
        difetti.push_back("the labels' group strokes no white halo");
    const auto doppio = [](const std::string& testo) {
        const std::size_t spazio = testo.find(' ');
        return spazio != std::string::npos && testo.substr(0, spazio) == testo.substr(spazio + 1);
    };
    std::vector<punto> segni = l.centri_note;
    for (const std::vector<punto>& f : l.frecce)
        if (f.size() == 3) segni.push_back(f[1]);
    for (const etichetta_letta& e : l.etichette) {
        const scritta& t = e.testo;
        if (!e.alone || e.alone->testo != t.testo || e.alone->x != t.x || e.alone->y != t.y || e.riempimento_alone != "#ffffff")
            difetti.push_back("no halo under " + t.testo);
        if (doppio(t.testo)) difetti.push_back("the number twice: " + t.testo);
        // The box the program takes the text to cover, on the vertical: exact, from the size.
        const double alto = t.y - 0.95 * t.corpo - 1.5, basso = t.y + 0.3 * t.corpo + 1.5;
        if (!e.guida) {
            // Beside a mark: one within 6 pixels above or below the box, and across from the
            // text, however wide a face draws it (no more than 1.25 of the size a character).
            const double caratteri = static_cast<double>(
                std::count_if(t.testo.begin(), t.testo.end(), [](char c) { return (c & 0xC0) != 0x80; }));
            const bool accanto = std::any_of(segni.begin(), segni.end(), [&](const punto& m) {
                return std::max(alto - m.y, m.y - basso) <= 6.2 && m.x >= t.x - 10.0 &&
                       m.x <= t.x + 1.25 * t.corpo * caratteri + 10.0;
            });
            if (!accanto) difetti.push_back("a label away from its mark without a leader line: " + t.testo);
            continue;
        }
        const punto da = (*e.guida)[0], a = (*e.guida)[1];
        // The marks whose edge it starts on (a tenth of a pixel, as written); marks may crowd.
        bool sul_bordo = false, lontano = false;
        for (const punto& segno : segni) {
            if (std::abs(std::hypot(segno.x - da.x, segno.y - da.y) - 4.0) > 0.15) continue;
            sul_bordo = true;
            lontano = lontano || std::max(alto - segno.y, segno.y - basso) >= 8.0;  // beside: 6 at most
        }
        if (!sul_bordo) difetti.push_back("a leader line that starts on no mark: " + t.testo);
        else if (!lontano) difetti.push_back("a leader line to a label beside its mark: " + t.testo);
        if (a.y < alto - 0.1 || a.y > basso + 0.1 || a.x < t.x - 1.6) difetti.push_back("a leader line off its label: " + t.testo);
    }
    for (const std::string& titolo : l.titoli_note)
        if (doppio(titolo.substr(0, titolo.find('\n')))) difetti.push_back("the number twice in a tooltip: " + titolo);

    std::vector<std::string> attese;
    const auto con_classe = [&](bool lontano) {
        return std::any_of(l.classi_legami.begin(), l.classi_legami.end(), [&](const std::string& c) {
            return (c.find("lontano") != std::string::npos) == lontano;
        });
    };
    const std::pair<bool, const char*> voci[] = {
        {l.linee.count("traccia") && !l.linee.at("traccia").empty(), "full track"},
        {l.linee.count("ridotta") && !l.linee.at("ridotta").empty(), "reduced track"},
        {!l.centri_note.empty(), "note point"},
        {l.conta("g#legami/circle") > 0, "waypoint"},
        {con_classe(false), "tie"},
        {con_classe(true), "far tie"},
        {l.conta("g#estremi/circle") > 0, "start"},
        {l.conta("g#estremi/rect") > 0, "end"}};
    for (const auto& [disegnata, voce] : voci)
        if (disegnata) attese.emplace_back(voce);
    std::vector<std::string> legenda;
    std::vector<double> righe;
    std::vector<std::size_t> per_riga;
    for (const scritta& v : l.scritte_di("legenda")) {
        legenda.push_back(v.testo);
        if (righe.empty() || righe.back() != v.y) {
            righe.push_back(v.y);
            per_riga.push_back(0);
        }
        ++per_riga.back();
    }
    if (legenda != attese) difetti.push_back("the legend lists " + ::testing::PrintToString(legenda));
    if (per_riga.size() > 1 && per_riga.back() == 1) difetti.push_back("a single entry wrapped: " + legenda.back());
    return difetti;
}

std::string leggi_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Converts each GPX file of `corpus` alone in a folder of its own, with the picture in
// memory, and checks the picture of each one that has notes. Returns how many it checked.
std::size_t verifica_corpus(const fs::path& corpus, const std::string& nome_prova) {
    const cartella_temporanea temporanea("gpxnotes-corpus-" + nome_prova);
    const fs::path& lavoro = temporanea.percorso();
    std::vector<fs::path> file;
    for (const auto& e : fs::directory_iterator(corpus))
        if (e.path().extension() == ".gpx") file.push_back(e.path());
    std::sort(file.begin(), file.end());
    std::size_t verificati = 0;
    for (const fs::path& origine : file) {
        SCOPED_TRACE(origine.filename().string());
        const fs::path cartella = lavoro / origine.stem();
        fs::create_directories(cartella);
        const fs::path gpx = cartella / origine.filename();
        fs::copy_file(origine, gpx);
        std::ostringstream traccia;
        std::optional<documenti_scritti> scritti;
        try {
            scritti = converti_file(gpx.string(), traccia);
        } catch (const errore_conversione&) {
            continue;  // not well-formed on purpose, or a bad coordinate: no picture
        }
        if (!scritti || scritti->record->notes_orig.size() == 0) continue;
        ++verificati;
        const std::string svg = anteprima_di(*scritti->record, {});
        const svg_letto l = leggi_svg(svg);
        EXPECT_TRUE(l.ben_formato) << l.errore;
        EXPECT_TRUE(l.numeri_cattivi.empty()) << l.numeri_cattivi.front();
        const std::vector<std::string> difetti = difetti_etichette(l);
        EXPECT_TRUE(difetti.empty()) << difetti.size() << " faults, the first: " << difetti.front();
        const std::vector<std::string> regole = difetti_delle_regole(l);
        EXPECT_TRUE(regole.empty()) << regole.size() << " faults, the first: " << regole.front();
        EXPECT_EQ(l.conta("g#note/circle"), static_cast<int>(scritti->record->notes_orig.size()));
        const std::optional<std::size_t> segmenti = segmenti_del_file(leggi_file(origine));
        if (segmenti) {
            EXPECT_EQ(l.linee.count("traccia") ? l.linee.at("traccia").size() : 0u, *segmenti);
        }
        if (!programma_rsvg().empty()) {
            EXPECT_EQ(errore_di_resa(svg, cartella, "anteprima"), "");
        }
    }
    return verificati;
}

// The picture of a real file converted alone in `cartella`, read back, after rsvg-convert has
// drawn it without a word (when the build found it).
svg_letto disegno_di(const fs::path& origine, const fs::path& cartella) {
    fs::create_directories(cartella);
    const fs::path gpx = cartella / origine.filename();
    fs::copy_file(origine, gpx, fs::copy_options::overwrite_existing);
    std::ostringstream traccia;
    const std::optional<documenti_scritti> scritti = converti_file(gpx.string(), traccia);
    if (!scritti) return {};
    const std::string svg = anteprima_di(*scritti->record, {});
    if (!programma_rsvg().empty()) {
        EXPECT_EQ(errore_di_resa(svg, cartella, "anteprima"), "") << origine;
    }
    return leggi_svg(svg);
}

std::vector<std::string> testi_delle_etichette(const svg_letto& l) {
    std::vector<std::string> testi;
    for (const etichetta_letta& e : l.etichette) testi.push_back(e.testo.testo);
    return testi;
}

// One file for each rule of the labels and the legend, where the rule shows.
TEST(anteprima_corpus, regole_delle_etichette_e_della_legenda) {
    const cartella_temporanea temporanea("gpxnotes-regole");
    const fs::path& lavoro = temporanea.percorso();
    const fs::path corpus = fs::path(GPXNOTES_DATI) / "corpus";

    // Names that are their notes' numbers, on a loop with far waypoints: "6328" once, and
    // labels moved off their points, each with its leader line; every label with its halo.
    const svg_letto anello = disegno_di(corpus / "go-gpx__fells_loop.gpx", lavoro / "anello");
    ASSERT_TRUE(anello.ben_formato) << anello.errore;
    const std::vector<std::string> testi = testi_delle_etichette(anello);
    EXPECT_NE(std::find(testi.begin(), testi.end(), "6328"), testi.end()) << ::testing::PrintToString(testi);
    EXPECT_EQ(std::find(testi.begin(), testi.end(), "6328 6328"), testi.end());
    EXPECT_NE(std::find(testi.begin(), testi.end(), "54 5376STREAM"), testi.end());  // a name that is not
    EXPECT_GE(std::count_if(anello.etichette.begin(), anello.etichette.end(),
                            [](const etichetta_letta& e) { return e.guida.has_value(); }),
              10);
    EXPECT_EQ(anello.scritte_di("legenda").size(), 8u);
    EXPECT_TRUE(difetti_delle_regole(anello).empty()) << difetti_delle_regole(anello).front();

    // Waypoints without a track: the legend has the notes' points alone.
    const svg_letto senza_traccia = disegno_di(corpus / "gpxgo__iso8859-1encoded.gpx", lavoro / "senza-traccia");
    ASSERT_TRUE(senza_traccia.ben_formato) << senza_traccia.errore;
    std::vector<std::string> legenda;
    for (const scritta& v : senza_traccia.scritte_di("legenda")) legenda.push_back(v.testo);
    EXPECT_EQ(legenda, std::vector<std::string>{"note point"});
    EXPECT_EQ(testi_delle_etichette(senza_traccia)[0], "1");

    // A wide picture whose eight entries fill the first row but one: the last two share the
    // second.
    const fs::path largo = fs::path(GPXNOTES_CORPUS_CONDIVISO) / "go-gpx__mystic_basin_trail.gpx";
    if (fs::exists(largo)) {
        const svg_letto l = disegno_di(largo, lavoro / "largo");
        std::vector<double> righe;
        for (const scritta& v : l.scritte_di("legenda")) righe.push_back(v.y);
        ASSERT_EQ(righe.size(), 8u);
        EXPECT_EQ(std::count(righe.begin(), righe.end(), righe.back()), 2);
        EXPECT_TRUE(difetti_delle_regole(l).empty()) << difetti_delle_regole(l).front();
    } else {
        std::cout << "no " << largo << ": the wrapped legend is not checked\n";
    }
    fs::remove_all(lavoro);
}

TEST(anteprima_corpus, campioni_nel_repository) {
    if (programma_rsvg().empty())
        std::cout << "rsvg-convert was not found when the build was configured (Debian package librsvg2-bin): "
                     "the pictures are checked but not rendered\n";
    EXPECT_GT(verifica_corpus(fs::path(GPXNOTES_DATI) / "corpus", "repository"), 0u);
}

TEST(anteprima_corpus, campioni_condivisi) {
    const fs::path corpus = GPXNOTES_CORPUS_CONDIVISO;
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no folder shared/corpus beside the repository: the real-world samples are not checked";
    if (programma_rsvg().empty())
        std::cout << "rsvg-convert was not found when the build was configured (Debian package librsvg2-bin): "
                     "the pictures are checked but not rendered\n";
    EXPECT_GT(verifica_corpus(corpus, "condivisi"), 0u);
}

}  // namespace
