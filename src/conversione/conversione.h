// The run that converts one GPX file into its ORIG and RDP note documents and its other
// outputs: reads the file, chooses where the waypoints come from, ties them to the track,
// makes the run's record (output/corsa.h) and has each output's writer (output/scrittore.h)
// write it into the GPX file's folder or the one the options name, tracing each step in
// Italian.
//
// The front ends convert only through converti_file, and write more outputs of a record they
// kept through scrivi_uscite. The run never reads the user's language: a stop and what the
// run found reach the front end as message keys, which it looks up in its own table.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modello/record.h"
#include "output/anteprima.h"
#include "output/corsa.h"
#include "output/rinomine.h"
#include "output/roadbook.h"
#include "output/scrittore.h"

namespace gpxnotes {

// A run stopped for lack of waypoints, or because an output exists already (see
// opzioni_conversione::non_sovrascrivere), or passed over for a file that the program wrote
// itself: the message keys of the warning's title and text, the GPX file and, for an output
// that exists, that output (the text's {documento}); for a companion file without a valid
// waypoint, that file.
struct avviso {
    std::string_view chiave_titolo;
    std::string_view chiave_testo;
    std::string file;
    std::string documento = {};
    // More on the stop, which the batch converter adds to its line and the desktop program
    // puts in the warning's details, the text staying as it is: a message key whose
    // {documento} is `documento`, or empty.
    std::string_view chiave_spiegazione = {};
    // The file is an OpenRally export of the program's own (dati_input::esportazione_propria):
    // neither converted nor stopped, it is passed over.
    bool esportazione_propria = false;
};

// Distance from the track past which a waypoint is far, metres, unless the user says
// otherwise.
constexpr double DISTANZA_MASSIMA_M = 200.0;

// A limit in metres as the messages give it: "200" for a whole limit, "150.5" otherwise.
std::string testo_limite(double limite_m);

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
// And, from the output folder (output/rinomine.h): what a run left alone of a folder's
// recovery state, when the front end gathers those (they come through the observer).
struct rilievo {
    std::string_view chiave;
    errore_conversione::campi_errore campi;
    bool avvertimento = true;
};

// What a run made and wrote.
struct documenti_scritti {
    // The run's record: what the documents hold; a front end may keep it to write more
    // outputs later (scrivi_uscite). Null for the outputs of a record written again.
    std::shared_ptr<const corsa> record;
    // Every file written, in the writers' order; none yet before anything is written.
    std::vector<std::string> file;
    // Outputs asked for and not written, with why (an OpenRally file that its schema cannot
    // hold); everything else was written all the same.
    std::vector<errore_conversione> non_scritti;
    // What the run found about the input, in this order: the root element, the companion
    // file, the track, the coordinates, the documents' numbers.
    std::vector<rilievo> rilievi;
    // How many waypoints are farther than the run's limit from their note's point, and the
    // farthest (the first of them at that distance); elenca_lontani lists them all.
    std::size_t quanti_lontani = 0;
    std::optional<waypoint_lontano> piu_lontano;
};

// How many waypoints of a run were measured against its track: all of them, or none when
// the track is empty.
std::size_t waypoint_misurati(const corsa& c);

// Whether the first and the last waypoint of a run with a track are tied to one point, so
// that the RDP document's track is empty.
bool taglio_vuoto(const corsa& c);

// What a run is told of and asked as it goes. Every function may be called from any of the
// run's threads; the default does nothing and lets the run go on.
class osservatore_conversione {
public:
    virtual ~osservatore_conversione() = default;
    // A stop for lack of waypoints, or an output that exists: shown to the user; returns
    // once it has been acknowledged.
    virtual void avvisa(const avviso&) {}
    // The share of the run done, from 0 to 1: the reading of the file, most of the time,
    // takes it up to QUOTA_LETTURA, the steps after it the rest, the outputs' writing piece
    // by piece. For a progress bar.
    virtual void avanza(double) {}
    // Asked with every piece of the run (each piece of the file read, each step, each piece
    // of the documents written, and while the run waits for an output folder's lock): once
    // it says true the run stops and throws conversione_annullata, before any output is put
    // in place, leaving no temporary file and the old outputs as they were.
    virtual bool annullata() { return false; }
    // A step of the run has ended: "lettura", "ricerca", "misure", then each writer's step
    // (scrittore::tappa) and "disco" once every output is in place. For timing the steps.
    virtual void fine_tappa(std::string_view) {}
    // The run's record is complete and nothing is written yet: false stops the run, which
    // then writes nothing and returns nullopt.
    virtual bool prima_di_scrivere(const documenti_scritti&) { return true; }
    // The run waits for an output folder's lock that another process holds: told once,
    // after about a second, with the folder as given.
    virtual void in_attesa(const std::string&) {}
    // A piece of a folder's recovery state that the run leaves alone (another user's, or not
    // what a run writes; see output/rinomine.h), once per folder and piece in a process.
    virtual void avvisa_cartella(const avviso_cartella&) {}
};

// How a run writes its outputs.
struct opzioni_conversione {
    // The folder of the outputs; empty: the GPX file's own folder. The companion .wpt file
    // is looked for beside the GPX file in any case.
    std::string cartella_uscita;
    // The outputs, each by its writer, in the order they are written and traced: the ORIG
    // and RDP documents unless told otherwise (see scrittori_per).
    elenco_scrittori scrittori = {scrittore_documenti()};
    // Replace no file: when any output exists already, the run stops with the warning
    // "warn_exists" naming it and writes nothing. Decided while the output folder is locked
    // for the renames, so that of two runs writing the same outputs only one writes them.
    bool non_sovrascrivere = false;
    // The distance from the track past which a waypoint is far: counted in the result,
    // drawn in red in the picture.
    double distanza_massima_m = DISTANZA_MASSIMA_M;
    // How many threads each piece of work of the run is shared among (the two documents'
    // measures, made side by side, have as many each); 0: as many as the machine runs at once.
    std::size_t thread = 0;
    // How long the run waits for an output folder's lock that another process holds, in
    // seconds, before it fails with errore_conversione "err_lock_wait"; negative: for good.
    double attesa_massima_s = -1.0;
};

// The outputs a front end offers: the documents, and the picture, the exports and the roadbook
// on request.
struct uscite_chieste {
    bool documenti = true;
    bool anteprima = false;  // PREVIEW<titolo>.svg, in the words `parole_anteprima`
    testi_anteprima parole_anteprima = {};
    bool geojson = false;    // ORIG<titolo>.geojson and RDP<titolo>.geojson
    bool openrally = false;  // OPENRALLY<titolo>.gpx
    bool roadbook = false;   // ROADBOOK<titolo>.pdf, on `carta` in the words `parole_roadbook`
    carta_roadbook carta = carta_roadbook::a5;
    testi_roadbook parole_roadbook = {};
};

// Their writers, in the order the outputs are written and traced.
elenco_scrittori scrittori_per(const uscite_chieste& chieste);

// The share of a run's progress (osservatore_conversione::avanza) that the reading of the
// file takes: on the development machine the reading is three quarters to nine tenths of a
// run, the rest goes to the nearest points, the measures and the writing.
constexpr double QUOTA_LETTURA = 0.8;

// Converts one GPX file. Returns what it made and wrote once every output is in place, or
// nullopt when the run was stopped for lack of waypoints or by an output that exists, or the
// file is an OpenRally export that the program wrote (after a warning through the observer),
// or by the observer's prima_di_scrivere; nothing is written then. Throws errore_conversione on bad input or an output that cannot be written, and
// conversione_annullata when the observer cancelled it. Every output of the run is written
// complete to a temporary file first and all are put in place together
// (output/file_atomico.h): after a failure, or a crash and the next run in that folder, they
// are all new or all as they were. The Italian trace goes to `traccia`; a stream without a
// buffer (std::ostream(nullptr), as for a run that shows no trace) takes none, and the run
// spends nothing on composing its longer parts.
std::optional<documenti_scritti> converti_file(const std::string& file_gpx, std::ostream& traccia,
                                               const opzioni_conversione& opzioni, osservatore_conversione& osservatore);
std::optional<documenti_scritti> converti_file(const std::string& file_gpx, std::ostream& traccia,
                                               const opzioni_conversione& opzioni = {});

// Writes the outputs of opzioni.scrittori for the record `c` of an earlier run, into the
// folder of that run (opzioni.cartella_uscita is not read), and puts them in place together,
// as converti_file does: the same files as that run would have written, without reading the
// GPX file again. Returns and throws as converti_file does; the result has no record.
std::optional<documenti_scritti> scrivi_uscite(const corsa& c, std::ostream& traccia,
                                               const opzioni_conversione& opzioni,
                                               osservatore_conversione& osservatore);

}  // namespace gpxnotes
