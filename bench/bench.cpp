// gpxnotes-bench [N] [W] [--threads K] [--preview] [--exports] [--roadbook] [--tulips]: writes a
// synthetic GPX file with N track points and W waypoints (1000000 and 2000 when not given) and
// converts it.
// gpxnotes-bench FILE.gpx [--threads K] [--preview] [--exports] [--roadbook] [--tulips]: converts a
// prepared file.
// With --preview the run also writes the picture, a step of its own whose share of the rest
// of the run and whose size are printed. With --tulips the bench then draws the tulips of the
// RDP notes on their own: the time to index the track, to make every note's drawing, and to
// make their PNGs on one thread and on all.
// gpxnotes-bench --folder [F] [--runs R]: whole processes. Writes a folder of F synthetic
// files (1000 when not given) of 5,000 points and 20 waypoints each, and prints the best of R
// runs (3 when not given) of one gpxnotes-cli process over all of them against one bare
// expat process (gpxnotes-expat) over the same files, and the same for one of those files
// alone (the best of 10 R runs), the small-file ratio.
//
// Prints the floor (a bare namespace-aware expat pass over the file with handlers that only
// count the elements and 1 MiB buffers, after an untimed one), the time of each step of one
// converti_file run, the whole run and its ratio to the floor, and the peak memory of the
// process as a multiple of the file size. With --exports the run also writes both exports
// (GeoJSON, OpenRally GPX), a step of its own, and the bench prints what they add to the rest
// of the run; with --roadbook it also writes the roadbook (A5), a step of its own, and prints
// its share of the rest of the run, its pages and its size: written beside the other outputs,
// its step is the time it adds after them, and the bench then times it alone too. The figures
// vary from run to run with what else the machine does: take the best of a few runs. The synthetic file and the documents go to a
// temporary folder of this process, which a run that succeeds removes at the end unless
// GPXNOTES_BENCH_KEEP is set.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "conversione/conversione.h"
#include "input/gpx.h"
#include "output/tulipano.h"
#include "parallelo/parallelo.h"
#include "passata_expat.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

using namespace gpxnotes;

namespace {

using orologio = std::chrono::steady_clock;

double secondi_da(orologio::time_point inizio) {
    return std::chrono::duration<double>(orologio::now() - inizio).count();
}

// A coordinate with 7 decimals, as the synthetic file writes it.
std::string testo_coordinata(double gradi) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, gradi, std::chars_format::fixed, 7);
    return std::string(buf, r.ptr);
}

// A number of at least two digits, zeros in front.
std::string due_cifre(long valore) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, valore);
    std::string testo(buf, r.ptr);
    return testo.size() < 2 ? "0" + testo : testo;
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
    for (long k = 0; k < w; ++k) {
        const long i = w > 1 ? k * (n - 1) / (w - 1) : 0;
        f << "<wpt lat=\"" << testo_coordinata(lat_di(i) + 2e-6) << "\" lon=\"" << testo_coordinata(lon_di(i) - 2e-6)
          << "\"><name>WPT" << std::to_string(k + 1) << "</name></wpt>\n";
    }
    f << "<trk><trkseg>\n";
    std::string riga;
    for (long i = 0; i < n; ++i) {
        riga = "<trkpt lat=\"" + testo_coordinata(lat_di(i)) + "\" lon=\"" + testo_coordinata(lon_di(i)) +
               "\"><ele>1000.0</ele><time>2024-05-" + due_cifre(1 + i / 86400 % 28) + "T" + due_cifre(i / 3600 % 24) +
               ":" + due_cifre(i / 60 % 60) + ":" + due_cifre(i % 60) + "Z</time></trkpt>\n";
        f << riga;
    }
    f << "</trkseg></trk>\n</gpx>\n";
}

// The floor: expat alone over the file (passata_expat.h). Seconds, or a negative value when
// the file is not well-formed.
double passata_expat(const std::filesystem::path& percorso, long& elementi) {
    const auto t0 = orologio::now();
    return passa_con_expat(percorso.string().c_str(), elementi) ? secondi_da(t0) : -1;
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
    std::fputs("Usage: gpxnotes-bench [N] [W] [--threads K] [--preview] [--exports] [--roadbook] [--tulips]\n"
               "       gpxnotes-bench FILE.gpx [--threads K] [--preview] [--exports] [--roadbook] [--tulips]\n"
               "       gpxnotes-bench --folder [F] [--runs R]\n",
               stderr);
    return 2;
}

