#include "output/anteprima.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "base/numeri.h"
#include "base/testo.h"
#include "output/file_atomico.h"

namespace gpxnotes {

namespace {

constexpr double LATO_PX = 1000.0;  // the longer side of the drawing
constexpr double MARGINE_PX = 24.0;

// Appends UTF-8 text as XML character data or attribute value: the five special characters
// as references, control characters and U+FFFE/U+FFFF (which XML does not allow) left out,
// an ill-formed byte as U+FFFD.
void aggiungi_testo_xml(std::string& out, std::string_view testo) {
    std::size_t pos = 0;
    while (pos < testo.size()) {
        const unsigned char c = static_cast<unsigned char>(testo[pos]);
        if (c < 0x80) {
            ++pos;
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
            }
            continue;
        }
        const std::size_t inizio = pos;
        const char32_t cp = leggi_codepoint(testo, pos);
        if (cp == 0xFFFE || cp == 0xFFFF) continue;
        if (cp == 0xFFFD && pos == inizio + 1)
            out += "\xEF\xBF\xBD";
        else
            out.append(testo.substr(inizio, pos - inizio));
    }
}

// From degrees to the drawing's pixels: x grows east, y grows south.
struct proiezione {
    double lon_min = 0.0, lat_max = 0.0;
    double k_lon = 1.0;  // cosine of the middle latitude
    double scala = 1.0;  // pixels per degree of latitude
    double larghezza = LATO_PX, altezza = LATO_PX;

    double x(double lon) const { return MARGINE_PX + (lon - lon_min) * k_lon * scala; }
    double y(double lat) const { return MARGINE_PX + (lat_max - lat) * scala; }
};

proiezione prepara_proiezione(const anteprima& a) {
    double lat_min = INFINITY, lat_max = -INFINITY, lon_min = INFINITY, lon_max = -INFINITY;
    auto includi = [&](double lat, double lon) {
        lat_min = std::min(lat_min, lat);
        lat_max = std::max(lat_max, lat);
        lon_min = std::min(lon_min, lon);
        lon_max = std::max(lon_max, lon);
    };
    for (std::size_t i = 0; i < a.track.lat.size(); ++i) includi(a.track.lat[i], a.track.lon[i]);
    for (const nota& n : a.notes) includi(n.lat, n.lon);
    proiezione pr;
    if (lat_min > lat_max) return pr;  // nothing to draw

    pr.lon_min = lon_min;
    pr.lat_max = lat_max;
    const double lat_media = lat_min + (lat_max - lat_min) / 2.0;
    pr.k_lon = std::max(std::cos(lat_media * (std::numbers::pi / 180.0)), 0.01);
    const double ampiezza_x = (lon_max - lon_min) * pr.k_lon;
    const double ampiezza_y = lat_max - lat_min;
    const double ampiezza = std::max(ampiezza_x, ampiezza_y);
    const double utile = LATO_PX - 2.0 * MARGINE_PX;
    if (ampiezza > 0.0 && std::isfinite(ampiezza)) {
        pr.scala = utile / ampiezza;
        pr.larghezza = ampiezza_x * pr.scala + 2.0 * MARGINE_PX;
        pr.altezza = ampiezza_y * pr.scala + 2.0 * MARGINE_PX;
    } else {
        // Everything at one place: that place in the middle.
        pr.scala = 1.0;
        pr.larghezza = pr.altezza = 2.0 * MARGINE_PX;
    }
    return pr;
}

void aggiungi_px(std::string& out, double v) { out += testo_fisso(v, 1); }

void aggiungi_xy(std::string& out, const proiezione& pr, double lat, double lon) {
    aggiungi_px(out, pr.x(lon));
    out += ',';
    aggiungi_px(out, pr.y(lat));
}

// The polyline of the whole track, or with `scelti` of the points inizio + k for which
// (*scelti)[k] is set.
void aggiungi_polilinea(std::string& out, const proiezione& pr, std::string_view id, std::string_view stile,
                        const anteprima& a, const std::vector<bool>* scelti, std::size_t inizio) {
    out += "<polyline id=\"";
    out += id;
    out += "\" ";
    out += stile;
    out += " points=\"";
    const std::size_t n = scelti ? scelti->size() : a.track.lat.size();
    bool primo = true;
    for (std::size_t k = 0; k < n; ++k) {
        if (scelti && !(*scelti)[k]) continue;
        if (!primo) out += ' ';
        primo = false;
        const std::size_t p = scelti ? inizio + k : k;
        aggiungi_xy(out, pr, a.track.lat[p], a.track.lon[p]);
    }
    out += "\"/>\n";
}

// The XML declaration, the svg element sized to the drawing, its title and a white ground.
void aggiungi_intestazione(std::string& out, const proiezione& pr, const anteprima& a) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    aggiungi_px(out, pr.larghezza);
    out += "\" height=\"";
    aggiungi_px(out, pr.altezza);
    out += "\" viewBox=\"0 0 ";
    aggiungi_px(out, pr.larghezza);
    out += ' ';
    aggiungi_px(out, pr.altezza);
    out += "\">\n<title>";
    aggiungi_testo_xml(out, a.titolo);
    out += "</title>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
}

