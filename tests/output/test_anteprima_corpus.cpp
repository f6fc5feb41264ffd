// The preview of every real-world sample that converts with notes: well-formed, finite
// numbers only, no label over another or off the picture, one line for each segment of the
// file, and rendered by rsvg-convert without a word of complaint.
#include <gtest/gtest.h>

#include <algorithm>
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