// The command line: at most two words besides --threads K (K above 0), --preview, --exports
// --roadbook and --tulips; with --folder at most one, and --runs R (R above 0).
struct richiesta {
    std::vector<std::string> argomenti;
    std::size_t thread = 0;
    bool anteprima = false;
    bool esporta = false;
    bool roadbook = false;
    bool tulipani = false;
    bool cartella_di_file = false;
    int volte = 3;
};

std::optional<richiesta> leggi_riga(int argc, char** argv) {
    richiesta r;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--preview") {
            r.anteprima = true;
        } else if (a == "--exports") {
            r.esporta = true;
        } else if (a == "--roadbook") {
            r.roadbook = true;
        } else if (a == "--tulips") {
            r.tulipani = true;
        } else if (a == "--threads" && i + 1 < argc) {
            r.thread = static_cast<std::size_t>(std::atol(argv[++i]));
            if (r.thread == 0) return std::nullopt;
        } else if (a == "--folder") {
            r.cartella_di_file = true;
        } else if (a == "--runs" && i + 1 < argc) {
            r.volte = std::atoi(argv[++i]);
            if (r.volte <= 0) return std::nullopt;
        } else if (a.starts_with("-")) {
            return std::nullopt;
        } else {
            r.argomenti.emplace_back(a);
        }
    }
    if (r.argomenti.size() > (r.cartella_di_file ? 1u : 2u)) return std::nullopt;
    return r;
}

// The file to convert: the one named, or a synthetic one written into `cartella` with the
// points and waypoints the words ask for.
std::filesystem::path prepara_gpx(const std::vector<std::string>& argomenti, const std::filesystem::path& cartella) {
    if (argomenti.size() == 1 && argomenti[0].ends_with(".gpx")) return argomenti[0];
    const long n = argomenti.size() > 0 ? std::atol(argomenti[0].c_str()) : 1000000;
    const long w = argomenti.size() > 1 ? std::atol(argomenti[1].c_str()) : 2000;
    const std::filesystem::path gpx = cartella / "bench.gpx";
    const auto t0 = orologio::now();
    scrivi_gpx(gpx, n, w);
    std::printf("synthetic file:   %ld points, %ld waypoints (%.2f s to write)\n", n, w, secondi_da(t0));
    return gpx;
}

struct tappa_fatta {
    std::string nome;
    double secondi, memoria;
};

// One converti_file run, with the time and the memory held after each of its steps.
struct corsa_cronometrata {
    std::optional<documenti_scritti> scritti;
    std::vector<tappa_fatta> tappe;
    double secondi = 0.0;
    double memoria = 0.0;  // peak of the process, MiB
};

// Converts `gpx` into `cartella`, the trace thrown away. Throws errore_conversione.
corsa_cronometrata converti_cronometrato(const std::filesystem::path& gpx, const std::filesystem::path& cartella,
                                         const richiesta& r) {
    // The time and the memory at the end of each step.
    struct cronometro final : osservatore_conversione {
        corsa_cronometrata& c;
        orologio::time_point t_tappa = orologio::now();
        explicit cronometro(corsa_cronometrata& c_) : c(c_) {}
        void fine_tappa(std::string_view tappa) override {
            c.tappe.push_back({std::string(tappa), secondi_da(t_tappa), memoria_ora_mb()});
            t_tappa = orologio::now();
        }
    };
    corsa_cronometrata c;
    opzioni_conversione opzioni;
    opzioni.cartella_uscita = cartella.string();
    opzioni.thread = r.thread;
    opzioni.scrittori = scrittori_per(
        {.anteprima = r.anteprima, .geojson = r.esporta, .openrally = r.esporta, .roadbook = r.roadbook});
    cronometro o(c);
    scarta nulla;
    std::ostream traccia(&nulla);
    const auto t0 = orologio::now();
    o.t_tappa = t0;
    c.scritti = converti_file(gpx.string(), traccia, opzioni, o);
    c.secondi = secondi_da(t0);
    c.memoria = picco_memoria_mb();
    return c;
}

