// The GPX reader on arbitrary bytes: it either returns what the file holds or throws
// errore_conversione; what it returns keeps the reader's own rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "input/gpx.h"
#include "verifica.h"

using namespace gpxnotes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const std::string_view xml(reinterpret_cast<const char*>(dati), dimensione);
    dati_input d;
    try {
        d = leggi_gpx_da_testo(xml, "fuzz.gpx");
    } catch (const errore_conversione& e) {
        verifica(!e.chiave.empty());
        return 0;
    }
    const punti_track& t = d.track;
    const std::size_t n = numero_punti(t);
    const posizioni_track p = posizioni_di(t);
    verifica(p.lat.size() == n && p.lon.size() == n);
    std::size_t byte = 0;
    for (std::size_t i = 0; i < n; ++i) {
        verifica(p.lat[i] - p.lat[i] == 0.0 && p.lon[i] - p.lon[i] == 0.0);  // finite numbers only
        // The texts are the trimmed texts of the file, which hold no NUL byte, laid one
        // after another: a time, then a NUL and a comment.
        const std::optional<std::string_view> time = time_di(t, i), cmt = cmt_di(t, i);
        verifica(!time || time->find('\0') == std::string_view::npos);
        verifica(!cmt || cmt->find('\0') == std::string_view::npos);
        byte += (time ? time->size() : 0) + (cmt ? cmt->size() + 1 : 0);
    }
    verifica(byte == byte_testi(t));
    // The segments begin at 0 and then at increasing points of the track.
    verifica(d.inizi_segmenti.empty() == (n == 0) && (n == 0 || d.inizi_segmenti.front() == 0));
    for (std::size_t k = 1; k < d.inizi_segmenti.size(); ++k)
        verifica(d.inizi_segmenti[k - 1] < d.inizi_segmenti[k] && d.inizi_segmenti[k] < n);
    // The comment waypoints are the track's own points, in track order.
    std::size_t prossimo = 0;
    for (const vista_waypoint w : d.waypoints_cmt) {
        while (prossimo < n && !(cmt_di(t, prossimo) && *cmt_di(t, prossimo) == w.name)) ++prossimo;
        verifica(prossimo < n);
        verifica(p.lat[prossimo] == w.lat && p.lon[prossimo] == w.lon);
        ++prossimo;
    }
    for (const auto* lista : {&d.waypoints_wpt, &d.waypoints_cmt})
        for (const vista_waypoint w : *lista)
            if (w.num) verifica(!w.num->empty() && (w.num->size() == 1 || w.num->front() != '0'));
    const tipo_input atteso = n && !d.waypoints_wpt.empty()   ? tipo_input::congiunto_wpt_trk
                              : n && !d.waypoints_cmt.empty() ? tipo_input::trk_con_cmt_wpt
                              : !d.waypoints_wpt.empty()      ? tipo_input::solo_waypoints
                                                              : tipo_input::solo_traccia;
    verifica(d.tipo == atteso);
    return 0;
}
