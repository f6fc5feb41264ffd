// The whole conversion of a GPX file, with a companion .wpt file when the input holds one
// after a line "@@wpt@@", in a folder of its own. Whatever the bytes: either both documents
// are written and are JSON of the documents' layout, or neither is; no temporary file is
// left; every note's idx lies inside its document's track, save the one case where the RDP
// cut is empty and its notes keep idx 0. The preview is well-formed XML whose coordinates
// and sizes are all finite numbers. The run's count of numbers that are not numbers is that
// of the documents, and when every position lies within ±90 of latitude and ±180 of
// longitude there is none.
#include <expat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <streambuf>
#include <string>
#include <string_view>

#include "conversione/conversione.h"
#include "json.h"
#include "verifica.h"

using namespace gpxnotes;
using prova::valore_json;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SEPARATORE = "\n@@wpt@@\n";

// A stream that drops what it is given: the trace is not checked here.
struct scarico : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

const fs::path& cartella() {
    static const fs::path c = [] {
        fs::path p = fs::temp_directory_path() / ("gpxnotes-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }();
    return c;
}

std::string leggi(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::set<std::string> presenti() {
    std::set<std::string> nomi;
    for (const auto& e : fs::directory_iterator(cartella())) nomi.insert(e.path().filename().string());
    return nomi;
}

// Checks one document and returns the number of points of its track.
std::size_t verifica_documento(const fs::path& p, std::size_t note_attese) {
    const std::string testo = leggi(p);
    for (unsigned char c : testo) verifica(c < 0x80);
    const std::optional<valore_json> doc = prova::lettore_json(testo).documento();
    verifica(doc.has_value());
    verifica(doc->genere == valore_json::tipo::oggetto && doc->membri.size() == 3);
    verifica(doc->chiavi[0] == "meta" && doc->chiavi[1] == "notes" && doc->chiavi[2] == "track");
    const valore_json& meta = doc->membri[0];
    const valore_json& notes = doc->membri[1];
    const valore_json& track = doc->membri[2];
    verifica(notes.genere == valore_json::tipo::lista && track.genere == valore_json::tipo::lista);
    verifica(notes.elementi.size() == note_attese);
    const valore_json* conteggio = meta.membro("note_count");
    verifica(conteggio && conteggio->testo == std::to_string(note_attese));
    for (const valore_json& n : notes.elementi) {
        const valore_json* idx = n.membro("idx");
        verifica(idx && idx->genere == valore_json::tipo::numero);
        const unsigned long long i = std::stoull(idx->testo);
        // An empty track: idx 0 (the track has no point, or the RDP cut is empty).
        verifica(track.elementi.empty() ? i == 0 : i < track.elementi.size());
        verifica(n.membri.size() == 17);
    }
    for (const valore_json& punto : track.elementi) verifica(punto.membri.size() == 4);
    return track.elementi.size();
}

// What a document's numbers are: how many are not finite (km_totali too, a string), and
// whether every position it holds, of a track point or a waypoint, lies within range.
struct numeri_documento {
    std::size_t non_finiti = 0;
    bool nel_campo = true;
};

bool non_finito(const std::string& testo) { return testo == "NaN" || testo == "Infinity" || testo == "-Infinity"; }

// Whether the number `v` reads as a value within ±limite.
bool entro(const valore_json* v, double limite) {
    if (!v || v->genere != valore_json::tipo::numero) return false;
    double x = 0.0;
    const char* fine = v->testo.data() + v->testo.size();
    const auto letto = std::from_chars(v->testo.data(), fine, x);
    return letto.ec == std::errc() && letto.ptr == fine && std::abs(x) <= limite;
}

void esamina_posizione(const valore_json& v, numeri_documento& n) {
    if (!entro(v.membro("lat"), 90.0) || !entro(v.membro("lon"), 180.0)) n.nel_campo = false;
}

// The numbers among the members of `v` that are not finite.
std::size_t conta_non_finiti(const valore_json& v) {
    std::size_t n = 0;
    for (const valore_json& campo : v.membri) n += campo.genere == valore_json::tipo::numero && non_finito(campo.testo);
    return n;
}

numeri_documento esamina_numeri(const fs::path& p) {
    const std::optional<valore_json> doc = prova::lettore_json(leggi(p)).documento();
    verifica(doc.has_value());
    numeri_documento n;
    n.non_finiti += non_finito(doc->membri[0].membro("km_totali")->testo);
    for (const valore_json* lista : {&doc->membri[1], &doc->membri[2]})  // notes, track
        for (const valore_json& elemento : lista->elementi) {
            n.non_finiti += conta_non_finiti(elemento);
            esamina_posizione(elemento, n);
        }
    return n;
}

// The count of the warning "warn_nan", 0 without it.
std::size_t nan_segnalati(const documenti_scritti& d) {
    for (const rilievo& r : d.rilievi)
        if (r.chiave == "warn_nan") return std::stoull(r.campi.at(0).second);
    return 0;
}

// Every attribute of the picture that is not a word or a colour holds numbers only: digits,
// signs, points, spaces, commas, the path letters, a per cent sign.
void XMLCALL verifica_attributi(void*, const XML_Char*, const XML_Char** attributi) {
    for (const XML_Char** a = attributi; *a; a += 2) {
        const std::string_view nome = a[0], valore = a[1];
        if (nome == "class" || nome == "id" || nome == "xmlns" || nome.starts_with("font-") || nome == "text-anchor" ||
            valore.starts_with("#") || valore == "none" || valore == "round")
            continue;
        for (char c : valore) verifica(std::string_view("0123456789.-, MLVHZ%").find(c) != std::string_view::npos);
    }
}

void verifica_anteprima(const std::string& svg) {
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetStartElementHandler(p, verifica_attributi);
    verifica(XML_Parse(p, svg.data(), static_cast<int>(svg.size()), XML_TRUE) == XML_STATUS_OK);
    XML_ParserFree(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const std::string_view ingresso(reinterpret_cast<const char*>(dati), dimensione);
    const std::size_t separatore = ingresso.find(SEPARATORE);
    fs::remove_all(cartella());
    fs::create_directories(cartella());
    const fs::path gpx = cartella() / "x.gpx";
    std::set<std::string> prima = {"x.gpx"};
    std::ofstream(gpx, std::ios::binary) << ingresso.substr(0, separatore);
    if (separatore != std::string_view::npos) {
        std::ofstream(cartella() / "x.wpt", std::ios::binary) << ingresso.substr(separatore + SEPARATORE.size());
        prima.insert("x.wpt");
    }

    scarico nulla;
    std::ostream traccia(&nulla);
    std::optional<documenti_scritti> scritti;
    try {
        scritti = converti_file(gpx.string(), traccia);
    } catch (const errore_conversione& e) {
        verifica(!e.chiave.empty());
    }

    const std::set<std::string> dopo = presenti();
    if (!scritti) {
        verifica(dopo == prima);  // nothing written, nothing left behind
        return 0;
    }
    std::set<std::string> attesi = prima;
    attesi.insert("ORIGx.json");
    attesi.insert("RDPx.json");
    verifica(dopo == attesi);
    const std::string file_orig = (cartella() / "ORIGx.json").string(), file_rdp = (cartella() / "RDPx.json").string();
    verifica(scritti->file == std::vector<std::string>{file_orig, file_rdp});
    const corsa& c = *scritti->record;
    verifica(verifica_documento(file_orig, c.notes_orig.size()) == numero_punti(c.dati.track));
    verifica(verifica_documento(file_rdp, c.notes_orig.size()) == c.rdp.quanti);
    verifica_anteprima(anteprima_di(c, {}));
    const numeri_documento orig = esamina_numeri(file_orig);
    const numeri_documento rdp = esamina_numeri(file_rdp);
    verifica(orig.non_finiti + rdp.non_finiti == nan_segnalati(*scritti));
    if (orig.nel_campo) verifica(orig.non_finiti + rdp.non_finiti == 0);  // ORIG holds every position
    return 0;
}