void stampa_corsa(const corsa_cronometrata& c, double pavimento, double mb_file, double memoria_prima) {
    const char* const spiegazioni[][2] = {
        {"lettura", "read GPX"},       {"ricerca", "nearest points"}, {"misure", "notes, cut, thinning"},
        {"scrittura", "write both"},   {"disco", "sync, rename both"},
        {"anteprima", "preview"},     {"esportazioni", "GeoJSON, OpenRally"}, {"roadbook", "roadbook"},
    };
    double esportazioni = 0.0;
    for (const tappa_fatta& t : c.tappe) {
        if (t.nome == "esportazioni") esportazioni += t.secondi;
        std::string nome = t.nome;
        for (const auto& s : spiegazioni)
            if (t.nome == s[0]) nome = s[1];
        std::printf("  %-22s %8.3f s   (%.1f MiB held after it)\n", (nome + ":").c_str(), t.secondi, t.memoria);
    }
    const documenti_scritti& d = *c.scritti;
    const corsa& record = *d.record;
    const auto mib = [](const std::string& f) { return static_cast<double>(std::filesystem::file_size(f)) / (1024 * 1024); };
    std::printf("  (%zu points, %zu notes; ORIG %.1f MiB, RDP %.1f MiB with %zu points)\n",
                numero_punti(record.dati.track), record.notes_orig.size(), mib(percorso_uscita(record, USCITA_ORIG)),
                mib(percorso_uscita(record, USCITA_RDP)), record.rdp.quanti);
    std::printf("converti_file:    %8.3f s  = %.2f x the floor\n", c.secondi, c.secondi / pavimento);
    for (const tappa_fatta& t : c.tappe)
        if (t.nome == "anteprima")
            std::printf("preview:          %8.3f s  = %.1f %% of the rest of the run; SVG %.2f MiB\n", t.secondi,
                        100.0 * t.secondi / (c.secondi - t.secondi),
                        mib(percorso_uscita(record, USCITA_ANTEPRIMA)));
    for (const tappa_fatta& t : c.tappe)
        if (t.nome == "roadbook")
            std::printf("roadbook:         %8.3f s  = %.1f %% of the rest of the run; PDF %.2f MiB, %zu pages\n",
                        t.secondi, 100.0 * t.secondi / (c.secondi - t.secondi),
                        mib(percorso_uscita(record, USCITA_ROADBOOK)),
                        pagine_roadbook(record.ridotto.notes.size(), carta_roadbook::a5));
    if (std::ranges::any_of(c.tappe, [](const tappa_fatta& t) { return t.nome == "esportazioni"; }))
        std::printf("exports:          %8.3f s  = %.1f %% of the rest of the run (%.2f x the floor without them)\n",
                    esportazioni, 100.0 * esportazioni / (c.secondi - esportazioni),
                    (c.secondi - esportazioni) / pavimento);
    std::printf("peak memory:      %8.1f MiB = %.2f x the file (%.1f MiB before the run)\n", c.memoria,
                c.memoria / mb_file, memoria_prima);
}

// The tulips of the RDP notes, on their own: the track indexed once, then every note's
// drawing, then every drawing with its PNG, on one thread and on `thread`.
void stampa_tulipani(const corsa& record, std::size_t thread) {
    const documento& doc = record.ridotto;
    const std::size_t n = doc.notes.size();
    auto t0 = orologio::now();
    const tulipani disegni(doc);
    const double indice = secondi_da(t0);
    t0 = orologio::now();
    std::size_t altre = 0;
    for (std::size_t k = 0; k < n; ++k) altre += disegni.di(k).altre.size();
    const double disegno = secondi_da(t0);
    t0 = orologio::now();
    std::size_t byte = 0;
    for (std::size_t k = 0; k < n; ++k) byte += png_tulipano(disegni.di(k)).size();
    const double uno = secondi_da(t0);
    t0 = orologio::now();
    in_parallelo(n, 16, thread, [&](std::size_t da, std::size_t a) {
        for (std::size_t k = da; k < a; ++k) png_tulipano(disegni.di(k));
    });
    const double tutti = secondi_da(t0);
    std::printf("tulips:           %zu notes, %zu other passes drawn, PNGs of %.1f KiB on average\n", n, altre,
                n ? static_cast<double>(byte) / 1024 / static_cast<double>(n) : 0.0);
    std::printf("  index:          %8.4f s\n  drawings:       %8.4f s\n  with PNGs:      %8.4f s on one thread, "
                "%.4f s on %zu\n",
                indice, disegno, uno, tutti, numero_thread(thread));
}

