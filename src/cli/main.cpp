// gpxnotes-cli: converts GPX files into their ORIG and RDP note documents, one after another.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "conversione/conversione.h"
#include "testi/messaggi.h"

using namespace gpxnotes;

namespace {

constexpr std::string_view USO =
    "Usage: gpxnotes-cli FILE.gpx [FILE.gpx ...]\n"
    "\n"
    "Converts each GPX file into two JSON note documents written next to it:\n"
    "ORIG<name>.json (full track) and RDP<name>.json (track cut between the first and\n"
    "the last waypoint and thinned). The conversion trace goes to standard output,\n"
    "warnings and errors to standard error.\n"
    "\n"
    "Exit status: 0 every file converted; 1 a conversion was stopped for lack of\n"
    "waypoints; 2 a file could not be converted, or the arguments are wrong.\n";

}  // namespace

int main(int argc, char** argv) {
    LANG = rileva_lingua();

    std::vector<std::string> file;
    bool solo_file = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!solo_file && (arg == "--help" || arg == "-h")) {
            std::cout << USO;
            return 0;
        }
        if (!solo_file && arg == "--") {
            solo_file = true;
            continue;
        }
        if (!solo_file && arg.size() > 1 && arg.front() == '-') {
            std::cerr << "gpxnotes-cli: unknown option " << arg << "\n\n" << USO;
            return 2;
        }
        file.emplace_back(arg);
    }
    if (file.empty()) {
        std::cerr << USO;
        return 2;
    }

    bool fermato = false, fallito = false;
    const avviso_fn avvisa = [](const avviso& a) {
        std::cout.flush();
        std::cerr << t(a.chiave_titolo) << "\n" << t(a.chiave_testo) << "\n";
    };
    for (const std::string& f : file) {
        try {
            if (!converti_file(f, avvisa, std::cout)) fermato = true;
        } catch (const errore_conversione& e) {
            std::cout.flush();
            std::cerr << testo_errore(e, LANG) << "\n";
            fallito = true;
        } catch (const std::exception& e) {
            std::cout.flush();
            std::cerr << f << ": " << e.what() << "\n";
            fallito = true;
        }
    }
    return fallito ? 2 : fermato ? 1 : 0;
}
