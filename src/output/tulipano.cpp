#include "output/tulipano.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "misure/distanza.h"

namespace gpxnotes {

namespace {

constexpr double METRI_PER_GRADO = RAGGIO_TERRA_M * std::numbers::pi / 180.0;

}  // namespace

struct tulipani::indice {};

tulipani::tulipani(const documento& doc) : doc_(doc), indice_(std::make_unique<indice>()) {}
tulipani::~tulipani() = default;

// A first drawing: the way in and the way out along the document's track, turned so that
// the way in comes up from below. Other passes are not drawn yet.
tulipano tulipani::di(std::size_t k) const {
    tulipano t;
    t.partenza = k == 0;
    t.arrivo = k + 1 == doc_.notes.size();
    const std::optional<std::size_t> p = punto_della_nota(doc_, k);
    if (!p) return t;
    const posizioni_track track = posizioni_di(*doc_.track);
    const double lat0 = track.lat[*p], lon0 = track.lon[*p];
    const double kx = std::cos(lat0 * std::numbers::pi / 180.0) * METRI_PER_GRADO;
    const auto piano = [&](std::size_t i) {
        return punto_tulipano{(track.lon[i] - lon0) * kx, (track.lat[i] - lat0) * METRI_PER_GRADO};
    };
    const std::size_t fine = doc_.scelti ? doc_.primo + doc_.scelti->size() : track.lat.size();
    double lungo = 0.0;
    for (std::size_t i = *p, prima = *p; i-- > (doc_.scelti ? doc_.primo : 0) && lungo < TULIPANO_PRIMA_M;) {
        if (!nel_documento(doc_, i)) continue;
        lungo += distanza(track.lat[prima], track.lon[prima], track.lat[i], track.lon[i]);
        t.entrata.push_back(piano(i));
        prima = i;
    }
    std::reverse(t.entrata.begin(), t.entrata.end());
    if (!t.entrata.empty()) t.entrata.push_back({});
    lungo = 0.0;
    if (*p + 1 < fine) t.uscita.push_back({});
    for (std::size_t i = *p + 1, prima = *p; i < fine && lungo < TULIPANO_DOPO_M; ++i) {
        if (!nel_documento(doc_, i)) continue;
        lungo += distanza(track.lat[prima], track.lon[prima], track.lat[i], track.lon[i]);
        t.uscita.push_back(piano(i));
        prima = i;
    }
    if (t.uscita.size() == 1) t.uscita.clear();
    // Turned so that the way in arrives going up, or the way out leaves going up.
    double angolo = 0.0;
    if (t.entrata.size() >= 2) {
        const punto_tulipano& da = t.entrata[t.entrata.size() - 2];
        angolo = std::numbers::pi / 2 - std::atan2(-da.y, -da.x);
    } else if (t.uscita.size() >= 2) {
        angolo = std::numbers::pi / 2 - std::atan2(t.uscita[1].y, t.uscita[1].x);
    }
    const double c = std::cos(angolo), s = std::sin(angolo);
    for (linea_tulipano* l : {&t.entrata, &t.uscita})
        for (punto_tulipano& q : *l) q = {q.x * c - q.y * s, q.x * s + q.y * c};
    return t;
}

void disegna_tulipano(cairo_t* cr, const tulipano& t, double x, double y, double larghezza, double altezza) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, larghezza, altezza);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_clip(cr);
    const double scala = std::min(larghezza, altezza) / (2.2 * TULIPANO_PRIMA_M);
    const double cx = x + larghezza / 2, cy = y + altezza / 2;
    const auto traccia = [&](const linea_tulipano& l) {
        for (std::size_t i = 0; i < l.size(); ++i) {
            const double px = cx + l[i].x * scala, py = cy - l[i].y * scala;
            if (i == 0) cairo_move_to(cr, px, py);
            else cairo_line_to(cr, px, py);
        }
    };
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, std::min(larghezza, altezza) / 22);
    traccia(t.entrata);
    cairo_stroke(cr);
    traccia(t.uscita);
    cairo_stroke(cr);
    cairo_restore(cr);
}

std::string png_tulipano(const tulipano& t, int larghezza, int altezza) {
    cairo_surface_t* superficie = cairo_image_surface_create(CAIRO_FORMAT_RGB24, larghezza, altezza);
    cairo_t* cr = cairo_create(superficie);
    disegna_tulipano(cr, t, 0, 0, larghezza, altezza);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(
        superficie,
        [](void* chiusura, const unsigned char* dati, unsigned int n) {
            static_cast<std::string*>(chiusura)->append(reinterpret_cast<const char*>(dati), n);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(superficie);
    return png;
}

}  // namespace gpxnotes
