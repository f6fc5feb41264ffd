// gpxnotes-bench [N] [W]: writes a synthetic GPX file with N track points and W waypoints,
// then times reading it, building the ORIG notes, deriving the reduced variant and writing
// both documents, and prints the peak memory of the process.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/numeri.h"
#include "input/gpx.h"
#include "misure/misure.h"
#include "misure/riduzione.h"
#include "output/documento.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

using namespace gpxnotes;

namespace {

using orologio = std::chrono::steady_clock;

double secondi_da(orologio::time_point inizio) {
    return std::chrono::duration<double>(orologio::now() - inizio).count();
}

// A wandering track of about 3 m steps with a time on every point, and waypoints spread
// along it slightly off the track, listed in track order.
void scrivi_gpx(const std::filesystem::path& percorso, long n, long w) {
    std::ofstream f(percorso, std::ios::binary);
    f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    // Steps of 0.3 to 4 m (a walker's GPS at one point a second, with pauses), winding back
    // and forth in latitude so that distant parts of the track pass close to each other.
    const auto lat_di = [](long i) {
        const double x = static_cast<double>(i);
        return 45.0 + 0.002 * std::sin(x / 3000.0) + 0.00001 * std::sin(x / 7.0) + 1e-8 * x;
    };
    const auto lon_di = [](long i) {
        const double x = static_cast<double>(i);
        return 7.0 + 0.000012 * x + 0.00012 * std::sin(x / 40.0);
    };
    char buf[128];
    for (long k = 0; k < w; ++k) {
        const long i = w > 1 ? k * (n - 1) / (w - 1) : 0;
        std::snprintf(buf, sizeof buf, "<wpt lat=\"%.7f\" lon=\"%.7f\"><name>WPT%ld</name></wpt>\n", lat_di(i) + 2e-6,
                      lon_di(i) - 2e-6, k + 1);
        f << buf;
    }
    f << "<trk><trkseg>\n";
    for (long i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf,
                      "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>1000.0</ele><time>2024-05-%02ldT%02ld:%02ld:%02ldZ</time></trkpt>\n",
                      lat_di(i), lon_di(i), 1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60, i % 60);
        f << buf;
    }
    f << "</trkseg></trk>\n</gpx>\n";
}

long picco_memoria_kib() {
#ifndef _WIN32
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return uso.ru_maxrss;
#else
    return -1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long w = argc > 2 ? std::atol(argv[2]) : 2000;
    const std::filesystem::path cartella = std::filesystem::temp_directory_path() / "gpxnotes-bench";
    std::filesystem::create_directories(cartella);
    const std::filesystem::path gpx = cartella / "bench.gpx";

    auto t0 = orologio::now();
    scrivi_gpx(gpx, n, w);
    std::printf("synthetic file: %ld points, %ld waypoints, %.1f MB (%.2f s to write)\n", n, w,
                static_cast<double>(std::filesystem::file_size(gpx)) / 1e6, secondi_da(t0));
    const long memoria_base = picco_memoria_kib();

    t0 = orologio::now();
    const dati_input dati = carica_file_gpx(gpx.string());
    const double t_lettura = secondi_da(t0);

    t0 = orologio::now();
    std::vector<std::size_t> idx;
    const posizioni_track track = posizioni_di(dati.track);
    const indice_track indice = prepara_indice(track);
    for (const waypoint& x : dati.waypoints_wpt) idx.push_back(trova_idx(indice, x.lat, x.lon));
    const double t_ricerca = secondi_da(t0);

    t0 = orologio::now();
    const std::vector<double> segmenti = calcola_segmenti(track);
    const std::vector<nota> notes = costruisci_notes(track, segmenti, dati.waypoints_wpt, idx);
    const double t_notes = secondi_da(t0);

    t0 = orologio::now();
    const variante_ridotta rdp = calcola_variante_ridotta(track, segmenti, dati.waypoints_wpt, idx);
    const double t_ridotta = secondi_da(t0);

    t0 = orologio::now();
    documento orig{.titolo = "bench", .km_totali = testo_numero(calcola_km(segmenti)), .notes = notes, .track = &dati.track};
    documento ridotto{.titolo = "bench",
                      .km_totali = testo_numero(calcola_km(track, rdp.track_ridotta)),
                      .notes = rdp.notes,
                      .track = &dati.track,
                      .punti = &rdp.track_ridotta};
    {
        file_atomico file_orig((cartella / "ORIGbench.json").string());
        file_atomico file_rdp((cartella / "RDPbench.json").string());
        scrivi_documento(file_orig, orig);
        scrivi_documento(file_rdp, ridotto);
        concludi_insieme(file_orig, file_rdp);
    }
    const double t_scrittura = secondi_da(t0);

    std::printf("read GPX:            %8.3f s  (%zu points, %zu waypoints)\n", t_lettura, numero_punti(dati.track),
                dati.waypoints_wpt.size());
    std::printf("nearest points:      %8.3f s  (%zu searches of the full track)\n", t_ricerca, idx.size());
    std::printf("ORIG notes:          %8.3f s\n", t_notes);
    std::printf("reduced variant:     %8.3f s  (%zu of %zu points kept)\n", t_ridotta, rdp.track_ridotta.size(),
                numero_punti(dati.track));
    std::printf("write both docs:     %8.3f s  (%.1f MB + %.1f MB)\n", t_scrittura,
                static_cast<double>(std::filesystem::file_size(cartella / "ORIGbench.json")) / 1e6,
                static_cast<double>(std::filesystem::file_size(cartella / "RDPbench.json")) / 1e6);
    std::printf("peak memory:         %8.1f MB (%.1f MB before reading)\n", static_cast<double>(picco_memoria_kib()) / 1024,
                static_cast<double>(memoria_base) / 1024);
    if (!std::getenv("GPXNOTES_BENCH_KEEP")) std::filesystem::remove_all(cartella);
    return 0;
}
