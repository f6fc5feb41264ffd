// The drawing of the preview in pixels, composed once from what the preview shows: the
// frame and its projection, the thinned track, ties and arrows, placed labels, legend,
// scale and north. The SVG text (anteprima.cpp) only writes it out; every number in it is
// finite.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/anteprima.h"
#include "output/anteprima_etichette.h"

namespace gpxnotes {

// The sizes of the picture, in pixels.
constexpr double LATO_MAPPA_PX = 1000.0;      // the longer side of the frame's content
constexpr double CORPO_ETICHETTA_PX = 11.0;   // labels
constexpr double CORPO_LEGENDA_PX = 12.0;     // legend and scale
constexpr double CORPO_TITOLO_PX = 18.0;      // title, bold
constexpr double RAGGIO_NOTA_PX = 4.0;
constexpr double RAGGIO_WAYPOINT_PX = 3.0;

// Up to NOTE_UNA_PER_UNA notes, each is drawn with its own mark, tie and tooltip. More are
// drawn in groups: the notes whose points fall in one cell of the picture share a mark, the
// ties whose two ends fall in the same two cells (of the same colour, and both with an arrow
// or neither) share a line, each with the place of its first note and one tooltip: that
// note's, then the numbers and names of the next ALTRI_NEL_SUGGERIMENTO and how many more.
// The cells are PASSO_GRUPPI_PX wide, or twice that and so on, until neither the marks nor
// the ties make more than GRUPPI_MASSIMI groups: however many notes there are, the picture
// holds at most that many of each, some 2 MB of text with short names.
constexpr std::size_t NOTE_UNA_PER_UNA = 10000;
constexpr std::size_t GRUPPI_MASSIMI = 5000;
constexpr std::size_t ALTRI_NEL_SUGGERIMENTO = 3;
constexpr double PASSO_GRUPPI_PX = 2.0;

// A note's tie: from its track point to the waypoint, or, for a waypoint outside the
// frame, to the tip of an arrow at the frame's edge that points to it.
struct legame_px {
    std::size_t nota = 0;  // the note, or a group's first one
    std::size_t suggerimento = 0;  // its tooltip in disegno::suggerimenti
    punto_px da;
    punto_px a;
    bool lontano = false;
    bool fuori = false;
    punto_px punta_1, punta_2;  // the arrow's two barbs, when fuori
};

struct nota_px {
    std::size_t nota = 0;
    std::size_t suggerimento = 0;
    punto_px p;
};

struct etichetta_px {
    std::size_t nota = 0;
    bool distanza = false;  // the distance at an arrow, rather than the note's "num name"
    std::string testo;
    posto_etichetta posto;
    // For a label staccata: the leader line from the edge of the mark (or the arrow's tip) to
    // the nearest point of the label's box.
    std::optional<std::pair<punto_px, punto_px>> guida;
};

// The legend lists only what the picture holds: the tracks, the notes' points, the
// waypoints' rings, the ties of each colour, the start and the end, each when there is one.
enum class simbolo_legenda { traccia, ridotta, punto_nota, waypoint, legame, legame_lontano, inizio, fine };

struct voce_legenda {
    simbolo_legenda simbolo = simbolo_legenda::traccia;
    std::string testo;
    punto_px p;  // the left end of the symbol, on the text's middle line
    punto_px base_testo;
};

constexpr double LARGHEZZA_SIMBOLO_PX = 26.0;

struct disegno {
    double larghezza = 0.0;
    double altezza = 0.0;
    riquadro mappa;  // where the track, ties, notes and labels lie
    std::string titolo;  // as it fits the width
    punto_px base_titolo;
    std::vector<std::vector<punto_px>> traccia;  // one list a segment
    std::vector<std::vector<punto_px>> ridotta;
    std::optional<punto_px> inizio, fine;
    std::vector<legame_px> legami;
    std::vector<nota_px> note;
    std::vector<std::string> suggerimenti;  // each note's tooltip, or each group's
    std::vector<etichetta_px> etichette;
    std::vector<voce_legenda> legenda;
    punto_px nord;  // the arrow's tip
    std::string lettera_nord;
    punto_px scala;  // the bar's left end
    double scala_px = 0.0;
    std::string testo_scala;
};

disegno componi_disegno(const anteprima& a);

}  // namespace gpxnotes
