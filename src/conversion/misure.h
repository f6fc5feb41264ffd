// Measures along a track: distance, nearest point, length, and the notes that tie
// waypoints to the track.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "conversion/conversione.h"

// Great-circle (haversine) distance in metres between two positions in degrees, on a
// sphere of radius 6371000 m.
double distanza(double lat1, double lon1, double lat2, double lon2);

// Index of the track point nearest to the position; ties go to the lowest index, a distance
// that is not a number never wins, and an empty track gives 0.
std::size_t trova_idx(std::span<const track_point> track, double lat, double lon);

// A track's positions laid out for many nearest-point searches on the same track.
struct indice_track {
    struct posizione {
        double lat;
        double lon;
    };
    std::vector<posizione> punti;
    double lat_massima = 0.0;  // largest |lat|
};

indice_track prepara_indice(std::span<const track_point> track);

// trova_idx on a prepared track: the same result.
std::size_t trova_idx(const indice_track& indice, double lat, double lon);

// Distances between consecutive points: element i (i >= 1) is the distance from point i-1 to
// point i; element 0 is 0. Empty for an empty track.
std::vector<double> calcola_segmenti(std::span<const track_point> track);

// Length of the track in km, rounded to 2 decimals.
double calcola_km(std::span<const track_point> track);

// The same for the points of `track` picked by `punti`, in that order.
double calcola_km(std::span<const track_point> track, const std::vector<std::size_t>& punti);

// One note per waypoint, in the order of the list.
std::vector<nota> costruisci_notes(std::span<const track_point> track, const std::vector<waypoint>& waypoints);

// The same with the nearest indices already found (`idx[i]` for waypoint i) and the track's
// consecutive distances from calcola_segmenti.
std::vector<nota> costruisci_notes(std::span<const track_point> track, std::span<const double> segmenti,
                                   const std::vector<waypoint>& waypoints, const std::vector<std::size_t>& idx);
