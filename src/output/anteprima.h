// The preview picture of a conversion: an SVG drawing of the full and the reduced track,
// each note's track point with its number and name, and a line from each waypoint to that
// point, so that a glance shows whether the waypoints landed where they were meant to. The
// drawing is composed once (anteprima_disegno.h) and written as SVG text, which the batch
// converter saves as a file and the desktop program can render as it is.
//
// The picture. North is up; longitudes are scaled by the cosine of the frame's middle
// latitude, so that shapes look as on a map (a track across the 180th meridian is drawn
// across the whole width, as its longitudes run). The frame is fitted to the track and to
// the waypoints near it; a waypoint farther out is not drawn where it lies but shown by its
// tie ending in an arrow at the edge, pointing to it, labelled with its distance from the
// track. A large track is thinned for drawing to about the picture's resolution. Positions
// or distances that are not finite numbers (and latitudes beyond ±90°, longitudes beyond
// ±360°) are left out of the drawing.
//
// Its structure, for restyling with CSS (every look is a presentation attribute, which any
// style rule overrides). The root svg has class "gpxnotes-anteprima", a viewBox and a width
// and height of 100%; its <title> is the file's name. Then, in drawing order:
//   rect#sfondo                     the white ground
//   g#traccia > polyline.segmento   the full track, one polyline per segment
//   g#ridotta > polyline.segmento   the reduced (RDP) track, one per segment it crosses
//   g#estremi > circle.inizio, rect.fine   the start and the end of the track
//   g#legami > g.legame             a note's tie, with class "lontano" when its waypoint is
//                                   far from the track and "fuori" when it lies outside the
//                                   frame; it holds <title>, the line and either
//                                   circle.waypoint (the waypoint) or path.freccia (the arrow)
//   g#note > circle.nota            each note's track point, with its <title>
//   g#etichette > g.etichetta       a placed label, "num name" for a note (class "nota"), the
//                                   distance for an arrow (class "distanza"): line.guida, a
//                                   thin leader line from its point's mark, when the label
//                                   stands a line or more above or below it; text.alone, its
//                                   halo (the text again, white, under the group's white
//                                   stroke), then the text itself, without a stroke; no two
//                                   overlap, none leaves the frame, and a label that finds no
//                                   free place is left out
//   g#testata > text#titolo         the title
//   g#nord                          the north arrow and its letter
//   g#legenda > g.voce              one entry a kind of thing the picture holds (no track,
//                                   start or end without a track, no far tie without one):
//                                   symbol and text, in rows of which none holds a single
//                                   entry after a wrap
//   g#scala                         the scale bar (path) and its length (text)
// Every <title> of a tie or a note reads "num name" (cut to 100 characters; the number alone
// when the name is the number itself, as labels have it), "km" and the note's km_prog, and the
// waypoint's distance from the track, one per line.
//
// Many notes. Beyond NOTE_UNA_PER_UNA (10,000) notes, a g.legame or a circle.nota stands for
// a group of them (anteprima_disegno.h): the notes whose points fall in one cell of a few
// pixels share a mark, the ties whose two ends fall in the same two cells, of the same class,
// share a line, drawn where the group's first note is. Its <title> is that note's, then the
// "num name" of the next three, one a line, and "more notes here: N" (testi_anteprima::
// altre_note) counting the rest. The cells grow until there are at most GRUPPI_MASSIMI (5,000)
// of each, so that the picture stays within a few MB whatever the number of notes; labels
// are placed for the marks drawn.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modello/record.h"
#include "output/nomi_uscite.h"

namespace gpxnotes {

// The words of the picture: the legend's entries, the tail of a tooltip's distance, the
// head of a group's count of its other notes, the north arrow's letter. English unless the
// caller gives its own.
struct testi_anteprima {
    std::string traccia = "full track";
    std::string ridotta = "reduced track";
    std::string punto_nota = "note point";
    std::string waypoint = "waypoint";
    std::string legame = "tie";
    std::string legame_lontano = "far tie";
    std::string inizio = "start";
    std::string fine = "end";
    std::string dalla_traccia = "from the track";
    std::string altre_note = "more notes here";
    std::string nord = "N";
};

// What the preview shows: the positions of the full track and the notes of the ORIG
// document, whose `idx` is a point of `track`, with their waypoints (note n with waypoint n:
// its num, name and position). `distanze_m` and `lontani` go with the notes one by one: the
// waypoint's distance from the track in metres, and whether it is far (its tie drawn in
// red); a list shorter than the notes leaves the rest without.
struct anteprima {
    std::string titolo;
    posizioni_track track;
    // Where each segment of the track begins (dati_input::inizi_segmenti); empty: one.
    std::span<const std::size_t> inizi_segmenti;
    // The RDP track: the points inizio_ridotta + k of `track` for which (*ridotta)[k] is set.
    const std::vector<bool>* ridotta = nullptr;
    std::size_t inizio_ridotta = 0;
    vista_notes notes;
    const lista_waypoints* waypoints = nullptr;  // as many as the notes
    std::span<const double> distanze_m;
    std::vector<bool> lontani;
    testi_anteprima testi;
};

// The picture as SVG text (UTF-8).
std::string testo_anteprima(const anteprima& a);

// The picture of a run's record (corsa.h): both tracks, drawn segment by segment, and the
// ties of the ORIG notes, a tie drawn far when its waypoint is farther than the run's limit.
struct corsa;
std::string anteprima_di(const corsa& c, const testi_anteprima& testi);

// The writer of a run's PREVIEW<titolo>.svg (scrittore.h), in the words `testi`.
inline constexpr forma_uscita USCITA_ANTEPRIMA{"PREVIEW", ".svg", "SVG creato: "};
class scrittore;
std::shared_ptr<const scrittore> scrittore_anteprima(testi_anteprima testi);

}  // namespace gpxnotes
