/*
 * Loads the drawing module on first need and passes the tulip calls on to its table of functions.
 * The outcome, good or bad, is kept for the life of the process, so disegno, errore_disegno and
 * senza_disegno agree and a failed load is not tried again. The two drawing functions at the end
 * go through disegno and throw when there is no module.
 */
#include "output/disegno.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "modello/record.h"
#include "output/tulipano.h"

namespace gpxnotes {

namespace {

// Where the module may be: beside the programs' libraries as installed, from the running
// program's folder; and, for a program that runs from the build's own folder (its tests), where
// the build made it. An installed program looks nowhere else.
std::vector<std::filesystem::path> dove_cercare() {
    std::vector<std::filesystem::path> dove;
    std::error_code ec;
    const std::filesystem::path programma = std::filesystem::read_symlink("/proc/self/exe", ec);
    // With no program path the list stays empty, and carica reports the module as not found.
    if (ec) return dove;
    dove.push_back(programma.parent_path() / GPXNOTES_MODULO_RELATIVO);
    const std::filesystem::path costruzione = GPXNOTES_CARTELLA_COSTRUZIONE;
    // The paths are compared component by component, so a build folder /x/build does not match a
    // program in /x/build2.
    const auto [fine, _] = std::mismatch(costruzione.begin(), costruzione.end(), programma.begin(), programma.end());
    if (fine == costruzione.end()) dove.emplace_back(GPXNOTES_MODULO_COSTRUITO);
    return dove;
}

// Success is told by funzioni, not by an empty errore: a first place may fail and leave its reason
// before a second one loads.
struct modulo {
    const funzioni_disegno* funzioni = nullptr;
    std::string errore;
};

modulo carica() {
    modulo m;
    for (const std::filesystem::path& percorso : dove_cercare()) {
        std::error_code ec;
        // A place without the file leaves no reason, so an error from a file that is there is not
        // hidden by it.
        if (!std::filesystem::exists(percorso, ec)) continue;
        // RTLD_NOW makes an unresolved function fail here, with a reason to report, rather than in
        // the middle of a drawing.
        void* aperto = ::dlopen(percorso.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!aperto) {
            if (m.errore.empty()) m.errore = ::dlerror();
            continue;
        }
        // Never closed: its code runs until the program ends.
        using entrata = const funzioni_disegno* (*)();
        if (const auto trovata = reinterpret_cast<entrata>(::dlsym(aperto, "gpxnotes_funzioni_disegno"))) {
            m.funzioni = trovata();
            return m;
        }
        m.errore = ::dlerror();
    }
    if (m.errore.empty()) m.errore = "libgpxnotes-disegno.so not found beside the program";
    return m;
}

const modulo& il_modulo() {
    // The language runs this initialiser once, and threads that arrive meanwhile wait for it.
    static const modulo m = carica();
    return m;
}

}  // namespace

const funzioni_disegno& disegno() {
    const modulo& m = il_modulo();
    if (!m.funzioni) throw std::runtime_error("the drawing module cannot be loaded: " + m.errore);
    return *m.funzioni;
}

std::optional<std::string> errore_disegno() {
    const modulo& m = il_modulo();
    if (m.funzioni) return std::nullopt;
    return m.errore;
}

std::optional<errore_conversione> senza_disegno(const std::string& file_gpx, const std::string& percorso) {
    const std::optional<std::string> perche = errore_disegno();
    if (!perche) return std::nullopt;
    // The fault carries the output's file name without its folder, but the GPX path as given.
    return errore_conversione("err_drawing", {{"file", file_gpx},
                                              {"uscita", std::filesystem::path(percorso).filename().string()},
                                              {"dettaglio", *perche}});
}

// The throw for a missing module comes before cr is touched.
void disegna_tulipano(cairo_t* cr, const tulipano& t, double x, double y, double larghezza, double altezza) {
    disegno().disegna_tulipano(cr, t, x, y, larghezza, altezza);
}

std::string png_tulipano(const tulipano& t, int larghezza, int altezza) {
    return disegno().png_tulipano(t, larghezza, altezza);
}

}  // namespace gpxnotes
