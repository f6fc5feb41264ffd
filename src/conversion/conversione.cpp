/*
 * Turns one GPX file into two JSON documents beside it, ORIG with the full track and RDP with a
 * reduced one. The waypoints come from the first source that has some; each is tied to its nearest
 * track point, and the pairs are put in track order before the notes and the reduction are worked
 * out from them. Waypoints and indices are parallel lists throughout. Failures leave as
 * errore_conversione, which carries a message key and fields so that its text can be built again
 * in another language.
 */
#include "conversion/conversione.h"

#include <algorithm>
#include <iostream>
#include <numeric>
#include <ostream>

#include "conversion/documento.h"
#include "conversion/misure.h"
#include "conversion/percorsi.h"
#include "conversion/riduzione.h"
#include "input/gpx.h"
#include "input/testo.h"
#include "input/wpt.h"
#include "ui/messaggi.h"

namespace {

std::string componi_errore(std::string_view lingua, const std::string& chiave,
                           const std::vector<std::pair<std::string, std::string>>& campi) {
    std::string testo = testo_in(lingua, chiave);
    for (const auto& [nome, valore] : campi) testo = riempi_segnaposto(std::move(testo), nome, valore);
    return testo;
}

// Flushed line by line, so the trace already shows how far a run got if a later step throws.
void traccia_riga(std::ostream& traccia, std::string_view riga) {
    traccia << riga << '\n' << std::flush;
}

}  // namespace

// The base is built first, from the parameters while they are still whole; only then are they
// moved into the members.
errore_conversione::errore_conversione(std::string chiave_, std::vector<std::pair<std::string, std::string>> campi_)
    : std::runtime_error(componi_errore("it", chiave_, campi_)), chiave(std::move(chiave_)), campi(std::move(campi_)) {}

std::string testo_errore(const errore_conversione& errore, std::string_view lingua) {
    return componi_errore(lingua, errore.chiave, errore.campi);
}

std::optional<std::pair<std::string, std::string>> converti_file(const std::string& file_gpx,
                                                                 const mostra_avviso_fn& mostra_avviso) {
    return converti_file(file_gpx, mostra_avviso, std::cout);
}

