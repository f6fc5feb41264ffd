#include "conversione/conversione.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <ostream>
#include <system_error>
#include <thread>
#include <vector>

#include "base/numeri.h"
#include "parallelo/parallelo.h"
#include "base/percorsi.h"
#include "base/testo.h"
#include "input/gpx.h"
#include "input/wpt.h"
#include "misure/distanza.h"
#include "misure/indice.h"
#include "misure/note.h"
#include "misure/riduzione.h"
#include "output/anteprima.h"
#include "output/documento.h"
#include "output/file_atomico.h"
#include "output/geojson.h"
#include "output/nomi_uscite.h"
#include "output/openrally.h"
#include "output/roadbook.h"
#include "output/scrittore.h"

namespace gpxnotes {

// The reader knows the program's own OpenRally exports by the namespace they are written in.
static_assert(NAMESPACE_DELLE_ESPORTAZIONI == NAMESPACE_OPENRALLY);

namespace {

// Names and paths in a line are made printable by the caller (rendi_stampabile): a name
// must not send control sequences to the terminal.
void traccia_riga(std::ostream& traccia, std::string_view riga) { traccia << riga << '\n' << std::flush; }

// Where the waypoints came from; the first source that has any wins.
enum class fonte_waypoints { wpt, cmt, file_wpt, nessun_file_wpt, file_wpt_vuoto };

struct scelta_waypoints {
    fonte_waypoints fonte = fonte_waypoints::wpt;
    lista_waypoints waypoints;
    std::string file_wpt;  // the companion file, when one was found
    motivo_file_wpt motivo = motivo_file_wpt::stesso_nome;  // and why it was the one
    std::size_t candidati = 0;
};

// The file's wpt waypoints, else its comment waypoints, else those of the companion file.
scelta_waypoints scegli_waypoints(dati_input& dati, const std::string& file_gpx) {
    scelta_waypoints scelta;
    if (!dati.waypoints_wpt.empty()) {
        scelta.waypoints = std::move(dati.waypoints_wpt);
    } else if (!dati.waypoints_cmt.empty()) {
        scelta.fonte = fonte_waypoints::cmt;
        scelta.waypoints = std::move(dati.waypoints_cmt);
    } else if (std::optional<file_wpt_scelto> file_wpt = scegli_file_wpt(file_gpx)) {
        scelta.waypoints = carica_file_wpt(file_wpt->percorso);
        scelta.fonte = scelta.waypoints.empty() ? fonte_waypoints::file_wpt_vuoto : fonte_waypoints::file_wpt;
        scelta.file_wpt = std::move(file_wpt->percorso);
        scelta.motivo = file_wpt->motivo;
        scelta.candidati = file_wpt->candidati;
    } else {
        scelta.fonte = fonte_waypoints::nessun_file_wpt;
    }
    dati.waypoints_wpt.clear();
    dati.waypoints_cmt.clear();
    return scelta;
}

void traccia_input(std::ostream& traccia, const dati_input& dati) {
    traccia_riga(traccia, "TIPO INPUT: " + std::string(testo_tipo_input(dati.tipo)));
    traccia_riga(traccia, "WPT letti: " + testo_intero(dati.waypoints_wpt.size()));
    traccia_riga(traccia, "CMT letti: " + testo_intero(dati.waypoints_cmt.size()));
    if (dati.track_da_rotte) traccia_riga(traccia, "Traccia letta dai punti di rotta");
}

// Traces the companion file that was used, or warns and traces why the run stops. True
// when the run goes on.
bool annuncia_scelta(const scelta_waypoints& scelta, const std::string& file_gpx, osservatore_conversione& o,
                     std::ostream& traccia) {
    switch (scelta.fonte) {
    case fonte_waypoints::wpt:
    case fonte_waypoints::cmt: return true;
    case fonte_waypoints::file_wpt:
        traccia_riga(traccia, "File WPT trovato: " + rendi_stampabile(scelta.file_wpt));
        traccia_riga(traccia, "Waypoint letti da WPT: " + testo_intero(scelta.waypoints.size()));
        return true;
    case fonte_waypoints::nessun_file_wpt:
        o.avvisa({"wpt_not_found_title", "wpt_not_found_msg", file_gpx});
        traccia_riga(traccia, "Conversione interrotta: nessun file .wpt trovato nella stessa cartella.");
        return false;
    case fonte_waypoints::file_wpt_vuoto:
        o.avvisa({.chiave_titolo = "wpt_invalid_title",
                  .chiave_testo = "wpt_invalid_msg",
                  .file = file_gpx,
                  .documento = scelta.file_wpt,
                  .chiave_spiegazione = "wpt_invalid_form"});
        traccia_riga(traccia, "Conversione interrotta: il file .wpt non contiene waypoint validi: " +
                                  rendi_stampabile(scelta.file_wpt));
        return false;
    }
    return false;
}

// The debug block, handed to the trace in pieces of about 64 KiB rather than line by line;
// not even composed when the trace goes nowhere.
void traccia_debug(std::ostream& traccia, const lista_waypoints& waypoints, const elenco_notes& notes) {
    if (!traccia.rdbuf()) return;
    std::string blocco = "\n--- DEBUG WPT ---\n";
    for (std::size_t g = 0; g < notes.gruppi().size(); ++g) {
        const std::string idx = testo_intero(notes.gruppi()[g].idx);
        const std::size_t primo = notes.primo_del_gruppo(g);
        for (std::size_t i = primo; i < primo + notes.quante_nel_gruppo(g); ++i) {
            const vista_waypoint w = waypoints[i];
            blocco += "WPT " + testo_intero(i + 1) + ": name=" + rendi_stampabile(w.name) +
                      " lat=" + testo_numero(w.lat) + " lon=" + testo_numero(w.lon) + " idx=" + idx + "\n";
            if (blocco.size() >= (std::size_t{1} << 16)) {
                traccia << blocco << std::flush;
                blocco.clear();
            }
        }
    }
    blocco += "--- FINE DEBUG ---\n\n";
    traccia << blocco << std::flush;
}

// Puts the waypoints, and their notes at their nearest points, in track order with a stable
// sort by nearest index; a list already in order is left as it is.
void ordina_per_indice(lista_waypoints& waypoints, elenco_notes& notes) {
    const std::span<const nota> gruppi = notes.gruppi();
    if (std::is_sorted(gruppi.begin(), gruppi.end(), [](const nota& a, const nota& b) { return a.idx < b.idx; }))
        return;
    std::vector<std::size_t> idx(notes.size());
    for (std::size_t n = 0; n < idx.size(); ++n) idx[n] = notes[n].idx;
    std::vector<std::size_t> ordine(waypoints.size());
    std::iota(ordine.begin(), ordine.end(), std::size_t{0});
    std::stable_sort(ordine.begin(), ordine.end(), [&](std::size_t a, std::size_t b) { return idx[a] < idx[b]; });
    waypoints = waypoints.in_ordine(ordine);
    notes = elenco_notes();
    for (const std::size_t i : ordine) notes.aggiungi({.idx = idx[i]});
}

// The waypoints tied to the track: each one's nearest point on the full track, found once and
// used for the debug block and the ordering, then held by the ORIG notes, which give the cut;
// and the cut with its own notes. Both documents' notes start here, before their lengths are
// measured, so that no list of points is kept beside them.
struct legami {
    elenco_notes notes_orig;
    taglio_variante taglio;
};

// Finds the nearest points, traces the debug block, puts the waypoints in track order and
// cuts the track. The index of the track is dropped before the documents are composed.
legami lega_waypoints(const punti_track& punti, lista_waypoints& waypoints, std::ostream& traccia,
                      std::size_t thread) {
    const posizioni_track track = posizioni_di(punti);
    const indice_track indice = prepara_indice_per(track, waypoints.size(), thread);
    legami l;
    l.notes_orig = note_piu_vicine(indice, waypoints, thread);
    traccia_debug(traccia, waypoints, l.notes_orig);
    ordina_per_indice(waypoints, l.notes_orig);
    l.taglio = taglia_track(track, waypoints, l.notes_orig, indice);
    return l;
}

// Measures both documents' notes and tracks into the record `c`, whose track, waypoints and
// options are set, and completes it.
void misura_corsa(corsa& c, legami l, std::size_t thread) {
    const posizioni_track track = posizioni_di(c.dati.track);
    // The distances along the track, computed once for both walks when it is short enough
    // to keep them (the RDP document's cut is a part of the track).
    const std::vector<double> distanze = distanze_condivise(track, thread);
    // The two documents' measures are independent: the two walks run side by side when the
    // run may use more than one thread.
    notes_e_km orig;
    in_parallelo(2, 1, numero_thread(thread) > 1 ? 2 : 1, [&](std::size_t quale, std::size_t) {
        if (quale == 0)
            orig = misura_lunghezze(track, std::move(l.notes_orig), thread, distanze);
        else
            c.rdp = calcola_variante_ridotta(track, std::move(l.taglio), thread, distanze);
    });
    c.notes_orig = std::move(orig.notes);
    c.km_orig = orig.km;
    componi_corsa(c);
}

// The summary of a run before anything is written: what it found, and its far waypoints
// counted with the farthest.
documenti_scritti riepiloga(std::shared_ptr<const corsa> c, std::vector<rilievo> rilievi) {
    documenti_scritti scritti;
    elenca_lontani(*c, [&](const waypoint_lontano& w) {
        ++scritti.quanti_lontani;
        if (!scritti.piu_lontano || w.metri > scritti.piu_lontano->metri) scritti.piu_lontano = w;
    });
    scritti.record = std::move(c);
    scritti.rilievi = std::move(rilievi);
    return scritti;
}

// What the input says of itself before it is measured: its root, where the waypoints came
// from, its track, coordinates beyond their range (see rilievo).
std::vector<rilievo> rileva_input(const dati_input& dati, const scelta_waypoints& scelta) {
    std::vector<rilievo> rilievi;
    if (dati.radice != "gpx") rilievi.push_back({"warn_root", {{"elemento", cita_valore(dati.radice)}}});
    if (scelta.fonte == fonte_waypoints::file_wpt && scelta.motivo == motivo_file_wpt::unico)
        rilievi.push_back({"note_wpt_only", {{"file_wpt", scelta.file_wpt}}, false});
    if (scelta.fonte == fonte_waypoints::file_wpt && scelta.motivo == motivo_file_wpt::primo)
        rilievi.push_back({"note_wpt_first",
                           {{"file_wpt", scelta.file_wpt}, {"candidati", testo_intero(scelta.candidati)}}, false});
    const posizioni_track track = posizioni_di(dati.track);
    if (track.lat.empty()) rilievi.push_back({"warn_no_track", {}});
    std::size_t punti_fuori = 0, primo_punto = 0;
    for (std::size_t i = 0; i < track.lat.size(); ++i)
        if (!coordinate_valide(track.lat[i], track.lon[i]) && punti_fuori++ == 0) primo_punto = i;
    if (punti_fuori)
        rilievi.push_back({"warn_points_out_of_range",
                           {{"numero", testo_intero(punti_fuori)},
                            {"lat", testo_numero(track.lat[primo_punto])},
                            {"lon", testo_numero(track.lon[primo_punto])}}});
    std::size_t waypoints_fuori = 0;
    std::optional<vista_waypoint> primo_waypoint;
    for (const vista_waypoint w : scelta.waypoints)
        if (!coordinate_valide(w.lat, w.lon) && waypoints_fuori++ == 0) primo_waypoint = w;
    if (primo_waypoint && primo_waypoint->name.empty())
        rilievi.push_back({"warn_waypoints_out_of_range_unnamed",
                           {{"numero", testo_intero(waypoints_fuori)},
                            {"lat", testo_numero(primo_waypoint->lat)},
                            {"lon", testo_numero(primo_waypoint->lon)}}});
    else if (primo_waypoint)
        rilievi.push_back({"warn_waypoints_out_of_range",
                           {{"numero", testo_intero(waypoints_fuori)},
                            {"nome", cita_valore(primo_waypoint->name)},
                            {"lat", testo_numero(primo_waypoint->lat)},
                            {"lon", testo_numero(primo_waypoint->lon)}}});
    return rilievi;
}

// The numbers of both documents that are not a number: the notes' lengths and positions
// (their waypoints', in each document) and the documents' lengths. The tracks' positions are
// always finite numbers as read, so the headings, angles of their differences, are numbers
// too.
std::size_t conta_nan(const corsa& c) {
    std::size_t quanti = std::isnan(c.km_orig) + std::isnan(c.rdp.km);
    for (const elenco_notes* notes : {&c.notes_orig, &c.rdp.notes})
        for (std::size_t k = 0; k < notes->size(); ++k) {
            const nota n = (*notes)[k];
            const vista_waypoint w = c.waypoints[k];
            for (const double v : {n.km_prog, n.km_parz, w.lat, w.lon}) quanti += std::isnan(v);
        }
    return quanti;
}

// The run's progress: `quota` of it done; throws conversione_annullata once it is cancelled.
void avanza(osservatore_conversione& o, double quota) {
    if (o.annullata()) throw conversione_annullata();
    o.avanza(quota);
}

// Where the steps after the reading take the progress: the nearest points, the measures,
// then the writing up to the end.
constexpr double QUOTA_RICERCA = QUOTA_LETTURA + 0.03;
constexpr double QUOTA_MISURE = QUOTA_RICERCA + 0.03;
constexpr double QUOTA_SCRITTURA = 0.98;

// The threads of each step for a track of `punti` points: the work of a step, in units of one
// distance (thread_utili), is about 2 a point for the nearest points (building the tree and
// the cut's searches), 5 for the measures (two walks, the thinning) and 8 for writing both
// documents, as the steps' times on one thread compare with calcola_segmenti's.
struct thread_dei_passi {
    std::size_t ricerca, misure, scrittura;
};

thread_dei_passi thread_per(std::size_t punti, std::size_t thread) {
    return {thread_utili(2 * punti, thread), thread_utili(5 * punti, thread), thread_utili(8 * punti, thread)};
}

// The file read: the share of its bytes read so far.
std::function<void(std::uint64_t, std::uint64_t)> lettura_per(osservatore_conversione& o) {
    return [&o](std::uint64_t letti, std::uint64_t dimensione) {
        const double quota =
            dimensione > 0 ? static_cast<double>(std::min(letti, dimensione)) / static_cast<double>(dimensione) : 0.0;
        avanza(o, QUOTA_LETTURA * quota);
    };
}

// The record of the run: the file's names, what was read, the waypoints in track order with
// their notes measured on both documents.
std::shared_ptr<corsa> componi(const std::string& file_gpx, const opzioni_conversione& opzioni, dati_input dati,
                               lista_waypoints waypoints, legami l, std::size_t thread) {
    auto c = std::make_shared<corsa>();
    c->file_gpx = file_gpx;
    c->titolo = senza_estensione(nome_di(file_gpx));
    c->cartella = opzioni.cartella_uscita.empty() ? cartella_di(file_gpx) : opzioni.cartella_uscita;
    c->dati = std::move(dati);
    c->waypoints = std::move(waypoints);
    c->limite_m = opzioni.distanza_massima_m;
    misura_corsa(*c, std::move(l), thread);
    return c;
}

// The observer as output/rinomine.h asks for it.
condotta_cartella condotta_per(const opzioni_conversione& opzioni, osservatore_conversione& o) {
    return {.in_attesa = [&o](const std::string& cartella) { o.in_attesa(cartella); },
            .avvisa = [&o](const avviso_cartella& a) { o.avvisa_cartella(a); },
            .secondi_massimi = opzioni.attesa_massima_s,
            .annulla = [&o] { return o.annullata(); }};
}

// A writer whose work goes mostly on one thread (scrittore::a_parte), at work on a thread of
// its own into a set of its own, and what became of it.
struct scrittura_a_parte {
    explicit scrittura_a_parte(const condotta_cartella* condotta) : uscite(condotta) {}
    file_insieme uscite;
    std::optional<errore_conversione> non_scritto;
    std::exception_ptr errore;
    std::thread filo;
};

// Has each writer write its files for `c` into `uscite`, each with its share of the progress:
// those that work mostly on one thread beside the others, on threads of their own started
// first, their files taken into `uscite` after the others'; the others in turn. Records what
// they wrote, or could not write, in `scritti`, in the writers' order.
void scrivi_tutte(const corsa& c, const opzioni_conversione& opzioni, osservatore_conversione& o,
                  file_insieme& uscite, const condotta_cartella& condotta, documenti_scritti& scritti) {
    const std::size_t n = opzioni.scrittori.size();
    const std::size_t thread = thread_per(numero_punti(c.dati.track), opzioni.thread).scrittura;
    // The share each writer has done, told as their sum: the progress only goes forward.
    std::mutex guardia_quote;
    std::vector<double> quote(n, 0.0);
    const auto avanza_scrittore = [&](std::size_t i, double q) {
        const std::lock_guard<std::mutex> l(guardia_quote);
        quote[i] = std::max(quote[i], std::clamp(q, 0.0, 1.0));
        double fatte = 0.0;
        for (const double v : quote) fatte += v;
        avanza(o, QUOTA_MISURE + (QUOTA_SCRITTURA - QUOTA_MISURE) * fatte / static_cast<double>(n));
    };
    std::vector<std::optional<errore_conversione>> non_scritti(n);

    // Only beside another writer: alone, a writer runs where the run does.
    const bool accanto = std::ranges::any_of(opzioni.scrittori, [](const auto& w) { return !w->a_parte(); });
    std::vector<std::unique_ptr<scrittura_a_parte>> a_parte(n);
    std::atomic<bool> fermati{false};
    const auto aspetta_tutti = [&] {
        for (const std::unique_ptr<scrittura_a_parte>& a : a_parte)
            if (a && a->filo.joinable()) a->filo.join();
    };
    try {
        for (std::size_t i = 0; accanto && i < n; ++i) {
            const scrittore& w = *opzioni.scrittori[i];
            if (!w.a_parte()) continue;
            auto a = std::make_unique<scrittura_a_parte>(&condotta);
            try {
                a->filo = std::thread([&, i, a = a.get()] {
                    try {
                        scrittura s{.uscite = a->uscite, .thread = thread, .avanzamento = [&](double q) {
                                        if (fermati) throw conversione_annullata();
                                        avanza_scrittore(i, q);
                                    }};
                        w.scrivi(c, s);
                        a->non_scritto = std::move(s.non_scritto);
                    } catch (...) {
                        a->errore = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                continue;  // no thread to be had: written in turn with the others
            }
            a_parte[i] = std::move(a);
        }
        // The others in turn; the last of a step ends it.
        std::string_view tappa_aperta;
        for (std::size_t i = 0; i < n; ++i) {
            if (a_parte[i]) continue;
            const scrittore& w = *opzioni.scrittori[i];
            if (!tappa_aperta.empty() && tappa_aperta != w.tappa()) o.fine_tappa(tappa_aperta);
            tappa_aperta = w.tappa();
            avanza_scrittore(i, 0.0);
            scrittura s{.uscite = uscite, .thread = thread, .avanzamento = [&](double q) { avanza_scrittore(i, q); }};
            w.scrivi(c, s);
            avanza_scrittore(i, 1.0);
            non_scritti[i] = std::move(s.non_scritto);
        }
        if (!tappa_aperta.empty()) o.fine_tappa(tappa_aperta);
    } catch (...) {
        fermati = true;
        aspetta_tutti();
        throw;
    }
    aspetta_tutti();
    // The writers beside end their steps once the others are done: each step's time is what
    // it added to the run.
    for (std::size_t i = 0; i < n; ++i) {
        if (!a_parte[i]) continue;
        if (a_parte[i]->errore) std::rethrow_exception(a_parte[i]->errore);
        non_scritti[i] = std::move(a_parte[i]->non_scritto);
        uscite.accogli(a_parte[i]->uscite);
        if (i + 1 == n || !a_parte[i + 1] || opzioni.scrittori[i + 1]->tappa() != opzioni.scrittori[i]->tappa())
            o.fine_tappa(opzioni.scrittori[i]->tappa());
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (non_scritti[i])
            scritti.non_scritti.push_back(std::move(*non_scritti[i]));
        else
            for (const forma_uscita& f : opzioni.scrittori[i]->forme()) scritti.file.push_back(percorso_uscita(c, f));
    }
}

// Puts every output of the run in place together, and ends the step "disco". False, after
// the warning and its trace line, when one exists already and the run is to replace none:
// then nothing has been written.
bool metti_al_posto(file_insieme& uscite, const corsa& c, const opzioni_conversione& opzioni,
                    osservatore_conversione& o, std::ostream& traccia) {
    try {
        uscite.concludi(opzioni.non_sovrascrivere ? se_presente::fermati : se_presente::sostituisci);
    } catch (const file_presente& presente) {
        o.avvisa({"exists_title", "warn_exists", c.file_gpx, presente.percorso});
        traccia_riga(traccia, "Conversione interrotta: il file esiste già: " + rendi_stampabile(presente.percorso));
        return false;
    }
    o.fine_tappa("disco");
    return true;
}

// One trace line for each file written: "JSON creato: …", "SVG creato: …" and the like.
void traccia_scritti(std::ostream& traccia, const corsa& c, const opzioni_conversione& opzioni,
                     const documenti_scritti& scritti) {
    std::size_t k = 0;
    for (const std::shared_ptr<const scrittore>& w : opzioni.scrittori)
        for (const forma_uscita& f : w->forme())
            if (k < scritti.file.size() && scritti.file[k] == percorso_uscita(c, f))
                traccia_riga(traccia, std::string(f.traccia) + rendi_stampabile(scritti.file[k++]));
}

}  // namespace

std::size_t waypoint_misurati(const corsa& c) { return numero_punti(c.dati.track) > 0 ? c.waypoints.size() : 0; }

bool taglio_vuoto(const corsa& c) { return numero_punti(c.dati.track) > 0 && c.rdp.quanti == 0; }

std::string testo_limite(double limite_m) {
    std::string testo = testo_numero(limite_m);
    if (testo.ends_with(".0")) testo.resize(testo.size() - 2);
    return testo;
}

elenco_scrittori scrittori_per(const uscite_chieste& chieste) {
    elenco_scrittori scrittori;
    if (chieste.documenti) scrittori.push_back(scrittore_documenti());
    if (chieste.anteprima) scrittori.push_back(scrittore_anteprima(chieste.parole_anteprima));
    if (chieste.geojson) scrittori.push_back(scrittore_geojson());
    if (chieste.openrally) scrittori.push_back(scrittore_openrally("gpxnotes " GPXNOTES_VERSIONE));
    if (chieste.roadbook)
        scrittori.push_back(scrittore_roadbook(
            {.carta = chieste.carta, .testi = chieste.parole_roadbook, .creatore = "gpxnotes " GPXNOTES_VERSIONE}));
    return scrittori;
}

std::optional<documenti_scritti> scrivi_uscite(const corsa& c, std::ostream& traccia,
                                               const opzioni_conversione& opzioni,
                                               osservatore_conversione& osservatore) {
    documenti_scritti scritti;
    const condotta_cartella condotta = condotta_per(opzioni, osservatore);
    // Every output goes to a temporary file first; all are put in place together at the end.
    file_insieme uscite(&condotta);
    scrivi_tutte(c, opzioni, osservatore, uscite, condotta, scritti);
    avanza(osservatore, QUOTA_SCRITTURA);  // the last moment to cancel: then everything is put in place
    if (!metti_al_posto(uscite, c, opzioni, osservatore, traccia)) return std::nullopt;
    traccia_scritti(traccia, c, opzioni, scritti);
    return scritti;
}

std::optional<documenti_scritti> converti_file(const std::string& file_gpx, std::ostream& traccia,
                                               const opzioni_conversione& opzioni, osservatore_conversione& o) {
    avanza(o, 0.0);
    dati_input dati = carica_file_gpx(file_gpx, lettura_per(o), opzioni.thread);
    o.fine_tappa("lettura");
    if (dati.esportazione_propria) {
        o.avvisa({.chiave_titolo = "own_export_title",
                  .chiave_testo = "warn_own_export",
                  .file = file_gpx,
                  .esportazione_propria = true});
        traccia_riga(traccia, "File saltato: è un GPX OpenRally scritto da gpxnotes.");
        return std::nullopt;
    }
    traccia_input(traccia, dati);
    scelta_waypoints scelta = scegli_waypoints(dati, file_gpx);
    if (!annuncia_scelta(scelta, file_gpx, o, traccia)) return std::nullopt;
    std::vector<rilievo> rilievi = rileva_input(dati, scelta);
    avanza(o, QUOTA_LETTURA);

    const thread_dei_passi thread = thread_per(numero_punti(dati.track), opzioni.thread);
    legami legati = lega_waypoints(dati.track, scelta.waypoints, traccia, thread.ricerca);
    o.fine_tappa("ricerca");
    avanza(o, QUOTA_RICERCA);

    std::shared_ptr<const corsa> c =
        componi(file_gpx, opzioni, std::move(dati), std::move(scelta.waypoints), std::move(legati), thread.misure);
    o.fine_tappa("misure");
    avanza(o, QUOTA_MISURE);
    if (const std::size_t nan = conta_nan(*c)) rilievi.push_back({"warn_nan", {{"numero", testo_intero(nan)}}});
    documenti_scritti scritti = riepiloga(c, std::move(rilievi));
    if (!o.prima_di_scrivere(scritti)) {
        traccia_riga(traccia, "Conversione interrotta: documenti non scritti.");
        return std::nullopt;
    }
    std::optional<documenti_scritti> uscite = scrivi_uscite(*c, traccia, opzioni, o);
    if (!uscite) return std::nullopt;
    scritti.file = std::move(uscite->file);
    scritti.non_scritti = std::move(uscite->non_scritti);
    o.avanza(1.0);
    return scritti;
}

std::optional<documenti_scritti> converti_file(const std::string& file_gpx, std::ostream& traccia,
                                               const opzioni_conversione& opzioni) {
    osservatore_conversione nessuno;
    return converti_file(file_gpx, traccia, opzioni, nessuno);
}

}  // namespace gpxnotes
