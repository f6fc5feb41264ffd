/*
 * Writes the extra outputs of a conversion by turning the run's data into `documento` views and
 * handing them to the GeoJSON and OpenRally writers. The original and the thinned document share
 * one track and one waypoint list; the thinned one adds which points were kept, and its note
 * indices count kept points. The two exports run as separate jobs that both add files to `uscite`.
 * A path is stored in `scritti` once its writer has returned, and the trace later reads those
 * paths to tell what was written.
 */
#include "conversione/esportazioni.h"

#include <cmath>
#include <ostream>
#include <vector>

#include "base/numeri.h"
#include "base/testo.h"
#include "misure/distanza.h"
#include "output/documento.h"
#include "output/file_atomico.h"
#include "output/geojson.h"
#include "output/openrally.h"
#include "parallelo/parallelo.h"

namespace gpxnotes {

namespace {

// The OpenRally GPX's creator.
constexpr std::string_view CREATORE = "gpxnotes " GPXNOTES_VERSIONE;

// Each note's distance from its waypoint to the point of `punti` it is tied to (punti[idx]
// when given, else idx itself), in metres to 3 decimals; NaN for a note on an empty track.
std::vector<double> distanze_note(const punti_track& track, const lista_waypoints& waypoints,
                                  vista_notes notes, std::size_t quanti_punti,
                                  const std::vector<std::size_t>* punti) {
    std::vector<double> metri(notes.size(), std::nan(""));
    // Leaves before any position is looked up; the NaN filled in above stands as the answer, as it
    // does for notes beyond the last waypoint.
    if (quanti_punti == 0) return metri;
    const posizioni_track pos = posizioni_di(track);
    for (std::size_t k = 0; k < notes.size() && k < waypoints.size(); ++k) {
        const std::size_t idx = notes[k].idx;
        // `idx` must be below the number of points it counts in. For a thinned track it counts
        // kept points: with `punti` = {10, 12}, a note with idx 1 is measured to track point 12.
        const std::size_t p = punti ? (*punti)[idx] : idx;
        metri[k] = arrotonda(distanza(waypoints[k].lat, waypoints[k].lon, pos.lat[p], pos.lon[p]), 3);
    }
    return metri;
}

// The thinned track's points as indices into the full track, in order.
std::vector<std::size_t> punti_tenuti(const variante_ridotta& v) {
    std::vector<std::size_t> punti;
    punti.reserve(v.quanti);
    for (std::size_t k = 0; k < v.tenuti.size(); ++k)
        if (v.tenuti[k]) punti.push_back(v.inizio + k);
    return punti;
}

documento documento_rdp(const da_esportare& e) {
    // The result points into the objects `e` refers to, so these must outlive it. Each export
    // builds its own.
    return {.titolo = e.titolo,
            .km_totali = std::string(e.km_rdp),
            .notes = e.rdp.notes,
            .waypoints = &e.waypoints,
            .track = &e.track,
            .scelti = &e.rdp.tenuti,
            .primo = e.rdp.inizio,
            .posti = e.rdp.posti};
}

void scrivi_geojson_documenti(const nomi_documenti& nomi, const da_esportare& e, const opzioni_conversione& opzioni,
                              file_insieme& uscite, documenti_scritti& scritti) {
    const documento orig{.titolo = e.titolo,
                         .km_totali = std::string(e.km_orig),
                         .notes = e.notes_orig,
                         .waypoints = &e.waypoints,
                         .track = &e.track};
    const documento rdp = documento_rdp(e);
    const std::vector<double> metri_orig =
        distanze_note(e.track, e.waypoints, e.notes_orig, numero_punti(e.track), nullptr);
    const std::vector<std::size_t> punti_rdp = punti_tenuti(e.rdp);
    const std::vector<double> metri_rdp = distanze_note(e.track, e.waypoints, e.rdp.notes, e.rdp.quanti, &punti_rdp);
    // `file_orig` is still used after the second call, so adding a file must not move those
    // already in the set.
    file_atomico& file_orig = uscite.aggiungi(nomi.file_geojson_orig);
    file_atomico& file_rdp = uscite.aggiungi(nomi.file_geojson_rdp);
    const documento_geojson geo_orig{
        .nome = "ORIG", .doc = &orig, .distanze_m = metri_orig, .inizi_linee = e.inizi_segmenti};
    // Segment starts are indices into the full track and do not fit the thinned one, whose empty
    // list stands for a single line.
    const documento_geojson geo_rdp{.nome = "RDP", .doc = &rdp, .distanze_m = metri_rdp, .inizi_linee = {}};
    scrivi_geojson_coppia(file_orig, geo_orig, file_rdp, geo_rdp, opzioni.thread);
    // Set after the writer returns, so an exception leaves both names unset.
    scritti.file_geojson_orig = nomi.file_geojson_orig;
    scritti.file_geojson_rdp = nomi.file_geojson_rdp;
}

errore_conversione errore_openrally(const std::string& file_gpx, const fuori_dallo_schema& f) {
    // A distance is reported by its text, anything else by the coordinates of the point.
    if (f.tipo == fuori_dallo_schema::cosa::distanza)
        return errore_conversione("err_openrally_distance", {{"file", file_gpx}, {"valore", f.distanza}});
    return errore_conversione("err_openrally_point",
                              {{"file", file_gpx}, {"lat", testo_numero(f.lat)}, {"lon", testo_numero(f.lon)}});
}

void scrivi_openrally_rdp(const std::string& file_gpx, const nomi_documenti& nomi, const da_esportare& e,
                          const opzioni_conversione& opzioni, file_insieme& uscite, documenti_scritti& scritti) {
    const documento rdp = documento_rdp(e);
    const documento_openrally o{.doc = &rdp, .creatore = CREATORE};
    // Checked before `aggiungi`, so a refused document adds no file to the set; the run goes on
    // with the error stored.
    if (const std::optional<fuori_dallo_schema> fuori = controlla_openrally(o)) {
        scritti.errore_openrally = errore_openrally(file_gpx, *fuori);
        return;
    }
    scrivi_openrally(uscite.aggiungi(nomi.file_openrally), o, opzioni.thread);
    scritti.file_openrally = nomi.file_openrally;
}

void segna(const opzioni_conversione& opzioni, std::string_view tappa) {
    if (opzioni.fine_tappa) opzioni.fine_tappa(tappa);
}

}  // namespace

void scrivi_esportazioni(const std::string& file_gpx, const nomi_documenti& nomi, const da_esportare& e,
                         const opzioni_conversione& opzioni, file_insieme& uscite, documenti_scritti& scritti) {
    // With neither export asked for, the step is not reported as ended either.
    if (!opzioni.geojson && !opzioni.openrally) return;
    // The two exports are written side by side, each into its files from a thread of its own
    // and into fields of its own of `scritti`.
    in_parallelo(2, 1, numero_thread(opzioni.thread) > 1 ? 2 : 1, [&](std::size_t quale, std::size_t) {
        // Job 0 is GeoJSON and job 1 OpenRally; the job of an export not asked for returns at
        // once. With one thread configured both run on one.
        if (quale == 0 && opzioni.geojson) scrivi_geojson_documenti(nomi, e, opzioni, uscite, scritti);
        if (quale == 1 && opzioni.openrally) scrivi_openrally_rdp(file_gpx, nomi, e, opzioni, uscite, scritti);
    });
    segna(opzioni, "esportazioni");
}

void traccia_esportazioni(std::ostream& traccia, const documenti_scritti& scritti) {
    for (const std::string* f : {&scritti.file_geojson_orig, &scritti.file_geojson_rdp})
        if (!f->empty()) traccia << "GeoJSON creato: " << rendi_stampabile(*f) << '\n';
    if (!scritti.file_openrally.empty())
        traccia << "GPX OpenRally creato: " << rendi_stampabile(scritti.file_openrally) << '\n';
    traccia << std::flush;
}

}  // namespace gpxnotes
