// The run that converts one GPX file into its ORIG and RDP note documents: reads the file,
// chooses where the waypoints come from, ties them to the track, composes both documents and
// writes them into the GPX file's folder or the one the options name, tracing each step in
// Italian.
//
// The front ends convert only through converti_file. The run never reads the user's
// language: a stop is reported through the callback as message keys, which the front end
// looks up in its own table.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modello/record.h"
#include "output/anteprima.h"
#include "output/rinomine.h"

namespace gpxnotes {

// A run stopped for lack of waypoints, or because an output exists already (see
// opzioni_conversione::non_sovrascrivere): the message keys of the warning's title and text,
// the GPX file and, for an output that exists, that output (the text's {documento}).
struct avviso {
    std::string_view chiave_titolo;
    std::string_view chiave_testo;
    std::string file;
    std::string documento = {};
};

// Shows the warning to the user and returns once it has been acknowledged.
using avviso_fn = std::function<void(const avviso&)>;

// A waypoint far from the track point it is tied to (lontano_dalla_traccia), and how far, in
// metres.
struct waypoint_lontano {
    std::size_t numero = 0;  // its note's place, counted from 1
    double metri = 0.0;
};

// Distance from the track past which a waypoint is far, metres, unless the user says
// otherwise.
constexpr double DISTANZA_MASSIMA_M = 200.0;

// True when a waypoint `metri` from the track is farther than `limite_m`, the distance taken
// to a tenth of a metre as testo_metri writes it; a limit of 0 or less turns the test off.
bool lontano_dalla_traccia(double metri, double limite_m);

// What a run keeps of its waypoints' ties to the track, to tell again which are far from it:
// the point of each group of the ORIG notes (elenco_notes), by the group's first note. A
// waypoint's distance is measured afresh from its own position and its note's point, as the
// run measured it, rather than kept, since every waypoint may be far.
struct legami_waypoint {
    struct punto_di_gruppo {
        std::size_t primo = 0;  // the group's first note
        double lat = 0.0, lon = 0.0;
    };
    std::vector<punto_di_gruppo> punti;  // in the notes' order
    double limite_m = DISTANZA_MASSIMA_M;
};

struct documenti_scritti;
// The name of the far waypoint `w` of `d`: empty when it has none.
std::string_view nome_lontano(const documenti_scritti& d, const waypoint_lontano& w);

// Calls fai(w) for each waypoint of `d` far from the track, in the notes' order; none when the
// run measured none.
void elenca_lontani(const documenti_scritti& d, const std::function<void(const waypoint_lontano&)>& fai);

// A distance in metres with one decimal ("200.1"), rounded to the nearest tenth.
std::string testo_metri(double metri);

// Something a run found about its input that the documents do not say: the message key of
// its text and the fields that fill the text's placeholders, for the front end to look up in
// the user's language (testo_con_campi: a field "numero" is a count that chooses the text's
// plural form). Names and other values are cut to LUNGHEZZA_CITAZIONE characters; paths are
// whole. An `avvertimento` says that the documents may not be what the user meant; the
// others are notes on how the run chose.
//
// Warnings:
//   warn_root {elemento}: the root element is not gpx, so the file may not be a GPX file.
//   warn_no_track: the input has no track point.
//   warn_points_out_of_range {numero, lat, lon}: track points beyond ±90 of latitude or ±180
//     of longitude, the first one's position.
//   warn_waypoints_out_of_range {numero, nome, lat, lon}: the same for waypoints, in the
//     order they were read; warn_waypoints_out_of_range_unnamed {numero, lat, lon} when the
//     first has no name.
//   warn_nan {numero}: numbers of the documents that are not a number (written NaN).
// Notes:
//   note_wpt_only {file_wpt}: the waypoints come from the only .wpt file of the folder,
//     which is not named like the GPX file.
//   note_wpt_first {file_wpt, candidati}: from the first in listing order of `candidati`
//     .wpt files, none named like the GPX file.
struct rilievo {
    std::string_view chiave;
    errore_conversione::campi_errore campi;
    bool avvertimento = true;
};

struct documenti_scritti;

// How a run writes its documents.
struct opzioni_conversione {
    // The folder of the documents; empty: the GPX file's own folder. The companion .wpt file
    // is looked for beside the GPX file in any case.
    std::string cartella_uscita;
    // Also write PREVIEW<titolo>.svg beside the documents; with anteprima_in_memoria, hand
    // the same picture back in documenti_scritti::testo_anteprima. The picture's words
    // (its legend) are `parole_anteprima`.
    bool anteprima = false;
    bool anteprima_in_memoria = false;
    testi_anteprima parole_anteprima = {};
    // Replace no file: when any output exists already, the run stops with the warning
    // "warn_exists" naming it and writes nothing. Decided while the output folder is locked
    // for the renames, so that of two runs writing the same outputs only one writes them.
    bool non_sovrascrivere = false;
    // The preview draws the tie of a waypoint farther than this from the track in red.
    double distanza_massima_m = DISTANZA_MASSIMA_M;
    // Also write ORIG<titolo>.geojson and RDP<titolo>.geojson, both documents as GeoJSON.
    bool geojson = false;
    // Also write OPENRALLY<titolo>.gpx, the RDP document as an OpenRally GPX file.
    bool openrally = false;
    // Write the ORIG and RDP documents (and the preview when asked for); false writes only
    // the exports asked for (see esporta_file).
    bool documenti = true;
    // How many threads each piece of work of the run is shared among (the two documents'
    // measures, made side by side, have as many each); 0: as many as the machine runs at once.
    std::size_t thread = 0;
    // Called as each step of the run ends, with the step's name ("lettura", "ricerca",
    // "misure", "scrittura", "disco", "anteprima", "esportazioni"): for timing the
    // steps.
    std::function<void(std::string_view)> fine_tappa = {};
    // Called once the documents are composed and before anything is written, with the
    // record the run will return (no preview yet): false stops the run, which then writes
    // nothing and returns nullopt.
    std::function<bool(const documenti_scritti&)> prima_di_scrivere = {};
    // Called on the run's thread as the run goes on, with the share of it done, from 0 to 1:
    // the reading of the file, most of the time, takes the bar up to QUOTA_LETTURA, the steps
    // after it the rest, the documents' writing piece by piece. For a progress bar.
    std::function<void(double)> avanzamento = {};
    // When given, looked at with every piece of the run (each piece of the file read, each
    // step, each piece of the documents written): once it is true the run stops there and
    // throws conversione_annullata (output/rinomine.h), before any output is put in place,
    // leaving no temporary file and the old outputs as they were; also while it waits for an
    // output folder's lock.
    const std::atomic<bool>* annulla = nullptr;
    // How long the run waits for an output folder's lock that another process holds, in
    // seconds, before it fails with errore_conversione "err_lock_wait"; negative: for good.
    double attesa_massima_s = -1.0;
    // Called once, after about a second, while the run waits for that lock, with the folder
    // as given; from any thread.
    std::function<void(const std::string&)> in_attesa = {};
    // Called for each piece of a folder's recovery state that the run leaves alone (another
    // user's, or not what a run writes; see output/rinomine.h), once per folder and piece in
    // a process; from any thread.
    std::function<void(const avviso_cartella&)> avvisa_cartella = {};
};

// The share of a run's progress (opzioni_conversione::avanzamento) that the reading of the
// file takes: on the development machine the reading is three quarters to nine tenths of a
// run, the rest goes to the nearest points, the measures and the writing.
constexpr double QUOTA_LETTURA = 0.8;

// Where a run writes: ORIG<titolo>.json, RDP<titolo>.json and, when asked for,
// PREVIEW<titolo>.svg, ORIG<titolo>.geojson, RDP<titolo>.geojson and OPENRALLY<titolo>.gpx,
// in the output folder.
struct nomi_documenti {
    std::string file_orig;
    std::string file_rdp;
    std::string file_anteprima;
    std::string file_geojson_orig;
    std::string file_geojson_rdp;
    std::string file_openrally;
};

// The paths of a GPX file's documents; the folder part as given (the GPX path's own, or
// the output folder).
nomi_documenti nomi_documenti_di(const std::string& file_gpx, const opzioni_conversione& opzioni);

// The two documents a run wrote, and what they hold.
struct documenti_scritti {
    std::string file_orig;
    std::string file_rdp;
    std::string file_anteprima;  // empty when no preview was asked for
    std::string testo_anteprima;  // the picture's SVG text, with anteprima_in_memoria
    std::string km_orig;  // km_totali of each document, as written
    std::string km_rdp;
    std::size_t note_count = 0;  // notes in each document
    std::size_t punti_orig = 0;  // points of each document's track
    std::size_t punti_rdp = 0;  // 0 with a track: the cut between first and last waypoint is empty
    // The waypoints measured against the full track (all of them, none when the track is
    // empty); how many of them are farther than the run's distanza_massima_m from their
    // nearest point, and the farthest (the first of them at that distance). Each one is
    // listed by elenca_lontani through `legami`; their names are in `waypoints` (nome_lontano).
    std::size_t waypoint_misurati = 0;
    std::size_t quanti_lontani = 0;
    std::optional<waypoint_lontano> piu_lontano;
    std::shared_ptr<const legami_waypoint> legami;     // none when none was measured
    std::shared_ptr<const lista_waypoints> waypoints;  // in the notes' order
    std::string file_geojson_orig;  // the exports written; empty when not asked for
    std::string file_geojson_rdp;
    std::string file_openrally;     // empty too when it could not be written (errore_openrally)
    // Why the OpenRally GPX asked for was not written: a value that GPX cannot hold (keys
    // "err_openrally_point" with {file}, {lat}, {lon}; "err_openrally_distance" with {file},
    // {valore}). Everything else was written all the same.
    std::optional<errore_conversione> errore_openrally;
    // What the run found about the input, in this order: the root element, the companion
    // file, the track, the coordinates, the documents' numbers.
    std::vector<rilievo> rilievi;
};

// Converts one GPX file. Returns what it wrote once both documents are written (and the
// preview and the exports, when asked for), or nullopt when the run was stopped for lack of
// waypoints or by an output that exists (after a warning through `mostra_avviso`), or by
// opzioni.prima_di_scrivere; nothing is written then. Throws errore_conversione on bad input or an output that cannot be written.
// Every output of the run (the documents, the preview, the exports) is written complete to a
// temporary file first and all are put in place together (output/file_atomico.h): after a
// failure, or a crash and the next run in that folder, they are all new or all as they were.
// Throws conversione_annullata when it was cancelled (see opzioni_conversione::annulla). The
// Italian trace goes to `traccia`; a stream without a buffer (std::ostream(nullptr), as for a
// run that shows no trace) takes none, and the run spends nothing on composing its longer
// parts.
std::optional<documenti_scritti> converti_file(const std::string& file_gpx, const avviso_fn& mostra_avviso,
                                               std::ostream& traccia, const opzioni_conversione& opzioni = {});

// The exports asked for in `opzioni` (geojson, openrally) of one GPX file, without its
// documents or preview: converti_file with `documenti` false. For a front end that offers
// the exports of a file it has just converted: the same file and options give the same notes,
// so the exports go beside those documents and match them. Returns and throws as
// converti_file does; the result's document paths are empty.
std::optional<documenti_scritti> esporta_file(const std::string& file_gpx, const avviso_fn& mostra_avviso,
                                              std::ostream& traccia, const opzioni_conversione& opzioni);

}  // namespace gpxnotes
