// The RDP note document as an OpenRally GPX file (GPX 1.1 with the OpenRally v1.0.3
// extensions), for roadbook software and rally navigation devices: the total distance in
// the metadata, a waypoint for each note with its distance from the first note, its CAP
// (cap_nota) and its tulip as a PNG picture, and the track.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "modello/record.h"
#include "output/documento.h"
#include "output/file_atomico.h"
#include "output/nomi_uscite.h"

namespace gpxnotes {

// The namespace of the OpenRally elements.
inline constexpr std::string_view NAMESPACE_OPENRALLY = "http://www.openrally.org/xmlschemas/GpxExtensions/v1.0.3";

struct documento_openrally {
    const documento* doc = nullptr;            // the RDP document
    std::string_view creatore = {};            // the gpx element's creator: the program and its version
};

// What the GPX schema cannot hold: a position outside latitude −90 to 90 or longitude −180
// to below 180, or a distance that is not a finite number of 0 or more.
struct fuori_dallo_schema {
    enum class cosa { punto, distanza } tipo = cosa::punto;
    double lat = 0.0, lon = 0.0;  // the point's, for a point
    double distanza = 0.0;        // the distance, for a distance
};

// The first value of the document that the schema cannot hold: the total distance, then
// each note's position and distance, then each track point's position. Nothing when all fit.
std::optional<fuori_dallo_schema> controlla_openrally(const documento_openrally& o);

// Writes the OpenRally GPX text into `file`, the temporary file; putting it in place
// (concludi) is the caller's. The document must have passed controlla_openrally. The text is
// formatted on up to `thread` threads (0: as many as the machine runs at once).
void scrivi_openrally(file_atomico& file, const documento_openrally& o, std::size_t thread = 0);

// True when `testo` is a date and time that every XML Schema validator takes as an
// xsd:dateTime: YYYY-MM-DDThh:mm:ss, a year from 0001 to 9999 and a day that exists in it,
// hours 00 to 23, optionally a point and 1 to 9 digits of a second, optionally Z or a zone
// from -14:00 to +14:00. Other valid forms (a sign, longer years, 24:00:00) are refused too.
bool data_ora_xsd(std::string_view testo);

// The writer of a run's OPENRALLY<titolo>.gpx, the RDP document (scrittore.h), named as by
// `creatore`. A document that the schema cannot hold is not written: its reason is
// errore_conversione "err_openrally_point" {file, lat, lon} or "err_openrally_distance"
// {file, valore}, {file} being the GPX file.
inline constexpr forma_uscita USCITA_OPENRALLY{"OPENRALLY", ".gpx", "GPX OpenRally creato: "};
class scrittore;
std::shared_ptr<const scrittore> scrittore_openrally(std::string creatore);

// The size of each waypoint's tulip, in pixels (png_tulipano).
inline constexpr int LARGHEZZA_TULIPANO = 200;
inline constexpr int ALTEZZA_TULIPANO = 135;

}  // namespace gpxnotes