#ifndef _WIN32
// Seconds `programma` takes as a process of its own over `argomenti`, its output thrown away;
// negative when it cannot be started or does not end with status 0.
double tempo_processo(const std::string& programma, const std::vector<std::string>& argomenti) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programma.c_str()));
    for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = orologio::now();
    pid_t pid = 0;
    const int errore = posix_spawn(&pid, programma.c_str(), &azioni, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&azioni);
    if (errore != 0) return -1;
    int stato = 0;
    if (waitpid(pid, &stato, 0) != pid) return -1;
    const double secondi = secondi_da(t0);
    return WIFEXITED(stato) && WEXITSTATUS(stato) == 0 ? secondi : -1;
}

// The best of `volte` runs; before each, the documents of an earlier run are removed, so that
// every run writes them anew.
double migliore_di(int volte, const std::filesystem::path& cartella, const std::string& programma,
                   const std::vector<std::string>& argomenti) {
    double migliore = -1;
    for (int i = 0; i < volte; ++i) {
        for (const auto& e : std::filesystem::directory_iterator(cartella))
            if (e.path().extension() == ".json") std::filesystem::remove(e.path());
        const double t = tempo_processo(programma, argomenti);
        if (t < 0) return -1;
        if (migliore < 0 || t < migliore) migliore = t;
    }
    return migliore;
}

// The reading alone, in pieces side by side as the run reads the file and in one pass: best of
// three each.
void stampa_letture(const std::filesystem::path& gpx, const richiesta& r, double pavimento) {
    const auto migliore = [&](std::size_t thread) {
        double t = -1;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = orologio::now();
            const dati_input d = carica_file_gpx(gpx.string(), {}, thread);
            const double s = secondi_da(t0);
            if (t < 0 || s < t) t = s;
        }
        return t;
    };
    const std::size_t thread = numero_thread(r.thread);
    const std::size_t pezzi = pezzi_di_lettura(std::filesystem::file_size(gpx), thread);
    const double a_pezzi = migliore(thread), serie = migliore(1);
    if (pezzi > 1)
        std::printf("read in pieces:   %8.3f s  = %.2f x the floor (%zu pieces on %zu threads)\n", a_pezzi,
                    a_pezzi / pavimento, pezzi, thread);
    std::printf("read in one pass: %8.3f s  = %.2f x the floor\n", serie, serie / pavimento);
}

#ifndef _WIN32
// Whether `cartella` is in memory (tmpfs), where a sync costs nothing.
bool in_memoria(const std::filesystem::path& cartella) {
    struct statfs s {};
    return ::statfs(cartella.c_str(), &s) == 0 && s.f_type == TMPFS_MAGIC;
}
#endif

