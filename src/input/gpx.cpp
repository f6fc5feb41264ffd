#include "input/gpx.h"

#include <expat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "base/numeri.h"
#include "base/percorsi.h"
#include "base/testo.h"
#include "input/codifica.h"
#include "input/numero_wpt.h"
#include "input/raccolta_testi.h"
#include "parallelo/parallelo.h"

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
    // For a piece of a file read in pieces: whether a segment had opened when the first point
    // of each kind came.
    bool aperto_al_primo = false;
    bool aperto_al_primo_rotta = false;
    // How deep a cut's context goes, and whether an element that deep or less (the root aside)
    // declared a namespace: then what a later piece's context declares might not be what the
    // one pass has in scope.
    std::size_t profondita_contesto = 0;
    bool ns_nel_contesto = false;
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
    if (indice == 0) (di_rotta ? s.aperto_al_primo_rotta : s.aperto_al_primo) = aperto;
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
// taken away once the root has opened, so that no other declaration costs a call, but in a
// piece of a file read in pieces: there a declaration on an element as deep as the cut's
// context (the root aside) is noted, as it is about to open one level below the open ones.
void XMLCALL dichiara_namespace(void* dati, const XML_Char*, const XML_Char* uri) {
    auto& s = *static_cast<stato_lettura*>(dati);
    if (!s.radice_vista) {
        if (uri && std::string_view(uri) == NAMESPACE_DELLE_ESPORTAZIONI) s.openrally_dichiarato = true;
        return;
    }
    if (s.profondita + 1 <= s.profondita_contesto) s.ns_nel_contesto = true;
}

// True when the root's creator attribute (in no namespace) begins with the program's name.
bool creato_dal_programma(const XML_Char** attributi) {
    for (const XML_Char** a = attributi; *a; a += 2)
        if (std::strcmp(a[0], "creator") == 0) return std::string_view(a[1]).starts_with(CREATORE_DELLE_ESPORTAZIONI);
    return false;
}

void apri_radice(stato_lettura& s, std::string_view nome, const XML_Char** attributi) {
    if (s.profondita_contesto == 0) XML_SetStartNamespaceDeclHandler(s.parser, nullptr);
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

// --- A large file read in pieces ---------------------------------------------------------
//
// Parsing takes most of a run, and one parser runs on one core. A large file is therefore cut
// into pieces where a point's tag begins and the pieces are parsed side by side, each by a
// parser of its own that starts where the one pass would stand: inside the elements open at
// the cut (the root, with its namespace declarations, then trk and trkseg, or rte), which the
// piece is given in front of its bytes as the document writes them. Every piece but the last
// is given the closing tags of those elements after its bytes and must then be a whole
// document: that proves its parse ended exactly in the context the next piece assumed, never
// inside a comment, a CDATA section, a processing instruction, a tag or another element. The
// pieces' points, segments and waypoints are joined in file order.
//
// Only where the result is sure to be that of one pass: a document with a DOCTYPE, in an
// encoding other than UTF-8, US-ASCII or ISO-8859-1, declaring namespaces below its root
// before the first point, or whose first point does not come early, is read in one pass; so
// is any document where a piece fails, for whatever reason, and then every error keeps its
// own message, line and column.

// How many pieces of about `byte_per_pezzo` a document of `dimensione` bytes is cut into on
// `thread` threads: at least eight, whatever the threads, since the join holds one piece twice
// at a time; 1 on one thread.
std::size_t quanti_pezzi(std::uint64_t dimensione, std::size_t byte_per_pezzo, std::size_t thread) {
    if (thread < 2) return 1;
    return static_cast<std::size_t>(std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(std::max<std::size_t>(thread, 8), dimensione / std::max<std::size_t>(byte_per_pezzo, 1))));
}

// Reads `quanto` bytes from `da` on into `buffer`, from any thread: how many it read, 0 at the
// end. Throws on a read error.
using lettore_a = std::function<std::size_t(std::uint64_t da, char* buffer, std::size_t quanto)>;

// What the start of a document says about cutting it: the text that opens the elements open
// at a point's tag, as the document writes them, the text that closes them, the start of the
// point's tag, and where the first such tag begins.
struct contesto_pezzi {
    std::string apertura;
    std::string chiusura;
    std::string punto;
    std::string codifica;  // for the parsers of the pieces after the first
    bool di_rotta = false;
    std::uint64_t primo = 0;
};

