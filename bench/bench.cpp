// gpxnotes-bench [N] [W] [--threads K]: writes a synthetic GPX file with N track points and
// W waypoints (1000000 and 2000 when not given) and converts it.
// gpxnotes-bench FILE.gpx [--threads K]: converts a prepared file.
//
// Prints the floor (a bare namespace-aware expat pass over the file with empty handlers and
// 1 MB buffers, after an untimed one), the time of each step of one converti_file run, the
// whole run and its ratio to the floor, and the peak memory of the process as a multiple of
// the file size. The figures vary from run to run with what else the machine does: take the
// best of a few runs. The synthetic file and the documents go to a temporary folder of this process,
// which is removed at the end unless GPXNOTES_BENCH_KEEP is set.
#include <expat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "parallelo/parallelo.h"
#include "conversione/conversione.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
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

// The floor: expat alone over the file, namespace-aware, with handlers that do nothing but
// count. Seconds, or a negative value when the file is not well-formed.
double passata_expat(const std::filesystem::path& percorso, long& elementi) {
    struct conteggio {
        static void XMLCALL inizio(void* d, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(d); }
        static void XMLCALL fine(void*, const XML_Char*) {}
        static void XMLCALL testo(void*, const XML_Char*, int) {}
    };
    const auto t0 = orologio::now();
    std::FILE* f = std::fopen(percorso.string().c_str(), "rb");
    if (!f) return -1;
    XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
    elementi = 0;
    XML_SetUserData(p, &elementi);
    XML_SetElementHandler(p, conteggio::inizio, conteggio::fine);
    XML_SetCharacterDataHandler(p, conteggio::testo);
    bool buono = true;
    for (;;) {
        constexpr int PEZZO = 1 << 20;
        void* b = XML_GetBuffer(p, PEZZO);
        const std::size_t letti = b ? std::fread(b, 1, PEZZO, f) : 0;
        if (!b || XML_ParseBuffer(p, static_cast<int>(letti), letti == 0) != XML_STATUS_OK) {
            buono = false;
            break;
        }
        if (letti == 0) break;
    }
    XML_ParserFree(p);
    std::fclose(f);
    return buono ? secondi_da(t0) : -1;
}

double picco_memoria_mb() {
#ifndef _WIN32
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return static_cast<double>(uso.ru_maxrss) / 1024;  // KiB on Linux
#else
    return -1;
#endif
}

// Memory the process holds now (resident set), MiB; -1 where it cannot be told.
double memoria_ora_mb() {
#ifdef __linux__
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long pagine = 0, residenti = 0;
    const int letti = std::fscanf(f, "%ld %ld", &pagine, &residenti);
    std::fclose(f);
    return letti == 2 ? static_cast<double>(residenti) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024 * 1024) : -1;
#else
    return -1;
#endif
}

// Swallows the trace.
struct scarta : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

long processo() {
#ifndef _WIN32
    return static_cast<long>(::getpid());
#else
    return 0;
#endif
}

int uso() {
    std::fputs("Usage: gpxnotes-bench [N] [W] [--threads K]\n       gpxnotes-bench FILE.gpx [--threads K]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> argomenti;
    std::size_t thread = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--threads" && i + 1 < argc) {
            thread = static_cast<std::size_t>(std::atol(argv[++i]));
            if (thread == 0) return uso();
        } else if (a.starts_with("-")) {
            return uso();
        } else {
            argomenti.emplace_back(a);
        }
    }
    if (argomenti.size() > 2) return uso();

    const std::filesystem::path cartella =
        std::filesystem::temp_directory_path() / ("gpxnotes-bench-" + std::to_string(processo()));
    std::filesystem::remove_all(cartella);
    std::filesystem::create_directories(cartella);
    std::filesystem::path gpx;
    if (argomenti.size() == 1 && argomenti[0].ends_with(".gpx")) {
        gpx = argomenti[0];
    } else {
        const long n = argomenti.size() > 0 ? std::atol(argomenti[0].c_str()) : 1000000;
        const long w = argomenti.size() > 1 ? std::atol(argomenti[1].c_str()) : 2000;
        gpx = cartella / "bench.gpx";
        const auto t0 = orologio::now();
        scrivi_gpx(gpx, n, w);
        std::printf("synthetic file:   %ld points, %ld waypoints (%.2f s to write)\n", n, w, secondi_da(t0));
    }
    const double mb_file = static_cast<double>(std::filesystem::file_size(gpx)) / (1024 * 1024);
    std::printf("file:             %s, %.1f MiB\n", gpx.string().c_str(), mb_file);
    std::printf("threads:          %zu\n", numero_thread(thread));

    // One untimed pass brings the file into the page cache, as it is for the run after it.
    long elementi = 0;
    double pavimento = passata_expat(gpx, elementi);
    if (pavimento >= 0) pavimento = passata_expat(gpx, elementi);
    if (pavimento < 0) {
        std::fprintf(stderr, "%s is not well-formed XML\n", gpx.string().c_str());
        return 1;
    }
    std::printf("floor (expat):    %8.3f s  (%ld elements)\n", pavimento, elementi);
    const double memoria_prima = picco_memoria_mb();

    struct tappa_fatta {
        std::string nome;
        double secondi, memoria;
    };
    std::vector<tappa_fatta> tappe;
    auto t_tappa = orologio::now();
    opzioni_conversione opzioni;
    opzioni.cartella_uscita = cartella.string();
    opzioni.thread = thread;
    opzioni.fine_tappa = [&](std::string_view tappa) {
        tappe.push_back({std::string(tappa), secondi_da(t_tappa), memoria_ora_mb()});
        t_tappa = orologio::now();
    };
    scarta nulla;
    std::ostream traccia(&nulla);
    const auto t0 = orologio::now();
    t_tappa = t0;
    std::optional<documenti_scritti> scritti;
    try {
        scritti = converti_file(gpx.string(), [](const avviso&) {}, traccia, opzioni);
    } catch (const errore_conversione& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const double totale = secondi_da(t0);
    const double memoria = picco_memoria_mb();
    if (!scritti) {
        std::fputs("the conversion stopped: no waypoints\n", stderr);
        return 1;
    }

    const char* const spiegazioni[][2] = {
        {"lettura", "read GPX"},       {"ricerca", "nearest points"}, {"misure", "notes, cut, thinning"},
        {"scrittura", "write both"},   {"disco", "sync, rename both"},
        {"anteprima", "preview"},
    };
    for (const tappa_fatta& t : tappe) {
        std::string nome = t.nome;
        for (const auto& s : spiegazioni)
            if (t.nome == s[0]) nome = s[1];
        std::printf("  %-22s %8.3f s   (%.1f MiB held after it)\n", (nome + ":").c_str(), t.secondi, t.memoria);
    }
    std::printf("  (%zu points, %zu notes; ORIG %.1f MiB, RDP %.1f MiB with %zu points)\n", scritti->punti_orig,
                scritti->note_count, static_cast<double>(std::filesystem::file_size(scritti->file_orig)) / (1024 * 1024),
                static_cast<double>(std::filesystem::file_size(scritti->file_rdp)) / (1024 * 1024), scritti->punti_rdp);
    std::printf("converti_file:    %8.3f s  = %.2f x the floor\n", totale, totale / pavimento);
    std::printf("peak memory:      %8.1f MiB = %.2f x the file (%.1f MiB before the run)\n", memoria, memoria / mb_file,
                memoria_prima);
    if (!std::getenv("GPXNOTES_BENCH_KEEP")) std::filesystem::remove_all(cartella);
    return 0;
}