// One process over the folder's files and over one of them, each against a bare expat process.
int confronta_processi(const std::filesystem::path& cartella, long quanti, int volte) {
    const std::string cli = GPXNOTES_CLI, expat = GPXNOTES_EXPAT;
    const auto t0 = orologio::now();
    std::vector<std::string> file;
    double mib = 0;
    for (long i = 0; i < quanti; ++i) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "giro%04ld.gpx", i);
        const std::filesystem::path percorso = cartella / nome;
        if (i == 0)
            scrivi_gpx(percorso, 5000, 20);
        else
            std::filesystem::copy_file(cartella / file.front(), percorso);
        mib += static_cast<double>(std::filesystem::file_size(percorso)) / (1024 * 1024);
        file.push_back(percorso.string());
    }
    std::printf("folder:           %ld files of 5000 points and 20 waypoints, %.0f MiB (%.2f s to write)\n", quanti,
                mib, secondi_da(t0));
    std::printf("cores:            %zu\n", numero_thread(0));
    std::vector<std::string> cli_tutti = {"-q"};
    cli_tutti.insert(cli_tutti.end(), file.begin(), file.end());
    migliore_di(1, cartella, expat, file);  // the files into the page cache
    const double pavimento = migliore_di(volte, cartella, expat, file);
    const double tutti = migliore_di(volte, cartella, cli, cli_tutti);
    if (pavimento < 0 || tutti < 0) {
        std::fputs("a process could not be run or failed\n", stderr);
        return 1;
    }
    std::printf("one expat process over all:       %8.3f s\n", pavimento);
    std::printf("one gpxnotes-cli run over all:    %8.3f s  = %.2f x (best of %d)\n", tutti, tutti / pavimento, volte);
    // The same run writing into memory, where making the outputs durable costs nothing: the
    // difference is what that costs on this folder's disk.
    const std::filesystem::path memoria = "/dev/shm";
    if (!in_memoria(cartella) && std::filesystem::is_directory(memoria)) {
        const std::filesystem::path uscita = memoria / ("gpxnotes-bench-uscita-" + std::to_string(processo()));
        std::filesystem::create_directories(uscita);
        std::vector<std::string> verso_memoria = {"-q", "-o", uscita.string()};
        verso_memoria.insert(verso_memoria.end(), file.begin(), file.end());
        const double in_ram = migliore_di(volte, uscita, cli, verso_memoria);
        std::filesystem::remove_all(uscita);
        if (in_ram > 0)
            std::printf("  of which durability on this disk: %6.3f s  (%.0f %%; the same run into tmpfs: %.3f s = %.2f x)\n",
                        tutti - in_ram, 100.0 * (tutti - in_ram) / tutti, in_ram, in_ram / pavimento);
    }
    const double piccolo_expat = migliore_di(10 * volte, cartella, expat, {file.front()});
    const double piccolo_cli = migliore_di(10 * volte, cartella, cli, {"-q", file.front()});
    if (piccolo_expat < 0 || piccolo_cli < 0) return 1;
    std::printf("one file, expat process:          %8.2f ms\n", piccolo_expat * 1000);
    std::printf("one file, gpxnotes-cli process:   %8.2f ms  = %.2f x (best of %d)\n", piccolo_cli * 1000,
                piccolo_cli / piccolo_expat, 10 * volte);
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // The allocator as the batch converter sets it (src/cli/main.cpp): large blocks always
    // mapped on their own, so that memory given back goes back to the system.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    const std::optional<richiesta> r = leggi_riga(argc, argv);
    if (!r) return uso();

    const std::filesystem::path cartella =
        std::filesystem::temp_directory_path() / ("gpxnotes-bench-" + std::to_string(processo()));
    std::filesystem::remove_all(cartella);
    std::filesystem::create_directories(cartella);
    if (r->cartella_di_file) {
#ifndef _WIN32
        const long quanti = r->argomenti.empty() ? 1000 : std::atol(r->argomenti[0].c_str());
        const int esito = quanti > 0 ? confronta_processi(cartella, quanti, r->volte) : uso();
#else
        const int esito = uso();
#endif
        if (!std::getenv("GPXNOTES_BENCH_KEEP")) std::filesystem::remove_all(cartella);
        return esito;
    }
    const std::filesystem::path gpx = prepara_gpx(r->argomenti, cartella);
    const double mb_file = static_cast<double>(std::filesystem::file_size(gpx)) / (1024 * 1024);
    std::printf("file:             %s, %.1f MiB\n", gpx.string().c_str(), mb_file);
    std::printf("threads:          %zu\n", numero_thread(r->thread));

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

    corsa_cronometrata c;
    try {
        c = converti_cronometrato(gpx, cartella, *r);
    } catch (const errore_conversione& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (!c.scritti) {
        std::fputs("the conversion stopped: no waypoints\n", stderr);
        return 1;
    }
    stampa_corsa(c, pavimento, mb_file, memoria_prima);
    stampa_letture(gpx, *r, pavimento);
    if (r->roadbook) {
        // The roadbook of the same record again, on its own, as the desktop program shows it.
        const auto t0 = orologio::now();
        const std::string pdf = roadbook_di(*c.scritti->record, {.carta = carta_roadbook::a5}, r->thread);
        std::printf("roadbook alone:   %8.3f s  (%.2f MiB)\n", secondi_da(t0),
                    static_cast<double>(pdf.size()) / (1024 * 1024));
    }
    if (r->tulipani) stampa_tulipani(*c.scritti->record, r->thread);
    if (!std::getenv("GPXNOTES_BENCH_KEEP")) std::filesystem::remove_all(cartella);
    return 0;
}