// How far into a document its first point must begin for it to be cut, and how deep the
// elements before it may nest.
constexpr std::size_t STUDIO_MASSIMO = std::size_t{4} << 20;
constexpr std::size_t PROFONDITA_STUDIO = 64;

struct studio_inizio {
    XML_Parser parser = nullptr;
    std::vector<std::string> pila;  // the open elements' names as written
    std::string prefisso;           // the root's prefix with its ':', or nothing
    std::string apertura_radice;
    std::string codifica = "UTF-8";
    bool adatto = true;
    std::optional<contesto_pezzi> contesto;

    void rinuncia() {
        adatto = false;
        XML_StopParser(parser, XML_FALSE);
    }
};

std::string_view locale_di(std::string_view nome) {
    const std::size_t due_punti = nome.find(':');
    return due_punti == std::string_view::npos ? nome : nome.substr(due_punti + 1);
}

std::string_view prefisso_di(std::string_view nome) {
    const std::size_t due_punti = nome.find(':');
    return due_punti == std::string_view::npos ? std::string_view() : nome.substr(0, due_punti + 1);
}

bool dichiara_ns(std::string_view attributo) { return attributo == "xmlns" || attributo.starts_with("xmlns:"); }

// An attribute's value as it was read, written back so that it reads the same.
void aggiungi_valore_attributo(std::string& out, std::string_view valore) {
    for (const char c : valore) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
}

void XMLCALL studia_dichiarazione(void* dati, const XML_Char*, const XML_Char* codifica, int) {
    auto& s = *static_cast<studio_inizio*>(dati);
    if (!codifica) return;
    const std::string chiave = chiave_codifica(codifica);
    if (chiave == "utf8") s.codifica = "UTF-8";
    else if (chiave == "usascii" || chiave == "ascii") s.codifica = "US-ASCII";
    else if (chiave == "iso88591" || chiave == "latin1") s.codifica = "ISO-8859-1";
    else s.rinuncia();
}

void XMLCALL studia_doctype(void* dati, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<studio_inizio*>(dati)->rinuncia();
}

void XMLCALL studia_inizio_elemento(void* dati, const XML_Char* nome, const XML_Char** attributi) {
    auto& s = *static_cast<studio_inizio*>(dati);
    const std::string_view n(nome);
    if (s.pila.empty()) {
        s.prefisso = std::string(prefisso_di(n));
        s.apertura_radice = "<" + std::string(n);
        for (const XML_Char** a = attributi; *a; a += 2) {
            if (!dichiara_ns(a[0])) continue;
            s.apertura_radice += ' ';
            s.apertura_radice += a[0];
            s.apertura_radice += "=\"";
            aggiungi_valore_attributo(s.apertura_radice, a[1]);
            s.apertura_radice += '"';
        }
        s.apertura_radice += '>';
    } else {
        for (const XML_Char** a = attributi; *a; a += 2)
            if (dichiara_ns(a[0])) return s.rinuncia();
    }
    // Deeper than a GPX file nests before its points: not one to cut (and the parser keeps a
    // record of every open element).
    if (s.pila.size() >= PROFONDITA_STUDIO) return s.rinuncia();
    s.pila.emplace_back(n);
    const auto nel_ns = [&](std::string_view e, std::string_view locale) {
        return prefisso_di(e) == s.prefisso && locale_di(e) == locale;
    };
    const std::vector<std::string>& p = s.pila;
    const bool trkpt = p.size() == 4 && nel_ns(p[1], "trk") && nel_ns(p[2], "trkseg") && nel_ns(n, "trkpt");
    const bool rtept = p.size() == 3 && nel_ns(p[1], "rte") && nel_ns(n, "rtept");
    if (!trkpt && !rtept) return;
    contesto_pezzi c;
    c.di_rotta = rtept;
    c.apertura = s.apertura_radice;
    for (std::size_t i = 1; i + 1 < p.size(); ++i) c.apertura += "<" + p[i] + ">";
    for (std::size_t i = p.size() - 1; i-- > 0;) c.chiusura += "</" + p[i] + ">";
    c.punto = "<" + std::string(n);
    c.codifica = s.codifica;
    c.primo = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(s.parser));
    s.contesto = std::move(c);
    XML_StopParser(s.parser, XML_FALSE);
}

void XMLCALL studia_fine_elemento(void* dati, const XML_Char*) {
    auto& s = *static_cast<studio_inizio*>(dati);
    if (!s.pila.empty()) s.pila.pop_back();
}

