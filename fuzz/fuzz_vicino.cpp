// The nearest-point search against its plain rule: distanza to every point in index order,
// a point taken only when strictly nearer (ties to the lowest index, NaN never wins, an
// empty track gives 0). Tracks are made of clustered, repeated and extreme positions, around
// centres within ±90/±180 or anywhere (past the poles, thousands or millions of degrees
// away, any finite value), with NaN and infinities among them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "misure/distanza.h"
#include "misure/indice.h"
#include "verifica.h"

using namespace gpxnotes;

namespace {

// A coordinate: mostly near a few centres, so that points tie and cells split; sometimes a
// value of any bits (NaN, infinities, far outside ±90/±180 included).
double coordinata(FuzzedDataProvider& dati, double centro, double scala) {
    switch (dati.ConsumeIntegralInRange<int>(0, 8)) {
    case 0: return dati.ConsumeFloatingPoint<double>();
    case 1: {
        const std::uint64_t bit = dati.ConsumeIntegral<std::uint64_t>();
        double d;
        static_assert(sizeof d == sizeof bit);
        __builtin_memcpy(&d, &bit, sizeof d);
        return d;
    }
    case 2: return centro;
    case 3: return -centro;
    case 4: return dati.ConsumeBool() ? std::numeric_limits<double>::quiet_NaN()
                                      : std::numeric_limits<double>::infinity() * (dati.ConsumeBool() ? 1 : -1);
    default: return centro + scala * dati.ConsumeIntegralInRange<int>(-1000, 1000);
    }
}

std::size_t trova_idx_diretto(const std::vector<double>& lat, const std::vector<double>& lon, double la, double lo) {
    std::size_t migliore = 0;
    double d_migliore = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < lat.size(); ++i) {
        const double d = distanza(la, lo, lat[i], lon[i]);
        if (d < d_migliore) {
            d_migliore = d;
            migliore = i;
        }
    }
    return migliore;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* byte, std::size_t dimensione) {
    FuzzedDataProvider dati(byte, dimensione);
    const int dove = dati.ConsumeIntegralInRange<int>(0, 3);
    const double limite = dove == 0 ? 1.0 : dove == 1 ? 10.0 : dove == 2 ? 1e5 : std::numeric_limits<double>::max() / 180;
    const double centro_lat = dati.ConsumeFloatingPointInRange<double>(-90.0 * limite, 90.0 * limite);
    const double centro_lon = dati.ConsumeFloatingPointInRange<double>(-180.0 * limite, 180.0 * limite);
    const double scala = dati.ConsumeFloatingPointInRange<double>(0.0, 1e-2) * (dove == 3 ? std::abs(centro_lat) : 1.0);
    const std::size_t punti = dati.ConsumeIntegralInRange<std::size_t>(0, 3000);
    std::vector<double> lat, lon;
    for (std::size_t i = 0; i < punti && dati.remaining_bytes() > 0; ++i) {
        lat.push_back(coordinata(dati, centro_lat, scala));
        lon.push_back(coordinata(dati, centro_lon, scala));
    }
    // Without more bytes the rest of the track repeats its last point.
    while (lat.size() < punti) {
        lat.push_back(lat.empty() ? centro_lat : lat.back());
        lon.push_back(lon.empty() ? centro_lon : lon.back());
    }
    const indice_track indice = prepara_indice({lat, lon}, 1);
    for (int k = 0; k < 8; ++k) {
        const double la = coordinata(dati, centro_lat, scala);
        const double lo = coordinata(dati, centro_lon, scala);
        verifica(trova_idx(indice, la, lo) == trova_idx_diretto(lat, lon, la, lo));
    }
    return 0;
}
