// The distance between two positions.
#pragma once

namespace gpxnotes {

// Great-circle (haversine) distance in metres between two positions in degrees, on a
// sphere of radius 6371000 m.
double distanza(double lat1, double lon1, double lat2, double lon2);

}  // namespace gpxnotes