// The context of the document's first point, when the document may be cut.
std::optional<contesto_pezzi> studia(const lettore_a& leggi, std::uint64_t dimensione) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, libera_parser> parser(XML_ParserCreate(nullptr));
    if (!parser) return std::nullopt;
    studio_inizio s;
    s.parser = parser.get();
    XML_SetUserData(parser.get(), &s);
    XML_SetXmlDeclHandler(parser.get(), studia_dichiarazione);
    XML_SetStartDoctypeDeclHandler(parser.get(), studia_doctype);
    XML_SetElementHandler(parser.get(), studia_inizio_elemento, studia_fine_elemento);
    constexpr std::size_t PASSO = 1 << 16;
    for (std::uint64_t letti = 0; letti < std::min<std::uint64_t>(dimensione, STUDIO_MASSIMO);) {
        char* buffer = static_cast<char*>(XML_GetBuffer(parser.get(), PASSO));
        if (!buffer) return std::nullopt;
        const std::size_t n = leggi(letti, buffer, PASSO);
        if (letti == 0) {
            // UTF-16 by its byte-order mark or its first byte: one pass.
            const auto u = [&](std::size_t i) { return i < n ? static_cast<unsigned char>(buffer[i]) : 0x100u; };
            if (n < 2 || u(0) == 0 || u(1) == 0 || (u(0) == 0xFE && u(1) == 0xFF) || (u(0) == 0xFF && u(1) == 0xFE))
                return std::nullopt;
        }
        letti += n;
        if (XML_ParseBuffer(parser.get(), static_cast<int>(n), n == 0) != XML_STATUS_OK || n == 0) break;
    }
    if (!s.adatto) return std::nullopt;
    return s.contesto;
}

// Where the tag `punto` (followed by white space, '/' or '>') first begins at or after `da`,
// looking no further than a few MiB; nothing when it does not.
std::optional<std::uint64_t> trova_taglio(const lettore_a& leggi, std::uint64_t da, std::uint64_t dimensione,
                                          std::string_view punto) {
    constexpr std::size_t FINESTRA = 1 << 16;
    constexpr std::uint64_t CERCA_AL_PIU = std::uint64_t{4} << 20;
    std::string finestra(FINESTRA + punto.size(), '\0');
    for (std::uint64_t inizio = da; inizio < dimensione && inizio < da + CERCA_AL_PIU; inizio += FINESTRA) {
        const std::size_t n = leggi(inizio, finestra.data(), finestra.size());
        const std::string_view v(finestra.data(), n);
        for (std::size_t pos = v.find(punto); pos != std::string_view::npos && pos < FINESTRA;
             pos = v.find(punto, pos + 1)) {
            if (pos + punto.size() >= v.size()) break;
            const char dopo = v[pos + punto.size()];
            if (dopo == ' ' || dopo == '\t' || dopo == '\n' || dopo == '\r' || dopo == '/' || dopo == '>')
                return inizio + pos;
        }
    }
    return std::nullopt;
}

