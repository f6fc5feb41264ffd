// The writing of the note documents: each is cut into pieces, made on several threads and
// handed to its file in order. The text of each part is that of output/testo_json.h.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "misure/riduzione.h"
#include "modello/record.h"
#include "output/file_atomico.h"
#include "output/nomi_uscite.h"

namespace gpxnotes {

// What one document holds. The notes go with `waypoints`, note n with waypoint n (see
// nota). `scelti`, when given, selects the points of `track` that form the document's track:
// the points primo + k for which (*scelti)[k] is set, in order; otherwise the whole track
// is written.
struct documento {
    std::string titolo;
    double km_totali = 0.0;  // calcola_km of the document's track
    vista_notes notes;
    const lista_waypoints* waypoints = nullptr;  // as many as the notes
    const punti_track* track = nullptr;
    const std::vector<bool>* scelti = nullptr;
    std::size_t primo = 0;
    std::span<const posto_nota> posti = {};  // with `scelti`: the notes' points (variante_ridotta::posti)
};

// The headings of note k of `doc`: those of its point on the document's track, or for the
// points `scelti` of a cut, on the cut.
direzioni direzioni_nota(const documento& doc, std::size_t k);

// The point of note k of `doc` as an index into doc.track, the full track; none when the
// document's track is empty.
std::optional<std::size_t> punto_della_nota(const documento& doc, std::size_t k);

// Whether point i of doc.track is a point of the document's track.
bool nel_documento(const documento& doc, std::size_t i);

// How far along a document's track the point lies that a note's CAP aims at, in metres: one
// GPS step is noise, the next twenty metres of road are the way out a rider sees.
inline constexpr double DISTANZA_CAP_M = 20.0;

// The CAP of note k of `doc`, the compass heading out of its point: the great-circle initial
// bearing from the note's point to the first point of the document's track at least
// DISTANZA_CAP_M further along it (its last point when the track ends sooner), in whole
// degrees from true north, 0 to 359. None for a note at the track's last point, on a track of
// fewer than two points, or when the positions are not finite. Not the documents'
// bearing_out, which is the plane angle of one segment's raw coordinate differences.
std::optional<int> cap_nota(const documento& doc, std::size_t k);

// Writes the document's text into `file`, the temporary file of the document; putting it in
// place (concludi, concludi_insieme) is the caller's. A write error is reported then. The
// text is formatted on up to `thread` threads (0: as many as the machine runs at once).
void scrivi_documento(file_atomico& file, const documento& doc, std::size_t thread = 0);

// Writes two documents side by side, each into its own file, with the same text as
// scrivi_documento gives each. When the second's track is a part of the first's (the same
// track, the first with the whole of it), each point in both is formatted once.
// `scritto`, when given, is called on the calling thread after each piece handed to the
// files, with the pieces handed on so far and their number; what it throws stops the
// writing (once every thread has stopped) and comes out of here.
using pezzo_scritto_fn = std::function<void(std::size_t fatti, std::size_t tutti)>;
void scrivi_documenti(file_atomico& file_primo, const documento& primo, file_atomico& file_secondo,
                      const documento& secondo, std::size_t thread = 0, const pezzo_scritto_fn& scritto = {});

// The writer of a run's ORIG<titolo>.json and RDP<titolo>.json (scrittore.h), side by side;
// it tells its progress piece by piece.
inline constexpr forma_uscita USCITA_ORIG{"ORIG", ".json", "JSON creato: "};
inline constexpr forma_uscita USCITA_RDP{"RDP", ".json", "JSON creato: "};
class scrittore;
std::shared_ptr<const scrittore> scrittore_documenti();

}  // namespace gpxnotes
