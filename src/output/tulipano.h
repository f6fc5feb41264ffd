// The tulip of a note: the small drawing of the junction a roadbook shows beside it, made from
// the track around the note's point. The way in comes up from the bottom centre to the note's
// point, the way out leaves it and ends in an arrowhead; other passes of the same track within
// the drawing's reach (the road taken again on the way back, a loop crossing itself) are
// drawn as thinner grey roads, so that a junction the route passes twice shows as one. The
// first note is marked as the start, the last as the end. One drawing, rendered alike into
// the roadbook's pages and into the OpenRally file's pictures.
//
// How it looks, on a white ground and at one scale for every tulip (TULIPANO_MEZZO_LATO_M
// from the centre to the nearer edge), so that turns compare from note to note:
// - the way in: a thick black line that starts in a filled dot, the place the rider comes
//   from, and ends at the note's point in the centre;
// - the way out: a thick black line from the centre that ends in a filled arrowhead;
// - other passes: grey lines of half the width, under the black ones, running on to the
//   edges;
// - the start (the document's first note): a black pennant on a pole in the bottom left
//   corner, and a dot at the centre where the way out begins when there is no way in;
// - the end (its last note): a checkered flag on a pole in the bottom right corner.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "output/documento.h"

typedef struct _cairo cairo_t;

namespace gpxnotes {

// How much of the track a tulip shows, in metres along it, before and after the note's point.
inline constexpr double TULIPANO_PRIMA_M = 50.0;
inline constexpr double TULIPANO_DOPO_M = 80.0;

// The way in and the way out are cut where they first leave the circle of this radius around
// the note's point, so that every arrow ends at about the same distance from the centre.
inline constexpr double TULIPANO_RAGGIO_M = 40.0;

// The way in's heading, which the drawing turns upwards, is that of its last this many
// metres: one GPS step alone is noise.
inline constexpr double TULIPANO_DIREZIONE_M = 15.0;

// Other passes are the stretches of the document's track that come within this distance of
// the note's point, beyond the note's own pass: the points within TULIPANO_STESSO_PASSAGGIO_M
// of it along the track on either side.
inline constexpr double TULIPANO_ALTRE_M = 90.0;
inline constexpr double TULIPANO_STESSO_PASSAGGIO_M = 120.0;

// The drawing's scale: metres from its centre to the nearer edge of its rectangle.
inline constexpr double TULIPANO_MEZZO_LATO_M = 46.0;

// A point of a tulip, in metres on the drawing's plane: x to the right, y up, the note's
// point at the origin, the way in arriving from below.
struct punto_tulipano {
    double x = 0.0, y = 0.0;
};
using linea_tulipano = std::vector<punto_tulipano>;

struct tulipano {
    linea_tulipano entrata;  // the way in, ending at the origin; empty at the track's first point
    linea_tulipano uscita;   // the way out, from the origin; empty at the track's last point
    std::vector<linea_tulipano> altre;  // other passes of the track within reach
    bool partenza = false;  // the document's first note
    bool arrivo = false;    // its last
};

// The tulips of a document's notes. Made once for a document (it indexes the document's
// track by place, so that the other passes near each note are found without a walk along
// the whole track), then asked for each note, from any thread. It reads the document's
// track, which must outlive it.
class tulipani {
public:
    explicit tulipani(const documento& doc);
    ~tulipani();
    tulipani(const tulipani&) = delete;
    tulipani& operator=(const tulipani&) = delete;

    // The tulip of note k, from the document's own track (the thinned cut for the RDP
    // document): the track from TULIPANO_PRIMA_M before to TULIPANO_DOPO_M after the note's
    // point, on a local plane in metres (east and north, east scaled by the cosine of the
    // point's latitude), each way cut at TULIPANO_RAGGIO_M from the point, lightly simplified
    // (points within a metre of the line through their neighbours dropped), and rotated so
    // that the way in comes up from below. A note with no way in is turned so that its way
    // out leaves upwards. Positions that are not finite numbers or lie beyond ±90° latitude
    // or ±180° longitude are left out; an empty track, or a note whose point is such a
    // position, gives an empty tulip (with its marks). A way shorter than half a metre (a
    // GPS pause) counts as none.
    tulipano di(std::size_t k) const;

private:
    struct indice;
    const documento& doc_;
    std::unique_ptr<indice> indice_;
};

// Draws `t` into the rectangle (x, y, larghezza, altezza) of `cr`, in its units, on a white
// ground: every tulip at the same scale, the origin at the rectangle's centre.
void disegna_tulipano(cairo_t* cr, const tulipano& t, double x, double y, double larghezza, double altezza);

// The tulip as a PNG picture of larghezza × altezza pixels, 8-bit grey: its bytes; empty
// when cairo cannot make the picture (no memory).
std::string png_tulipano(const tulipano& t, int larghezza = 200, int altezza = 135);

}  // namespace gpxnotes