// One piece of a document cut at `da` and `a`: parsed on its own, the context given in front
// of it and its closing after it but for the last; false when it does not read as one pass
// would. `letto` is told of the bytes read on the calling thread, all pieces' together.
bool leggi_un_pezzo(stato_lettura& s, const std::string& nome_file, const lettore_a& leggi, const contesto_pezzi& c,
                    std::uint64_t da, std::uint64_t a, bool ultimo, std::uint64_t dimensione,
                    const std::atomic<bool>& guasto, std::atomic<std::uint64_t>& letti_tutti,
                    const std::function<void(std::uint64_t, std::uint64_t)>& letto, std::thread::id chiamante) {
    const bool primo = da == 0;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, libera_parser> parser(
        XML_ParserCreateNS(primo ? nullptr : c.codifica.c_str(), SEPARATORE_NS));
    if (!parser) return false;
    prepara_lettura(s, parser.get(), nome_file, primo ? dimensione : a - da);
    s.profondita_contesto = c.di_rotta ? 2 : 3;
    try {
        if (!primo && XML_Parse(parser.get(), c.apertura.data(), static_cast<int>(c.apertura.size()), XML_FALSE) !=
                          XML_STATUS_OK)
            return false;
        // Smaller than one pass's: each of the parsers side by side keeps its own buffer.
        constexpr std::size_t PEZZO = 1 << 18;
        constexpr std::size_t PEZZO_MASSIMO = std::size_t{1} << 29;
        long long consegnati = primo ? 0 : static_cast<long long>(c.apertura.size());
        for (std::uint64_t pos = da; pos < a;) {
            if (guasto.load(std::memory_order_relaxed)) return false;
            // As in passa_al_parser: every piece at least as long as what is still pending.
            const long long inizio_sospeso = XML_GetCurrentByteIndex(parser.get());
            const std::size_t in_sospeso = inizio_sospeso >= 0 && inizio_sospeso < consegnati
                                               ? static_cast<std::size_t>(consegnati - inizio_sospeso)
                                               : 0;
            const std::size_t quanto = static_cast<std::size_t>(
                std::min<std::uint64_t>(std::clamp(in_sospeso, PEZZO, PEZZO_MASSIMO), a - pos));
            char* buffer = static_cast<char*>(XML_GetBuffer(parser.get(), static_cast<int>(quanto)));
            if (!buffer) return false;
            const std::size_t n = leggi(pos, buffer, quanto);
            if (n == 0) return false;  // the file got shorter
            if (pos == 0) {
                const std::string_view inizio(buffer, n);
                controlla_inizio(inizio, nome_file);
                ridichiara_codifica(parser.get(), inizio);
            }
            pos += n;
            consegnati += static_cast<long long>(n);
            if (XML_ParseBuffer(parser.get(), static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) return false;
            const std::uint64_t tutti = letti_tutti.fetch_add(n) + n;
            if (letto && std::this_thread::get_id() == chiamante) letto(tutti, dimensione);
        }
        const std::string_view fine = ultimo ? std::string_view() : std::string_view(c.chiusura);
        if (XML_Parse(parser.get(), fine.data(), static_cast<int>(fine.size()), XML_TRUE) != XML_STATUS_OK) return false;
    } catch (const errore_conversione&) {
        return false;
    }
    return !s.errore && !s.errore_rotta && !s.ns_nel_contesto && !s.esportazione_propria;
}

// Appends the points of `pezzo`, one piece's of one kind, to `tutti` with their segments'
// starts: the piece's first point begins a segment in one pass when it is the first of its
// kind, or a segment had opened before it (in an earlier piece, `aperto`, or in this one, the
// cut's own opening aside); `aperto` becomes what it is after the piece.
void accoda_pezzo(punti_in_lettura& tutti, std::vector<std::size_t>& inizi_tutti, bool& aperto,
                  punti_in_lettura& pezzo, const std::vector<std::size_t>& inizi, bool aperto_al_primo,
                  bool aperto_alla_fine, bool del_taglio) {
    sistema_tardivi(pezzo);
    const std::size_t base = numero_punti(tutti.punti);
    if (numero_punti(pezzo.punti) == 0) {
        aperto = aperto || aperto_alla_fine;
        return;
    }
    const bool primo_inizia = base == 0 || aperto || (!del_taglio && aperto_al_primo);
    for (const std::size_t i : inizi)
        if (i > 0 || primo_inizia) inizi_tutti.push_back(base + i);
    accoda_punti(tutti.punti, pezzo.punti);
    // Given back at once, so that the points are never held twice but for one piece.
    punti_in_lettura vuoto;
    std::swap(pezzo, vuoto);
    aperto = aperto_alla_fine;
}

// Reads the document in pieces of about `byte_per_pezzo` on up to `thread` threads; nullopt
// when it is to be read in one pass.
std::optional<dati_input> leggi_a_pezzi(const std::string& nome_file, std::uint64_t dimensione, const lettore_a& leggi,
                                        std::size_t byte_per_pezzo, std::size_t thread,
                                        const std::function<void(std::uint64_t, std::uint64_t)>& letto) {
    thread = numero_thread(thread);
    const std::size_t quanti = quanti_pezzi(dimensione, byte_per_pezzo, thread);
    if (quanti < 2) return std::nullopt;
    std::optional<contesto_pezzi> c;
    try {
        c = studia(leggi, dimensione);
    } catch (const errore_conversione&) {
        return std::nullopt;
    }
    if (!c) return std::nullopt;
    std::vector<std::uint64_t> tagli = {0};
    try {
        for (std::size_t i = 1; i < quanti; ++i) {
            const std::uint64_t obiettivo = std::max(c->primo + 1, dimensione / quanti * i);
            if (obiettivo <= tagli.back()) continue;
            const std::optional<std::uint64_t> taglio = trova_taglio(leggi, obiettivo, dimensione, c->punto);
            if (taglio && *taglio > tagli.back() && *taglio > c->primo) tagli.push_back(*taglio);
        }
    } catch (const errore_conversione&) {
        return std::nullopt;
    }
    if (tagli.size() < 2) return std::nullopt;
    tagli.push_back(dimensione);
    const std::size_t pezzi = tagli.size() - 1;

    std::vector<stato_lettura> stati(pezzi);
    std::atomic<bool> guasto{false};
    std::atomic<std::uint64_t> letti{0};
    const std::thread::id chiamante = std::this_thread::get_id();
    in_parallelo(pezzi, 1, thread, [&](std::size_t da, std::size_t a) {
        for (std::size_t k = da; k < a; ++k)
            if (!guasto && !leggi_un_pezzo(stati[k], nome_file, leggi, *c, tagli[k], tagli[k + 1], k + 1 == pezzi,
                                           dimensione, guasto, letti, letto, chiamante))
                guasto = true;
    });
    if (guasto) return std::nullopt;

    stato_lettura& s = stati[0];
    sistema_tardivi(s.track);
    sistema_tardivi(s.rotta);
    bool aperto = s.segmento_aperto, aperto_rotta = s.segmento_aperto_rotta;
    for (std::size_t k = 1; k < pezzi; ++k) {
        stato_lettura& p = stati[k];
        accoda_pezzo(s.track, s.inizi_track, aperto, p.track, p.inizi_track, p.aperto_al_primo, p.segmento_aperto,
                     !c->di_rotta);
        accoda_pezzo(s.rotta, s.inizi_rotta, aperto_rotta, p.rotta, p.inizi_rotta, p.aperto_al_primo_rotta,
                     p.segmento_aperto_rotta, c->di_rotta);
        for (const vista_waypoint w : p.waypoints) s.waypoints.aggiungi(w);
        lista_waypoints vuota;
        std::swap(p.waypoints, vuota);
    }
    stati.resize(1);
#ifdef __GLIBC__
    // The pieces' parsers took their buffers on their own threads: given back to the system,
    // not kept for threads that will not parse again.
    ::malloc_trim(0);
#endif
    return completa_dati(s);
}

}  // namespace

