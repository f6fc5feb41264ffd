// The record of one conversion: everything the run computes about one GPX file, made once
// and read by every output written after it (scrittore.h) and by the front ends, which may
// keep it to write more outputs later without reading the file again.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "misure/riduzione.h"
#include "modello/record.h"
#include "output/documento.h"
#include "output/nomi_uscite.h"

namespace gpxnotes {

// Made whole by componi_corsa and never changed, nor moved, after: its two documents point
// into it.
struct corsa {
    std::string file_gpx;  // as given
    std::string titolo;    // the GPX file's name without its folder and its last extension
    std::string cartella;  // the outputs' folder as given: the GPX file's own or the one asked for
    dati_input dati;       // as read; its waypoint lists are empty, the chosen ones are `waypoints`
    lista_waypoints waypoints;  // in track order, waypoint n with note n of each document
    elenco_notes notes_orig;
    double km_orig = 0.0;
    variante_ridotta rdp;
    double limite_m = 0.0;  // the distance from the track past which a waypoint is far
    documento orig;         // the ORIG document: the full track and notes_orig
    documento ridotto;      // the RDP document: the thinned cut and rdp.notes

    corsa() = default;
    corsa(const corsa&) = delete;
    corsa& operator=(const corsa&) = delete;
};

// Fills `c`'s documents from the rest of it, once every other field is set.
void componi_corsa(corsa& c);

// The path of the output of `forma` for the run: its folder joined with the output's name.
std::string percorso_uscita(const corsa& c, forma_uscita forma);

// The path of the output of `forma` for a GPX file, in `cartella_uscita` (empty: the GPX
// file's own folder): what percorso_uscita gives for its run.
std::string percorso_uscita(const std::string& file_gpx, const std::string& cartella_uscita, forma_uscita forma);

// The distance in metres from waypoint k to its note's point in `doc`, the waypoint's position
// first as in the nearest-point search; NaN when the document's track is empty.
double distanza_dalla_traccia(const documento& doc, std::size_t k);

// The waypoint of note k of the ORIG document is farther from the track than limite_m, the
// distance taken to a tenth of a metre as testo_metri writes it; a limit of 0 or less turns
// the test off.
bool lontano_dalla_traccia(double metri, double limite_m);

// A waypoint far from the track point it is tied to, and how far, in metres.
struct waypoint_lontano {
    std::size_t numero = 0;  // its note's place, counted from 1
    double metri = 0.0;
};

// Calls fai(w) for each waypoint of the run far from the track, in the notes' order; none
// when the track is empty.
void elenca_lontani(const corsa& c, const std::function<void(const waypoint_lontano&)>& fai);

// The name of the far waypoint `w`: empty when it has none.
std::string_view nome_lontano(const corsa& c, const waypoint_lontano& w);

}  // namespace gpxnotes
