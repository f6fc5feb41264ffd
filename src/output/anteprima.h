// The preview picture of a conversion: an SVG drawing of the full and the reduced track,
// each note's track point with its number, and a line from each waypoint to that point, so
// that a glance shows whether the waypoints landed where they were meant to.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "modello/record.h"

namespace gpxnotes {

// What the preview shows: the positions of the full track and the notes of the ORIG
// document, whose `idx` is a point of `track`, `lat` and `lon` the waypoint's own position. `nomi` and `lontani` go with the
// notes one by one: the waypoint's name (a tooltip) and whether its line is drawn in red.
struct anteprima {
    std::string titolo;
    posizioni_track track;
    // The RDP track: the points inizio_ridotta + k of `track` for which (*ridotta)[k] is set.
    const std::vector<bool>* ridotta = nullptr;
    std::size_t inizio_ridotta = 0;
    std::span<const nota> notes;
    std::span<const std::string> nomi;
    std::vector<bool> lontani;
};

// The picture as SVG text (UTF-8). North is up; longitudes are scaled by the cosine of the
// middle latitude, so that shapes look as on a map; the drawing is fitted to 1000 pixels.
// Elements: polyline#traccia (the full track), polyline#ridotta (the RDP track), in
// g#legami one line per note (class "lontano" when far), in g#note one circle per note
// and its number.
std::string testo_anteprima(const anteprima& a);

// Writes the picture to `percorso` through a temporary file renamed into place. Throws
// errore_conversione when the file cannot be written.
void scrivi_anteprima(const std::string& percorso, const anteprima& a);

}  // namespace gpxnotes
