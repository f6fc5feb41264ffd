// The companion waypoint file: a plain-text .wpt file beside a GPX file that has a track
// but no waypoints of its own. Returns records; knows nothing of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modello/record.h"

namespace gpxnotes {

// The companion file for `file_gpx`, among the entries of its folder named *.wpt in any
// letter case that are regular files (after links): the only one, or among several the
// first named like the GPX file, else the first in listing order. Nothing when the folder
// has none. Throws errore_conversione when the folder cannot be listed.
std::optional<std::string> cerca_file_wpt_nella_cartella(const std::string& file_gpx);

// Why the companion file was the one chosen.
enum class motivo_file_wpt {
    stesso_nome,  // it is named like the GPX file (compared in lower case, without extensions)
    unico,        // the only one in the folder, named otherwise
    primo,        // the first in listing order of several, none named like the GPX file
};

struct file_wpt_scelto {
    std::string percorso;
    motivo_file_wpt motivo = motivo_file_wpt::stesso_nome;
    std::size_t candidati = 0;  // the .wpt files of the folder
};

// The same choice as cerca_file_wpt_nella_cartella, with its reason.
std::optional<file_wpt_scelto> scegli_file_wpt(const std::string& file_gpx);

// The largest companion file that is read, in bytes.
constexpr std::uintmax_t DIMENSIONE_MASSIMA_WPT = std::uintmax_t{256} << 20;

// The waypoints of the file's "W " lines, in file order. Throws errore_conversione when the
// path cannot be read as a regular file ("err_wpt_read"), or when it is larger than
// DIMENSIONE_MASSIMA_WPT ("err_wpt_too_large", with {file} and {limite} in MiB).
lista_waypoints carica_file_wpt(const std::string& file_wpt);

// The waypoints of a companion file's text (UTF-8 bytes, as read from disk): each line that,
// trimmed, begins with "W " and has at least five fields (W, name, ignored, lat, lon), with
// both coordinates read. A leading byte-order mark is skipped; bytes that are not UTF-8 are
// dropped.
lista_waypoints leggi_wpt_da_testo(std::string_view byte);

// One coordinate field, such as "45.123N", "9.5W" or "45.5°N". A last letter N, S, E, W or O
// (west) in either case is the hemisphere, and S, W or O negate the number, even one written
// negative (-45.5S reads as 45.5). Of the rest only ASCII digits, '.' and '-' are kept, and
// they must make an optional leading minus and digits with at most one point; nothing
// otherwise. The files give decimal degrees, so everything else is noise: a letter in front
// gives no sign, and degrees and minutes are not taken apart (4°30'N reads as 430).
std::optional<double> parse_coord(std::string_view coord_txt);

}  // namespace gpxnotes
