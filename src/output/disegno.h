// The drawing of the tulips and of the roadbook's pages, which cairo and Pango do. It is a
// module of its own (libgpxnotes-disegno.so), loaded the first time a run draws, so that a
// run that draws nothing (most of them: the documents alone) loads none of the two dozen
// libraries that cairo and Pango bring, which would cost every process a few milliseconds to
// start. The module's code resolves what it uses of the program's own in the program that
// loads it (each program that may draw exports its symbols).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "modello/record.h"

typedef struct _cairo cairo_t;

namespace gpxnotes {

struct tulipano;
struct documento;
struct opzioni_roadbook;
struct data_roadbook;

// What the module does: tulipano.h's drawing and PNG, roadbook.h's pages.
struct funzioni_disegno {
    void (*disegna_tulipano)(cairo_t* cr, const tulipano& t, double x, double y, double larghezza, double altezza);
    std::string (*png_tulipano)(const tulipano& t, int larghezza, int altezza);
    void (*scrivi_roadbook)(const documento& doc, const opzioni_roadbook& o, const data_roadbook& data,
                            const std::function<void(std::string_view)>& scrivi, const std::string& nome,
                            const std::function<void(double)>& avanzamento, std::size_t thread);
};

// The module, loaded the first time (from any thread): from the folder of the programs'
// libraries beside the running program's folder, as the package installs them, or, for a
// program run from the build folder, from where the build made it. Throws std::runtime_error with the reason when it cannot be loaded:
// a writer that draws asks senza_disegno first, and leaves its file unwritten with the reason.
const funzioni_disegno& disegno();

// Why the module cannot be loaded (loading it if it was not yet), or nothing when it can.
std::optional<std::string> errore_disegno();

// What a writer that draws asks first: nothing when the module is there, else the fault of its
// file `percorso`, left unwritten, errore_conversione "err_drawing" {file, uscita, dettaglio}.
std::optional<errore_conversione> senza_disegno(const std::string& file_gpx, const std::string& percorso);

// The module's own, each under its own name: what the table points at.
void disegna_tulipano_cairo(cairo_t* cr, const tulipano& t, double x, double y, double larghezza, double altezza);
std::string png_tulipano_cairo(const tulipano& t, int larghezza, int altezza);
void scrivi_roadbook_cairo(const documento& doc, const opzioni_roadbook& o, const data_roadbook& data,
                           const std::function<void(std::string_view)>& scrivi, const std::string& nome,
                           const std::function<void(double)>& avanzamento, std::size_t thread);

}  // namespace gpxnotes

// The module's one entry, found by name when it is loaded.
extern "C" const gpxnotes::funzioni_disegno* gpxnotes_funzioni_disegno();
