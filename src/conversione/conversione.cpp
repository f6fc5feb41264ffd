#include "conversione/conversione.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <ostream>
#include <vector>

#include "base/numeri.h"
#include "parallelo/parallelo.h"
#include "base/percorsi.h"
#include "base/testo.h"
#include "conversione/esportazioni.h"
#include "input/gpx.h"
#include "input/wpt.h"
#include "misure/distanza.h"
#include "misure/indice.h"
#include "misure/note.h"
#include "misure/riduzione.h"
#include "output/anteprima.h"
#include "output/documento.h"
#include "output/file_atomico.h"

namespace gpxnotes {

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
bool annuncia_scelta(const scelta_waypoints& scelta, const std::string& file_gpx, const avviso_fn& mostra_avviso,
                     std::ostream& traccia) {
    switch (scelta.fonte) {
    case fonte_waypoints::wpt:
    case fonte_waypoints::cmt: return true;
    case fonte_waypoints::file_wpt:
        traccia_riga(traccia, "File WPT trovato: " + rendi_stampabile(scelta.file_wpt));
        traccia_riga(traccia, "Waypoint letti da WPT: " + testo_intero(scelta.waypoints.size()));
        return true;
    case fonte_waypoints::nessun_file_wpt:
        mostra_avviso({"wpt_not_found_title", "wpt_not_found_msg", file_gpx});
        traccia_riga(traccia, "Conversione interrotta: nessun file .wpt trovato nella stessa cartella.");
        return false;
    case fonte_waypoints::file_wpt_vuoto:
        mostra_avviso({"wpt_invalid_title", "wpt_invalid_msg", file_gpx});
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

// What the two documents hold besides the title and the full track.
struct contenuto_documenti {
    elenco_notes notes_orig;
    std::string km_orig;
    variante_ridotta rdp;
    std::string km_rdp;
};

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

contenuto_documenti componi_documenti(const punti_track& punti, legami l, std::size_t thread) {
    const posizioni_track track = posizioni_di(punti);
    contenuto_documenti c;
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
    c.km_orig = testo_numero(orig.km);
    c.km_rdp = testo_numero(c.rdp.km);
    return c;
}

// Waypoint i's distance from its nearest point of the track, its ORIG note's, the
// waypoint's position first as in the nearest-point search; the track is not empty.
double distanza_dalla_traccia(posizioni_track track, const lista_waypoints& waypoints, const elenco_notes& notes,
                              std::size_t i) {
    const vista_waypoint w = waypoints[i];
    const std::size_t p = notes[i].idx;
    return distanza(w.lat, w.lon, track.lat[p], track.lon[p]);
}

// Ties every waypoint of `scritti` to the point of its note, for elenca_lontani, and counts
// those farther than `limite_m`, with the farthest.
void misura_lontani(const punti_track& punti, const elenco_notes& notes, double limite_m, documenti_scritti& scritti) {
    if (numero_punti(punti) == 0) return;
    const posizioni_track track = posizioni_di(punti);
    const auto legami = std::make_shared<legami_waypoint>();
    legami->limite_m = limite_m;
    legami->punti.reserve(notes.gruppi().size());
    for (std::size_t g = 0; g < notes.gruppi().size(); ++g) {
        const std::size_t p = notes.gruppi()[g].idx;
        legami->punti.push_back({notes.primo_del_gruppo(g), track.lat[p], track.lon[p]});
    }
    scritti.waypoint_misurati = scritti.waypoints->size();
    scritti.legami = legami;
    elenca_lontani(scritti, [&](const waypoint_lontano& w) {
        ++scritti.quanti_lontani;
        if (!scritti.piu_lontano || w.metri > scritti.piu_lontano->metri) scritti.piu_lontano = w;
    });
}

// Within ±90 of latitude and ±180 of longitude.
bool coordinate_valide(double lat, double lon) { return std::abs(lat) <= 90.0 && std::abs(lon) <= 180.0; }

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
std::size_t conta_nan(const contenuto_documenti& c, const lista_waypoints& waypoints) {
    std::size_t quanti = (c.km_orig == "NaN") + (c.km_rdp == "NaN");
    for (const elenco_notes* notes : {&c.notes_orig, &c.rdp.notes})
        for (std::size_t k = 0; k < notes->size(); ++k) {
            const nota n = (*notes)[k];
            const vista_waypoint w = waypoints[k];
            for (const double v : {n.km_prog, n.km_parz, w.lat, w.lon}) quanti += std::isnan(v);
        }
    return quanti;
}

void segna_tappa(const opzioni_conversione& opzioni, std::string_view tappa) {
    if (opzioni.fine_tappa) opzioni.fine_tappa(tappa);
}

// The run's progress: `quota` of it done; throws conversione_annullata once it is cancelled.
void avanza(const opzioni_conversione& opzioni, double quota) {
    if (opzioni.annulla && opzioni.annulla->load(std::memory_order_relaxed)) throw conversione_annullata();
    if (opzioni.avanzamento) opzioni.avanzamento(quota);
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
std::function<void(std::uint64_t, std::uint64_t)> lettura_per(const opzioni_conversione& opzioni) {
    if (!opzioni.avanzamento && !opzioni.annulla) return {};
    return [&opzioni](std::uint64_t letti, std::uint64_t dimensione) {
        const double quota =
            dimensione > 0 ? static_cast<double>(std::min(letti, dimensione)) / static_cast<double>(dimensione) : 0.0;
        avanza(opzioni, QUOTA_LETTURA * quota);
    };
}

// What the documents hold, before anything is written.
documenti_scritti riepiloga(const punti_track& track, const contenuto_documenti& c) {
    documenti_scritti scritti;
    scritti.km_orig = c.km_orig;
    scritti.km_rdp = c.km_rdp;
    scritti.note_count = c.notes_orig.size();
    scritti.punti_orig = numero_punti(track);
    scritti.punti_rdp = c.rdp.quanti;
    return scritti;
}

// Writes ORIG<titolo>.json and RDP<titolo>.json, each complete, to temporary files of
// `uscite`, which puts them in place with the run's other outputs.
void salva_documenti(file_insieme& uscite, const std::string& file_gpx, const nomi_documenti& nomi,
                     const punti_track& track, const lista_waypoints& waypoints, const contenuto_documenti& c,
                     const opzioni_conversione& opzioni, std::size_t thread) {
    const std::string titolo(senza_estensione(nome_di(file_gpx)));
    file_atomico& orig = uscite.aggiungi(nomi.file_orig);
    file_atomico& rdp = uscite.aggiungi(nomi.file_rdp);
    const pezzo_scritto_fn scritto = [&](std::size_t fatti, std::size_t tutti) {
        avanza(opzioni, QUOTA_MISURE + (QUOTA_SCRITTURA - QUOTA_MISURE) * static_cast<double>(fatti) /
                                           static_cast<double>(tutti));
    };
    scrivi_documenti(orig,
                     {.titolo = titolo,
                      .km_totali = c.km_orig,
                      .notes = c.notes_orig,
                      .waypoints = &waypoints,
                      .track = &track},
                     rdp,
                     {.titolo = titolo,
                      .km_totali = c.km_rdp,
                      .notes = c.rdp.notes,
                      .waypoints = &waypoints,
                      .track = &track,
                      .scelti = &c.rdp.tenuti,
                      .primo = c.rdp.inizio,
                      .posti = c.rdp.posti},
                     thread, opzioni.avanzamento || opzioni.annulla ? scritto : pezzo_scritto_fn{});
    segna_tappa(opzioni, "scrittura");
}

// Puts every output of the run in place together, and ends the step "disco". False, after
// the warning and its trace line, when one exists already and the run is to replace none:
// then nothing has been written.
bool metti_al_posto(file_insieme& uscite, const std::string& file_gpx, const opzioni_conversione& opzioni,
                    const avviso_fn& mostra_avviso, std::ostream& traccia) {
    try {
        uscite.concludi(opzioni.non_sovrascrivere ? se_presente::fermati : se_presente::sostituisci);
    } catch (const file_presente& presente) {
        mostra_avviso({"exists_title", "warn_exists", file_gpx, presente.percorso});
        traccia_riga(traccia, "Conversione interrotta: il file esiste già: " + rendi_stampabile(presente.percorso));
        return false;
    }
    segna_tappa(opzioni, "disco");
    return true;
}

// The preview of the documents: both tracks, drawn segment by segment, and the ties of the
// ORIG notes.
std::string componi_anteprima(const std::string& file_gpx, const dati_input& dati, const lista_waypoints& waypoints,
                              const contenuto_documenti& c, const opzioni_conversione& opzioni) {
    std::vector<double> metri;
    std::vector<bool> lontani;
    if (numero_punti(dati.track) > 0) {
        const posizioni_track track = posizioni_di(dati.track);
        metri.reserve(waypoints.size());
        lontani.reserve(waypoints.size());
        for (std::size_t i = 0; i < waypoints.size(); ++i) {
            metri.push_back(distanza_dalla_traccia(track, waypoints, c.notes_orig, i));
            lontani.push_back(lontano_dalla_traccia(metri.back(), opzioni.distanza_massima_m));
        }
    }
    return testo_anteprima({.titolo = std::string(senza_estensione(nome_di(file_gpx))),
                            .track = posizioni_di(dati.track),
                            .inizi_segmenti = dati.inizi_segmenti,
                            .ridotta = &c.rdp.tenuti,
                            .inizio_ridotta = c.rdp.inizio,
                            .notes = c.notes_orig,
                            .waypoints = &waypoints,
                            .distanze_m = metri,
                            .lontani = std::move(lontani),
                            .testi = opzioni.parole_anteprima});
}

}  // namespace

void elenca_lontani(const documenti_scritti& d, const std::function<void(const waypoint_lontano&)>& fai) {
    if (!d.legami || !d.waypoints) return;
    const std::vector<legami_waypoint::punto_di_gruppo>& punti = d.legami->punti;
    const std::size_t quanti = std::min(d.waypoint_misurati, d.waypoints->size());
    for (std::size_t g = 0; g < punti.size(); ++g) {
        const std::size_t fine = std::min(quanti, g + 1 < punti.size() ? punti[g + 1].primo : quanti);
        for (std::size_t i = punti[g].primo; i < fine; ++i) {
            // The waypoint's position first, as in the nearest-point search.
            const vista_waypoint w = (*d.waypoints)[i];
            const double metri = distanza(w.lat, w.lon, punti[g].lat, punti[g].lon);
            if (lontano_dalla_traccia(metri, d.legami->limite_m)) fai({i + 1, metri});
        }
    }
}

std::string_view nome_lontano(const documenti_scritti& d, const waypoint_lontano& w) {
    return d.waypoints && w.numero >= 1 && w.numero <= d.waypoints->size() ? (*d.waypoints)[w.numero - 1].name
                                                                             : std::string_view();
}

bool lontano_dalla_traccia(double metri, double limite_m) {
    return limite_m > 0.0 && arrotonda(metri, 1) > limite_m;
}

std::string testo_metri(double metri) { return testo_fisso(metri, 1); }

nomi_documenti nomi_documenti_di(const std::string& file_gpx, const opzioni_conversione& opzioni) {
    const std::string titolo(senza_estensione(nome_di(file_gpx)));
    const std::string cartella = opzioni.cartella_uscita.empty() ? cartella_di(file_gpx) : opzioni.cartella_uscita;
    return {.file_orig = unisci(cartella, "ORIG" + titolo + ".json"),
            .file_rdp = unisci(cartella, "RDP" + titolo + ".json"),
            .file_anteprima = unisci(cartella, "PREVIEW" + titolo + ".svg"),
            .file_geojson_orig = unisci(cartella, "ORIG" + titolo + ".geojson"),
            .file_geojson_rdp = unisci(cartella, "RDP" + titolo + ".geojson"),
            .file_openrally = unisci(cartella, "OPENRALLY" + titolo + ".gpx")};
}

std::optional<documenti_scritti> converti_file(const std::string& file_gpx, const avviso_fn& mostra_avviso,
                                               std::ostream& traccia, const opzioni_conversione& opzioni) {
    avanza(opzioni, 0.0);
    dati_input dati = carica_file_gpx(file_gpx, lettura_per(opzioni));
    segna_tappa(opzioni, "lettura");
    traccia_input(traccia, dati);
    scelta_waypoints scelta = scegli_waypoints(dati, file_gpx);
    if (!annuncia_scelta(scelta, file_gpx, mostra_avviso, traccia)) return std::nullopt;
    std::vector<rilievo> rilievi = rileva_input(dati, scelta);
    avanza(opzioni, QUOTA_LETTURA);

    const thread_dei_passi thread = thread_per(numero_punti(dati.track), opzioni.thread);
    legami legati = lega_waypoints(dati.track, scelta.waypoints, traccia, thread.ricerca);
    // In track order from here on; the summary keeps them for the names of far waypoints.
    const std::shared_ptr<const lista_waypoints> waypoints =
        std::make_shared<const lista_waypoints>(std::move(scelta.waypoints));
    segna_tappa(opzioni, "ricerca");
    avanza(opzioni, QUOTA_RICERCA);

    const contenuto_documenti contenuto = componi_documenti(dati.track, std::move(legati), thread.misure);
    segna_tappa(opzioni, "misure");
    avanza(opzioni, QUOTA_MISURE);
    const nomi_documenti nomi = nomi_documenti_di(file_gpx, opzioni);
    documenti_scritti scritti = riepiloga(dati.track, contenuto);
    if (opzioni.documenti) {
        scritti.file_orig = nomi.file_orig;
        scritti.file_rdp = nomi.file_rdp;
    }
    scritti.waypoints = waypoints;
    misura_lontani(dati.track, contenuto.notes_orig, opzioni.distanza_massima_m, scritti);
    if (const std::size_t nan = conta_nan(contenuto, *waypoints))
        rilievi.push_back({"warn_nan", {{"numero", testo_intero(nan)}}});
    scritti.rilievi = std::move(rilievi);
    if (opzioni.prima_di_scrivere && !opzioni.prima_di_scrivere(scritti)) {
        traccia_riga(traccia, "Conversione interrotta: documenti non scritti.");
        return std::nullopt;
    }
    // Every output goes to a temporary file first; all are put in place together at the end.
    file_insieme uscite;
    if (opzioni.documenti) salva_documenti(uscite, file_gpx, nomi, dati.track, *waypoints, contenuto, opzioni,
                                             thread.scrittura);
    if (opzioni.documenti && (opzioni.anteprima || opzioni.anteprima_in_memoria)) {
        std::string svg = componi_anteprima(file_gpx, dati, *waypoints, contenuto, opzioni);
        if (opzioni.anteprima) {
            scrivi(uscite.aggiungi(nomi.file_anteprima), svg);
            scritti.file_anteprima = nomi.file_anteprima;
        }
        if (opzioni.anteprima_in_memoria) scritti.testo_anteprima = std::move(svg);
        segna_tappa(opzioni, "anteprima");
    }
    scrivi_esportazioni(file_gpx, nomi,
                        {.titolo = std::string(senza_estensione(nome_di(file_gpx))),
                         .track = dati.track,
                         .inizi_segmenti = dati.inizi_segmenti,
                         .waypoints = *waypoints,
                         .notes_orig = contenuto.notes_orig,
                         .km_orig = contenuto.km_orig,
                         .rdp = contenuto.rdp,
                         .km_rdp = contenuto.km_rdp},
                        opzioni, uscite, scritti);
    avanza(opzioni, QUOTA_SCRITTURA);  // the last moment to cancel: then everything is put in place
    if (!metti_al_posto(uscite, file_gpx, opzioni, mostra_avviso, traccia)) return std::nullopt;
    if (opzioni.documenti) {
        traccia_riga(traccia, "JSON creato: " + rendi_stampabile(scritti.file_orig));
        traccia_riga(traccia, "JSON creato: " + rendi_stampabile(scritti.file_rdp));
    }
    if (!scritti.file_anteprima.empty())
        traccia_riga(traccia, "SVG creato: " + rendi_stampabile(scritti.file_anteprima));
    traccia_esportazioni(traccia, scritti);
    if (opzioni.avanzamento) opzioni.avanzamento(1.0);
    return scritti;
}

std::optional<documenti_scritti> esporta_file(const std::string& file_gpx, const avviso_fn& mostra_avviso,
                                              std::ostream& traccia, const opzioni_conversione& opzioni) {
    opzioni_conversione solo_esportazioni = opzioni;
    solo_esportazioni.documenti = false;
    return converti_file(file_gpx, mostra_avviso, traccia, solo_esportazioni);
}

}  // namespace gpxnotes