dati_input carica_file_gpx(const std::string& file_gpx,
                           const std::function<void(std::uint64_t letti, std::uint64_t dimensione)>& letto,
                           std::size_t thread) {
    const file_aperto file = apri_in_lettura(file_gpx, "err_read");
    std::error_code ec;
    const std::uintmax_t dimensione = std::filesystem::file_size(percorso_da_utf8(file_gpx), ec);
#ifndef _WIN32
    if (!ec && dimensione >= BYTE_PER_PEZZO_GPX * 2) {
        const int fd = ::fileno(file.get());
        const lettore_a leggi = [&](std::uint64_t da, char* buffer, std::size_t quanto) {
            std::size_t letti = 0;
            while (letti < quanto) {
                const ssize_t n = ::pread(fd, buffer + letti, quanto - letti, static_cast<off_t>(da + letti));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) throw errore_file("err_read", file_gpx, std::strerror(errno));
                if (n == 0) break;
                letti += static_cast<std::size_t>(n);
            }
            return letti;
        };
        if (std::optional<dati_input> d = leggi_a_pezzi(file_gpx, dimensione, leggi, BYTE_PER_PEZZO_GPX, thread, letto))
            return std::move(*d);
    }
#else
    (void)thread;
#endif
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

std::optional<dati_input> leggi_gpx_a_pezzi(std::string_view xml, const std::string& nome_file,
                                            std::size_t byte_per_pezzo, std::size_t thread) {
    const lettore_a leggi = [&](std::uint64_t da, char* buffer, std::size_t quanto) {
        if (da >= xml.size()) return std::size_t{0};
        const std::size_t n = std::min<std::size_t>(quanto, xml.size() - static_cast<std::size_t>(da));
        std::memcpy(buffer, xml.data() + da, n);
        return n;
    };
    return leggi_a_pezzi(nome_file, xml.size(), leggi, byte_per_pezzo, thread, {});
}

std::size_t pezzi_di_lettura(std::uint64_t dimensione, std::size_t thread) {
    return dimensione >= 2 * BYTE_PER_PEZZO_GPX ? quanti_pezzi(dimensione, BYTE_PER_PEZZO_GPX, numero_thread(thread)) : 1;
}

}  // namespace gpxnotes
