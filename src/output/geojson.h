// A note document as GeoJSON (RFC 7946), for GIS software: a FeatureCollection with the
// track as one MultiLineString Feature and a Point Feature for each note. Coordinates are
// [lon, lat]; numbers have the documents' shortest round-trip form, and a number that is
// not finite, which JSON cannot hold, is null. The text is pure ASCII.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "modello/record.h"
#include "output/documento.h"
#include "output/file_atomico.h"
#include "output/nomi_uscite.h"

namespace gpxnotes {

// What one GeoJSON file holds besides the document itself.
//
// The track Feature has a line for each stretch of the document's track between two
// consecutive entries of `inizi_linee` (indices into `doc->track`, ascending; the points
// before the first entry make a line of their own), or a single line when it is empty. A
// line holds the document's points of that stretch whose position is finite; a line left
// with fewer than two points, which RFC 7946 does not allow, is left out.
struct documento_geojson {
    std::string_view nome;                 // the "documento" property: "ORIG" or "RDP"
    const documento* doc = nullptr;        // titolo, km_totali, notes and their waypoints, track and its selection
    std::span<const double> distanze_m = {};   // each note's distanza_m
    std::span<const std::size_t> inizi_linee = {};
};

// Writes the GeoJSON text into `file`, the temporary file; putting it in place (concludi,
// concludi_insieme) is the caller's. The text is formatted on up to `thread` threads (0: as
// many as the machine runs at once).
void scrivi_geojson(file_atomico& file, const documento_geojson& g, std::size_t thread = 0);

// Two GeoJSON texts side by side, each the same as scrivi_geojson gives it. Both documents
// must have the same track; each position in both is formatted once.
void scrivi_geojson_coppia(file_atomico& file_primo, const documento_geojson& primo, file_atomico& file_secondo,
                           const documento_geojson& secondo, std::size_t thread = 0);

// The writer of a run's ORIG<titolo>.geojson and RDP<titolo>.geojson (scrittore.h): each
// note's distanza_m is its waypoint's distance from its point in that document, to 3
// decimals, and the ORIG track has a line for each segment of the GPX file.
inline constexpr forma_uscita USCITA_GEOJSON_ORIG{"ORIG", ".geojson", "GeoJSON creato: "};
inline constexpr forma_uscita USCITA_GEOJSON_RDP{"RDP", ".geojson", "GeoJSON creato: "};
class scrittore;
std::shared_ptr<const scrittore> scrittore_geojson();

}  // namespace gpxnotes
