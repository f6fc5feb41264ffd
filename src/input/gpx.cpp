#include "input/gpx.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/numeri.h"
#include "base/percorsi.h"
#include "base/testo.h"
#include "input/codifica.h"
#include "input/numero_wpt.h"
#include "input/raccolta_testi.h"

namespace gpxnotes {

std::optional<double> leggi_coordinata_gpx(std::string_view testo) {
    return leggi_decimale(taglia_spazi(testo), true);
}

lista_waypoints leggi_wpt_da_trkpt_comment(const punti_track& track) {
    lista_waypoints waypoints;
    for (std::size_t i = 0; i < numero_punti(track); ++i) {
        const std::optional<std::string_view> cmt = cmt_di(track, i);
        if (!cmt) continue;
        const std::string_view commento = taglia_spazi(*cmt);
        if (commento.empty() || !inizia_con_wpt(commento)) continue;
        const std::string_view resto = commento.substr(3);
        const std::optional<std::string> num =
            solo_cifre(resto) ? std::optional(togli_zeri_iniziali(resto)) : std::nullopt;
        waypoints.aggiungi(posizioni_di(track).lat[i], posizioni_di(track).lon[i], *cmt, vista_di(num));
    }
    return waypoints;
}

namespace {

// Separates a namespace from the local name in the names the parser reports.
constexpr char SEPARATORE_NS = '\x01';

// What an element is to the reader. riconosci() names one by its local name alone (trkpt
// to name, or altro). An open element keeps that name only where it counts: a point or
// waypoint whose coordinates were read, a point's first time or cmt child, a wpt's first
// name child; any other is altro. radice is the root.
enum class tipo_elemento { radice, trkpt, rtept, wpt, time, cmt, name, altro };

// An open element that counts (not altro), with the altro elements open inside it: those
// take no record of their own, so that any depth of elements the reader does not look at
// costs it nothing.
struct elemento_aperto {
    tipo_elemento tipo = tipo_elemento::altro;
    std::size_t indice = 0;  // the point or waypoint this element belongs to
    std::size_t altri = 0;   // altro elements open inside it, above any later record
    bool ha_time = false;    // a point's first time child has been seen
    bool ha_cmt = false;
    bool ha_name = false;    // a wpt's first name child has been seen
    bool raccoglie = false;  // its text is being collected, still before its first child element
    bool di_rotta = false;   // a route point or one of its children
};

struct stato_lettura {
    XML_Parser parser = nullptr;
    const std::string* nome_file = nullptr;
    bool radice_vista = false;
    std::string radice;  // the root's local name
    std::string ns;  // the root's namespace followed by the separator; empty for none
    std::vector<elemento_aperto> pila;  // the open elements that count, the root first
    std::size_t profondita = 0;         // the open elements, all of them
    raccolta_testo testo;
    punti_in_lettura track;
    lista_waypoints waypoints;
    std::optional<errore_conversione> errore;
    // The route points, read the same way as the track's: they become the track when the
    // file has no track points. A bad route point is an error only then.
    punti_in_lettura rotta;
    std::optional<errore_conversione> errore_rotta;
    // Whether a trkseg or trk (for the route's points, an rte) has opened since the last
    // point: the next point then begins a segment; where the track's and the route's
    // segments begin.
    bool segmento_aperto = false;
    bool segmento_aperto_rotta = false;
    std::vector<std::size_t> inizi_track;
    std::vector<std::size_t> inizi_rotta;
    // The root declares the OpenRally namespace; with the program's creator, the file is one
    // of its own exports, and the reading stops there.
    bool openrally_dichiarato = false;
    bool esportazione_propria = false;
};

// The points an element belongs to: the track's or the route's.
punti_in_lettura& punti_di(stato_lettura& s, const elemento_aperto& e) { return e.di_rotta ? s.rotta : s.track; }

// Local name when `nome` is in the chosen namespace, otherwise null.
const char* nome_locale(const stato_lettura& s, const char* nome) {
    if (s.ns.empty()) return std::strchr(nome, SEPARATORE_NS) ? nullptr : nome;
    return std::strncmp(nome, s.ns.data(), s.ns.size()) == 0 ? nome + s.ns.size() : nullptr;
}

tipo_elemento riconosci(const char* locale) {
    if (!locale) return tipo_elemento::altro;
    switch (locale[0]) {
    case 't':
        if (std::strcmp(locale, "trkpt") == 0) return tipo_elemento::trkpt;
        if (std::strcmp(locale, "time") == 0) return tipo_elemento::time;
        break;
    case 'r':
        if (std::strcmp(locale, "rtept") == 0) return tipo_elemento::rtept;
        break;
    case 'w':
        if (std::strcmp(locale, "wpt") == 0) return tipo_elemento::wpt;
        break;
    case 'c':
        if (std::strcmp(locale, "cmt") == 0) return tipo_elemento::cmt;
        break;
    case 'n':
        if (std::strcmp(locale, "name") == 0) return tipo_elemento::name;
        break;
    default: break;
    }
    return tipo_elemento::altro;
}

// Where each segment begins: at the first point, and at the first point after a trkseg or
// trk opened (an rte for the route's points).
void segna_inizio_segmento(stato_lettura& s, bool di_rotta, std::size_t indice) {
    bool& aperto = di_rotta ? s.segmento_aperto_rotta : s.segmento_aperto;
    std::vector<std::size_t>& inizi = di_rotta ? s.inizi_rotta : s.inizi_track;
    if (aperto || inizi.empty()) inizi.push_back(indice);
    aperto = false;
}

void guarda_apertura_segmento(stato_lettura& s, const char* locale) {
    if (!locale) return;
    if (std::strcmp(locale, "trkseg") == 0 || std::strcmp(locale, "trk") == 0)
        s.segmento_aperto = true;
    else if (std::strcmp(locale, "rte") == 0)
        s.segmento_aperto_rotta = true;
}

void ferma(stato_lettura& s, errore_conversione e) {
    if (!s.errore) s.errore = std::move(e);
    XML_StopParser(s.parser, XML_FALSE);
}

// Reads the lat and lon attributes. A missing or bad one stops the parse with an error, or,
// for a route point, is kept as the route's first error and the point left out.
bool leggi_lat_lon(stato_lettura& s, tipo_elemento tipo, const XML_Char** attributi, double& lat, double& lon) {
    const std::string_view elemento = tipo == tipo_elemento::trkpt   ? "trkpt"
                                      : tipo == tipo_elemento::rtept ? "rtept"
                                                                     : "wpt";
    // The parser lists the attributes written in the tag before those a DTD adds by
    // default, each name once: the search ends as soon as both are found, so that an
    // element given thousands of defaulted attributes costs no more than the parser's own
    // work on them.
    const char* valori[2] = {nullptr, nullptr};
    for (const XML_Char** a = attributi; *a && !(valori[0] && valori[1]); a += 2) {
        if (!valori[0] && std::strcmp(a[0], "lat") == 0) valori[0] = a[1];
        else if (!valori[1] && std::strcmp(a[0], "lon") == 0) valori[1] = a[1];
    }
    const char* nomi[2] = {"lat", "lon"};
    double* destinazioni[2] = {&lat, &lon};
    for (int i = 0; i < 2; ++i) {
        const std::optional<double> v =
            valori[i] ? leggi_coordinata_gpx(valori[i]) : std::nullopt;
        if (!v) {
            errore_conversione::campi_errore campi = {{"file", *s.nome_file},
                                                      {"riga", testo_intero(XML_GetCurrentLineNumber(s.parser))},
                                                      {"elemento", std::string(elemento)},
                                                      {"attributo", nomi[i]}};
            // The value as the user wrote it, cut short: a message must stay readable
            // whatever the attribute holds.
            if (valori[i]) campi.emplace_back("valore", cita_valore(valori[i]));
            errore_conversione e(valori[i] ? "err_coord_invalid" : "err_coord_missing", std::move(campi));
            if (tipo == tipo_elemento::rtept) {
                if (!s.errore_rotta) s.errore_rotta = std::move(e);
            } else {
                ferma(s, std::move(e));
            }
            return false;
        }
        *destinazioni[i] = *v;
    }
    return true;
}

// A namespace declared before the root is open: those of the root itself. The handler is
// taken away once the root has opened, so that no other declaration costs a call.
void XMLCALL dichiara_namespace(void* dati, const XML_Char*, const XML_Char* uri) {
    auto& s = *static_cast<stato_lettura*>(dati);
    if (uri && std::string_view(uri) == NAMESPACE_DELLE_ESPORTAZIONI) s.openrally_dichiarato = true;
}

// True when the root's creator attribute (in no namespace) begins with the program's name.
bool creato_dal_programma(const XML_Char** attributi) {
    for (const XML_Char** a = attributi; *a; a += 2)
        if (std::strcmp(a[0], "creator") == 0) return std::string_view(a[1]).starts_with(CREATORE_DELLE_ESPORTAZIONI);
    return false;
}

void apri_radice(stato_lettura& s, std::string_view nome, const XML_Char** attributi) {
    XML_SetStartNamespaceDeclHandler(s.parser, nullptr);
    if (s.openrally_dichiarato && creato_dal_programma(attributi)) {
        s.esportazione_propria = true;
        XML_StopParser(s.parser, XML_FALSE);
    }
    s.radice_vista = true;
    const std::size_t sep = nome.find(SEPARATORE_NS);
    if (sep != std::string_view::npos) s.ns = std::string(nome.substr(0, sep + 1));
    s.radice = std::string(sep == std::string_view::npos ? nome : nome.substr(sep + 1));
    elemento_aperto radice;
    radice.tipo = tipo_elemento::radice;
    s.pila.push_back(radice);
}

// An element one level too deep: the parse stops where it opens.
void ferma_per_profondita(stato_lettura& s) {
    ferma(s, errore_conversione("err_depth", {{"file", *s.nome_file},
                                             {"riga", testo_intero(XML_GetCurrentLineNumber(s.parser))},
                                             {"colonna", testo_intero(XML_GetCurrentColumnNumber(s.parser) + 1)},
                                             {"limite", testo_intero(PROFONDITA_MASSIMA)}}));
}

// A point's first time or cmt child, or a wpt's first name child, collects its text; any
// other element is just one more level of the stack.
void XMLCALL testo_elemento(void* dati, const XML_Char* testo, int lunghezza);

elemento_aperto apri_figlio(stato_lettura& s, elemento_aperto& padre, tipo_elemento nome) {
    elemento_aperto figlio;
    bool* gia_visto = nullptr;
    const bool di_punto = padre.tipo == tipo_elemento::trkpt || padre.tipo == tipo_elemento::rtept;
    if (di_punto && nome == tipo_elemento::time) gia_visto = &padre.ha_time;
    else if (di_punto && nome == tipo_elemento::cmt) gia_visto = &padre.ha_cmt;
    else if (padre.tipo == tipo_elemento::wpt && nome == tipo_elemento::name) gia_visto = &padre.ha_name;
    if (!gia_visto || *gia_visto) return {};
    *gia_visto = true;
    figlio.tipo = nome;
    figlio.indice = padre.indice;
    figlio.raccoglie = true;
    figlio.di_rotta = padre.di_rotta;
    // The parser reports text only while an element collects it: all other text (the white
    // space between elements, elevations, extensions) goes by without a call.
    XML_SetCharacterDataHandler(s.parser, testo_elemento);
    if (nome == tipo_elemento::name) {
        s.testo.inizia_a_parte();
    } else {
        const testo_punto quale = nome == tipo_elemento::cmt ? testo_punto::cmt : testo_punto::time;
        s.testo.inizia(punti_di(s, figlio), figlio.indice, quale);
    }
    return figlio;
}

// The text of `e` is complete: trimmed, it becomes the point's time or comment or the
// waypoint's name.
void chiudi_testo(stato_lettura& s, elemento_aperto& e) {
    e.raccoglie = false;
    XML_SetCharacterDataHandler(s.parser, nullptr);
    const std::optional<std::string_view> nome = s.testo.finisci();
    if (!nome) return;
    s.waypoints.nomina(e.indice, *nome, vista_di(numero_da_nome(*nome)));
}

void XMLCALL inizio_elemento(void* dati, const XML_Char* nome, const XML_Char** attributi) {
    auto& s = *static_cast<stato_lettura*>(dati);
    if (++s.profondita > PROFONDITA_MASSIMA) return ferma_per_profondita(s);
    if (!s.radice_vista) return apri_radice(s, nome, attributi);
    elemento_aperto& ultimo = s.pila.back();
    if (ultimo.raccoglie) chiudi_testo(s, ultimo);  // its text ends at its first child
    elemento_aperto altro;
    elemento_aperto& padre = ultimo.altri > 0 ? altro : ultimo;

    const char* nome_nel_ns = nome_locale(s, nome);
    const tipo_elemento locale = riconosci(nome_nel_ns);
    elemento_aperto figlio;
    if (locale == tipo_elemento::trkpt || locale == tipo_elemento::rtept) {
        double lat = 0.0, lon = 0.0;
        if (leggi_lat_lon(s, locale, attributi, lat, lon)) {
            figlio.tipo = locale;
            figlio.di_rotta = locale == tipo_elemento::rtept;
            punti_track& punti = punti_di(s, figlio).punti;
            figlio.indice = numero_punti(punti);
            aggiungi_punto(punti, lat, lon);
            segna_inizio_segmento(s, figlio.di_rotta, figlio.indice);
        }
    } else if (locale == tipo_elemento::wpt) {
        double lat = 0.0, lon = 0.0;
        if (leggi_lat_lon(s, locale, attributi, lat, lon)) {
            figlio.tipo = locale;
            figlio.indice = s.waypoints.size();
            s.waypoints.aggiungi(lat, lon);
        }
    } else {
        if (locale == tipo_elemento::altro) guarda_apertura_segmento(s, nome_nel_ns);
        figlio = apri_figlio(s, padre, locale);
    }
    if (figlio.tipo == tipo_elemento::altro)
        ++s.pila.back().altri;
    else
        s.pila.push_back(figlio);
}

void XMLCALL fine_elemento(void* dati, const XML_Char*) {
    auto& s = *static_cast<stato_lettura*>(dati);
    --s.profondita;
    if (s.pila.back().altri > 0) {
        --s.pila.back().altri;
        return;
    }
    elemento_aperto e = s.pila.back();
    s.pila.pop_back();
    if (e.raccoglie) chiudi_testo(s, e);
}

void XMLCALL testo_elemento(void* dati, const XML_Char* testo, int lunghezza) {
    auto& s = *static_cast<stato_lettura*>(dati);
    if (!s.pila.back().raccoglie) return;
    s.testo.aggiungi(std::string_view(testo, static_cast<std::size_t>(lunghezza)));
}

// An encoding the parser does not know itself: described through the system's tables, or
// refused with an error that names it. No exception may cross the parser.
int XMLCALL codifica_sconosciuta(void* dati, const XML_Char* nome, XML_Encoding* info) {
    auto& s = *static_cast<stato_lettura*>(dati);
    try {
        descrivi_codifica(nome, *s.nome_file, s.errore, *info);
        return XML_STATUS_OK;
    } catch (errore_conversione& e) {
        if (!s.errore) s.errore = std::move(e);
    } catch (...) {
        // Out of memory: the parser reports the encoding as unknown.
    }
    return XML_STATUS_ERROR;
}

tipo_input classifica_input(const dati_input& d) {
    const bool con_punti = numero_punti(d.track) > 0;
    if (con_punti && !d.waypoints_wpt.empty()) return tipo_input::congiunto_wpt_trk;
    if (con_punti && !d.waypoints_cmt.empty()) return tipo_input::trk_con_cmt_wpt;
    if (!d.waypoints_wpt.empty()) return tipo_input::solo_waypoints;
    return tipo_input::solo_traccia;
}

struct libera_parser {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// Points the parser's handlers at `s`, and makes room in the track for a document of
// `dimensione` bytes (an estimate).
void prepara_lettura(stato_lettura& s, XML_Parser parser, const std::string& nome_file, std::uintmax_t dimensione) {
    s.parser = parser;
    s.nome_file = &nome_file;
    XML_SetUserData(parser, &s);
    XML_SetElementHandler(parser, inizio_elemento, fine_elemento);
    XML_SetUnknownEncodingHandler(parser, codifica_sconosciuta, &s);
    XML_SetStartNamespaceDeclHandler(parser, dichiara_namespace);
    // Room for as many points as the file can hold (the shortest trkpt takes 24 bytes) and
    // for texts of a quarter of its size. Untouched room costs no memory.
    const std::size_t byte = static_cast<std::size_t>(std::min<std::uintmax_t>(dimensione, SIZE_MAX));
    riserva_punti(s.track.punti, byte / 24, byte / 4);
}

// The parse has failed: the reader's own error when it stopped the parser, otherwise the
// parser's, with its place.
[[noreturn]] void lancia_errore_xml(stato_lettura& s, XML_Parser parser, const std::string& nome_file) {
    if (s.errore) throw std::move(*s.errore);
    const XML_Error codice = XML_GetErrorCode(parser);
    throw errore_conversione("err_xml", {{"file", nome_file},
                                         {"dettaglio", XML_ErrorString(codice)},
                                         {"codice_xml", testo_intero(static_cast<unsigned>(codice))},
                                         {"riga", testo_intero(XML_GetCurrentLineNumber(parser))},
                                         {"colonna", testo_intero(XML_GetCurrentColumnNumber(parser) + 1)}});
}

// Hands the whole document to the parser, in pieces that `leggi` fills: it takes a buffer and
// its size and returns how much it read, 0 at the end.
//
// The parser scans an unfinished token afresh each time it is handed more bytes. Every piece
// is therefore at least as long as what is still pending, so that a token of any length
// (whitespace inside a tag, a comment, an attribute value) is scanned a bounded number of
// times over and reading stays linear in the size of the input.
template <typename Lettore>
void passa_al_parser(stato_lettura& s, XML_Parser parser, const std::string& nome_file, Lettore& leggi) {
    constexpr std::size_t PEZZO = 1 << 20;
    constexpr std::size_t PEZZO_MASSIMO = std::size_t{1} << 29;  // the parser counts in int
    long long consegnati = 0;
    for (bool primo = true;; primo = false) {
        const long long inizio_sospeso = XML_GetCurrentByteIndex(parser);
        const std::size_t in_sospeso =
            inizio_sospeso >= 0 && inizio_sospeso < consegnati ? static_cast<std::size_t>(consegnati - inizio_sospeso) : 0;
        const std::size_t quanto = std::clamp(in_sospeso, PEZZO, PEZZO_MASSIMO);
        void* buffer = XML_GetBuffer(parser, static_cast<int>(quanto));
        if (!buffer) throw errore_file("err_read", nome_file, std::strerror(ENOMEM));
        const int letti = leggi(static_cast<char*>(buffer), static_cast<int>(quanto));
        consegnati += letti;
        if (primo) {
            const std::string_view inizio(static_cast<char*>(buffer), static_cast<std::size_t>(letti));
            controlla_inizio(inizio, nome_file);
            ridichiara_codifica(parser, inizio);
        }
        const bool ultimo = letti == 0;
        if (XML_ParseBuffer(parser, letti, ultimo) != XML_STATUS_OK) {
            if (s.esportazione_propria) return;  // stopped at the root: nothing more to read
            lancia_errore_xml(s, parser, nome_file);
        }
        if (ultimo) break;
    }
}

// What the document holds, once it has been read: the late texts in their places, the
// routes' points as the track when there are no track points, the waypoints of the
// comments, the kind of input.
dati_input completa_dati(stato_lettura& s) {
    dati_input d;
    d.radice = std::move(s.radice);
    if (s.esportazione_propria) {
        d.esportazione_propria = true;
        return d;
    }
    sistema_tardivi(s.track);
    d.track = std::move(s.track.punti);
    d.inizi_segmenti = std::move(s.inizi_track);
    d.waypoints_wpt = std::move(s.waypoints);
    if (numero_punti(d.track) == 0 && (numero_punti(s.rotta.punti) > 0 || s.errore_rotta)) {
        // No track points: the routes' points, in order, are the track.
        if (s.errore_rotta) throw std::move(*s.errore_rotta);
        sistema_tardivi(s.rotta);
        d.track = std::move(s.rotta.punti);
        d.inizi_segmenti = std::move(s.inizi_rotta);
        d.track_da_rotte = true;
    }
    d.waypoints_cmt = leggi_wpt_da_trkpt_comment(d.track);
    d.tipo = classifica_input(d);
    return d;
}

// Parses the document of `dimensione` bytes (an estimate) fed by `leggi` (see passa_al_parser)
// and returns what it holds.
template <typename Lettore>
dati_input analizza(const std::string& nome_file, std::uintmax_t dimensione, Lettore&& leggi) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, libera_parser> parser(
        XML_ParserCreateNS(nullptr, SEPARATORE_NS));
    if (!parser) throw errore_file("err_read", nome_file, std::strerror(ENOMEM));
    stato_lettura s;
    prepara_lettura(s, parser.get(), nome_file, dimensione);
    passa_al_parser(s, parser.get(), nome_file, leggi);
    return completa_dati(s);
}

}  // namespace

dati_input carica_file_gpx(const std::string& file_gpx,
                           const std::function<void(std::uint64_t letti, std::uint64_t dimensione)>& letto) {
    const file_aperto file = apri_in_lettura(file_gpx, "err_read");
    std::error_code ec;
    const std::uintmax_t dimensione = std::filesystem::file_size(percorso_da_utf8(file_gpx), ec);
    std::uint64_t finora = 0;
    return analizza(file_gpx, ec ? 0 : dimensione, [&](char* buffer, int quanto) {
        const std::size_t n = leggi_pezzo(file.get(), buffer, static_cast<std::size_t>(quanto), file_gpx, "err_read");
        finora += n;
        if (letto) letto(finora, ec ? 0 : dimensione);
        return static_cast<int>(n);
    });
}

dati_input leggi_gpx_da_testo(std::string_view xml, const std::string& nome_file) {
    std::size_t pos = 0;
    return analizza(nome_file, xml.size(), [&](char* buffer, int quanto) {
        const std::size_t n = std::min(xml.size() - pos, static_cast<std::size_t>(quanto));
        std::memcpy(buffer, xml.data() + pos, n);
        pos += n;
        return static_cast<int>(n);
    });
}

}  // namespace gpxnotes
