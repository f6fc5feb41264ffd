// Reading a GPX file: its track, its wpt waypoints and the waypoints marked by track-point
// comments, with the kind of input they make. Returns records; knows nothing of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modello/record.h"

namespace gpxnotes {

// The deepest nesting of elements a GPX file may have, the root being the first level. Real
// files nest a dozen levels at most; the parser keeps a record of every open element, so
// that a file of millions of nested elements would otherwise take gigabytes.
inline constexpr std::size_t PROFONDITA_MASSIMA = 10000;

// How the reader knows a GPX file that the program wrote itself as an OpenRally export
// (output/openrally.h), which is never an input: its root element declares the OpenRally
// namespace, and its creator attribute begins with the program's name and a space.
inline constexpr std::string_view NAMESPACE_DELLE_ESPORTAZIONI =
    "http://www.openrally.org/xmlschemas/GpxExtensions/v1.0.3";
inline constexpr std::string_view CREATORE_DELLE_ESPORTAZIONI = "gpxnotes ";

// Reads the GPX file in one streaming pass. Elements are matched in the namespace of the
// root element (or in no namespace when the root has none). Throws errore_conversione when
// the file cannot be read, is not well-formed XML, declares an encoding that cannot be read,
// or a trkpt or wpt (or, in a file without track points, an rtept) has a lat or lon that is
// missing or not a number, or elements are nested deeper than PROFONDITA_MASSIMA. A file that
// the program exported (NAMESPACE_DELLE_ESPORTAZIONI) is read no further than its root:
// dati_input::esportazione_propria, and nothing else. `letto`, when given, is called as each piece of the file is read,
// before the parser takes it, with the bytes read so far and the file's size (0 when it
// cannot be told); what it throws ends the reading and comes out of here.
// A file of at least twice BYTE_PER_PEZZO_GPX is read in pieces of about that size parsed
// side by side on up to `thread` threads (0: as many as the machine runs at once) and joined,
// wherever that is sure to give what one pass gives; otherwise, and for a smaller file, in one
// pass. Either way the result, and every error with its line and column, is that of one pass.
dati_input carica_file_gpx(const std::string& file_gpx,
                           const std::function<void(std::uint64_t letti, std::uint64_t dimensione)>& letto = {},
                           std::size_t thread = 0);

// The size of a piece of a file read in pieces: below it, the threads of a piece cost more
// than its parse.
inline constexpr std::size_t BYTE_PER_PEZZO_GPX = std::size_t{1} << 20;

// How many pieces carica_file_gpx cuts a file of `dimensione` bytes into on `thread` threads
// (0: as many as the machine runs at once), where it can be cut; 1: none, one pass.
std::size_t pezzi_di_lettura(std::uint64_t dimensione, std::size_t thread);

// For tests: the document read in pieces of about `byte_per_pezzo` bytes on up to `thread`
// threads, as carica_file_gpx reads a large file; nullopt where it would be read in one pass.
std::optional<dati_input> leggi_gpx_a_pezzi(std::string_view xml, const std::string& nome_file,
                                            std::size_t byte_per_pezzo, std::size_t thread);

// The same for a document held in memory; `nome_file` names it in error messages.
dati_input leggi_gpx_da_testo(std::string_view xml, const std::string& nome_file);

// Waypoints marked by comments such as "WPT3" on track points, in track order: a comment
// that, trimmed, begins with wpt in any letter case, numbered when digits alone follow. A
// comment of digits alone makes none, unlike a wpt name of digits: a comment is free text,
// and only the letters wpt say that it marks a waypoint.
lista_waypoints leggi_wpt_da_trkpt_comment(const punti_track& track);

// A lat or lon attribute: optional surrounding white space, an optional sign, digits with at
// most one point (at least one digit), an optional exponent. Nothing when it is not such a
// number or does not fit a finite double; a value too small for a double reads as zero. Any
// number is taken, even beyond ±90 or ±180: the documents carry the file's values as they are.
std::optional<double> leggi_coordinata_gpx(std::string_view testo);

}  // namespace gpxnotes
