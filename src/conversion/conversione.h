// The conversion of one GPX file into its ORIG and RDP note documents, and the records
// shared by the input readers and the conversion.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One point of a track. Texts are UTF-8; a missing or empty child element is nullopt.
struct track_point {
    double lat = 0.0;
    double lon = 0.0;
    std::optional<std::string> time;
    std::optional<std::string> cmt;
};

// A waypoint. `num` is the number taken from the name, kept as its exact decimal digits
// without leading zeros (so a 25-digit name never overflows), or nullopt when the name
// carries no number.
struct waypoint {
    std::optional<std::string> num;
    std::string name;
    double lat = 0.0;
    double lon = 0.0;
};

// One note of a document. The other fields of a note always have the same values
// (empty text, null, false, 0, empty list) and are written by the document writer.
struct nota {
    std::string num;  // decimal digits
    std::size_t idx = 0;
    double km_prog = 0.0;
    double km_parz = 0.0;
    double lat = 0.0;
    double lon = 0.0;
    double bearing_in = 0.0;
    double bearing_out = 0.0;
};

// What a GPX file holds.
struct dati_input {
    std::vector<track_point> track;
    std::vector<waypoint> waypoints_wpt;
    std::vector<waypoint> waypoints_cmt;
    std::string tipo_input;  // congiunto_wpt_trk, trk_con_cmt_wpt, solo_waypoints, solo_traccia
};

// A file that cannot be converted: unreadable, not well-formed, a bad coordinate, an
// output that cannot be written. `chiave` is the message key of the fault and `campi` fill
// its placeholders ({file}, {riga}, ...). what() is the Italian text, for the trace.
struct errore_conversione : std::runtime_error {
    errore_conversione(std::string chiave, std::vector<std::pair<std::string, std::string>> campi);
    std::string chiave;
    std::vector<std::pair<std::string, std::string>> campi;
};

// The error's text in the given language ("it", "es", "en").
std::string testo_errore(const errore_conversione& errore, std::string_view lingua);

// Shows a warning to the user and returns once it has been acknowledged.
using mostra_avviso_fn = std::function<void(const std::string& titolo, const std::string& testo)>;

// Converts one GPX file. Returns the paths of the ORIG and RDP documents once both are
// written, or nullopt when the run was stopped for lack of waypoints (after a warning
// through `mostra_avviso`; nothing is written then). Throws errore_conversione on bad
// input or an output that cannot be written; nothing of that file's documents is left
// half-written. The Italian trace goes to `traccia`.
std::optional<std::pair<std::string, std::string>> converti_file(const std::string& file_gpx,
                                                                 const mostra_avviso_fn& mostra_avviso,
                                                                 std::ostream& traccia);

// The same, tracing to standard output.
std::optional<std::pair<std::string, std::string>> converti_file(const std::string& file_gpx,
                                                                 const mostra_avviso_fn& mostra_avviso);