// The ties: from the waypoint (a small ring) to its track point.
void aggiungi_legami(std::string& out, const proiezione& pr, const anteprima& a) {
    out += "<g id=\"legami\" stroke=\"#404040\" stroke-width=\"1\" fill=\"none\">\n";
    for (std::size_t i = 0; i < a.notes.size(); ++i) {
        const nota& n = a.notes[i];
        const bool lontano = i < a.lontani.size() && a.lontani[i];
        const bool sulla_traccia = n.idx < a.track.lat.size();
        out += lontano ? "<g class=\"lontano\" stroke=\"#d00000\" stroke-width=\"2\">" : "<g>";
        out += "<title>";
        if (i < a.nomi.size()) aggiungi_testo_xml(out, a.nomi[i]);
        out += "</title>";
        if (sulla_traccia) {
            out += "<line x1=\"";
            aggiungi_px(out, pr.x(n.lon));
            out += "\" y1=\"";
            aggiungi_px(out, pr.y(n.lat));
            out += "\" x2=\"";
            aggiungi_px(out, pr.x(a.track.lon[n.idx]));
            out += "\" y2=\"";
            aggiungi_px(out, pr.y(a.track.lat[n.idx]));
            out += "\"/>";
        }
        out += "<circle r=\"3\" cx=\"";
        aggiungi_px(out, pr.x(n.lon));
        out += "\" cy=\"";
        aggiungi_px(out, pr.y(n.lat));
        out += "\"/></g>\n";
    }
    out += "</g>\n";
}

// Each note's point with its number; without a track, at the waypoint itself. The numbers
// of notes on one point stand one above the other.
void aggiungi_punti_note(std::string& out, const proiezione& pr, const anteprima& a) {
    out += "<g id=\"note\" font-family=\"sans-serif\" font-size=\"12\">\n";
    std::map<std::size_t, int> gia_sul_punto;
    for (const nota& n : a.notes) {
        const bool sulla_traccia = n.idx < a.track.lat.size();
        const double lat = sulla_traccia ? a.track.lat[n.idx] : n.lat;
        const double lon = sulla_traccia ? a.track.lon[n.idx] : n.lon;
        out += "<circle r=\"4\" fill=\"#f08c00\" stroke=\"#000000\" stroke-width=\"0.5\" cx=\"";
        aggiungi_px(out, pr.x(lon));
        out += "\" cy=\"";
        aggiungi_px(out, pr.y(lat));
        out += "\"/><text x=\"";
        aggiungi_px(out, pr.x(lon) + 6.0);
        out += "\" y=\"";
        aggiungi_px(out, pr.y(lat) - 6.0 - 13.0 * (sulla_traccia ? gia_sul_punto[n.idx]++ : 0));
        out += "\">";
        aggiungi_testo_xml(out, n.num);
        out += "</text>\n";
    }
    out += "</g>\n";
}

}  // namespace

std::string testo_anteprima(const anteprima& a) {
    const proiezione pr = prepara_proiezione(a);
    std::string out;
    aggiungi_intestazione(out, pr, a);
    aggiungi_polilinea(out, pr, "traccia",
                       "fill=\"none\" stroke=\"#b0b0b0\" stroke-width=\"5\" stroke-linejoin=\"round\" "
                       "stroke-linecap=\"round\"",
                       a, nullptr, 0);
    aggiungi_polilinea(out, pr, "ridotta",
                       "fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\" stroke-linejoin=\"round\"", a,
                       a.ridotta, a.inizio_ridotta);
    aggiungi_legami(out, pr, a);
    aggiungi_punti_note(out, pr, a);
    out += "</svg>\n";
    return out;
}

void scrivi_anteprima(const std::string& percorso, const anteprima& a) {
    file_atomico file(percorso);
    scrivi(file, testo_anteprima(a));
    concludi(file);
}

}  // namespace gpxnotes