std::optional<std::pair<std::string, std::string>> converti_file(const std::string& file_gpx,
                                                                 const mostra_avviso_fn& mostra_avviso,
                                                                 std::ostream& traccia) {
    const std::string titolo(senza_estensione(nome_di(file_gpx)));
    dati_input dati = carica_file_gpx(file_gpx);

    traccia_riga(traccia, "TIPO INPUT: " + dati.tipo_input);
    traccia_riga(traccia, "WPT letti: " + testo_intero(dati.waypoints_wpt.size()));
    traccia_riga(traccia, "CMT letti: " + testo_intero(dati.waypoints_cmt.size()));

    std::vector<waypoint> waypoints;
    // The first source with waypoints wins and the rest are ignored: waypoints_wpt, then
    // waypoints_cmt, and only when both are empty a .wpt file looked for beside the input.
    if (!dati.waypoints_wpt.empty()) {
        waypoints = std::move(dati.waypoints_wpt);
    } else if (!dati.waypoints_cmt.empty()) {
        waypoints = std::move(dati.waypoints_cmt);
    } else {
        const std::optional<std::string> file_wpt = cerca_file_wpt_nella_cartella(file_gpx);
        if (!file_wpt) {
            mostra_avviso(t("wpt_not_found_title"), t("wpt_not_found_msg"));
            traccia_riga(traccia, "Conversione interrotta: nessun file .wpt trovato nella stessa cartella.");
            return std::nullopt;
        }
        waypoints = carica_file_wpt(*file_wpt);
        if (waypoints.empty()) {
            mostra_avviso(t("wpt_invalid_title"), t("wpt_invalid_msg"));
            traccia_riga(traccia, "Conversione interrotta: il file .wpt non contiene waypoint validi: " + *file_wpt);
            return std::nullopt;
        }
        traccia_riga(traccia, "File WPT trovato: " + *file_wpt);
        traccia_riga(traccia, "Waypoint letti da WPT: " + testo_intero(waypoints.size()));
    }
    // Moving from a vector leaves its content unspecified, and the list not chosen may still be
    // full; both end empty here.
    dati.waypoints_wpt.clear();
    dati.waypoints_cmt.clear();

    // Nearest points on the full track, found once and used for the debug block, the
    // ordering, the ORIG notes and the cut.
    const std::vector<track_point>& track = dati.track;
    // idx[i] is the nearest track point of waypoints[i]; a reordering must touch both.
    std::vector<std::size_t> idx;
    idx.reserve(waypoints.size());
    {
        // The block frees the prepared positions as soon as the searches are done.
        const indice_track indice = prepara_indice(track);
        for (const waypoint& w : waypoints) idx.push_back(trova_idx(indice, w.lat, w.lon));
    }

    traccia_riga(traccia, "");
    traccia_riga(traccia, "--- DEBUG WPT ---");
    // These lines come before the sort, so they number the waypoints in the order read.
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        const waypoint& w = waypoints[i];
        traccia_riga(traccia, "WPT " + testo_intero(i + 1) + ": name=" + w.name + " lat=" + testo_numero(w.lat) +
                                  " lon=" + testo_numero(w.lon) + " idx=" + testo_intero(idx[i]));
    }
    traccia_riga(traccia, "--- FINE DEBUG ---");
    traccia_riga(traccia, "");

    if (!std::is_sorted(idx.begin(), idx.end())) {
        std::vector<std::size_t> ordine(waypoints.size());
        std::iota(ordine.begin(), ordine.end(), std::size_t{0});
        // Stable, so waypoints nearest to the same point keep the order read: idx {40, 10, 40}
        // gives ordine {1, 0, 2}.
        std::stable_sort(ordine.begin(), ordine.end(), [&](std::size_t a, std::size_t b) { return idx[a] < idx[b]; });
        std::vector<waypoint> ordinati;
        std::vector<std::size_t> idx_ordinati;
        ordinati.reserve(waypoints.size());
        idx_ordinati.reserve(waypoints.size());
        for (std::size_t i : ordine) {
            ordinati.push_back(std::move(waypoints[i]));
            idx_ordinati.push_back(idx[i]);
        }
        waypoints = std::move(ordinati);
        idx = std::move(idx_ordinati);
    }

    const std::vector<double> segmenti = calcola_segmenti(track);
    const std::vector<nota> notes_orig = costruisci_notes(track, segmenti, waypoints, idx);
    const variante_ridotta rdp = calcola_variante_ridotta(track, segmenti, waypoints, idx);

    // The full track's length is the sum of the same distances in the same order.
    double metri = 0.0;
    for (std::size_t i = 1; i < segmenti.size(); ++i) metri += segmenti[i];
    // The documents only refer to the notes, the track and the chosen points, so notes_orig, rdp
    // and dati must outlive the writing. A sum of 12345.678 m becomes "12.35".
    documento orig{.titolo = titolo,
                   .km_totali = testo_numero(arrotonda(metri / 1000, 2)),
                   .notes = notes_orig,
                   .track = track};
    documento ridotto{.titolo = titolo,
                      .km_totali = testo_numero(calcola_km(track, rdp.track_ridotta)),
                      .notes = rdp.notes,
                      .track = track,
                      .punti = &rdp.track_ridotta};

    const std::string cartella = cartella_di(file_gpx);
    const std::string file_orig = unisci(cartella, "ORIG" + titolo + ".json");
    const std::string file_rdp = unisci(cartella, "RDP" + titolo + ".json");
    // Either call throws on failure, so the lines below and the returned pair are reached only
    // with both documents in place.
    scrivi_documento(file_orig, orig);
    scrivi_documento(file_rdp, ridotto);

    traccia_riga(traccia, "JSON creato: " + file_orig);
    traccia_riga(traccia, "JSON creato: " + file_rdp);
    return std::pair{file_orig, file_rdp};
}
