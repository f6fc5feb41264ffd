// The desktop program's dialogs and the loop that asks for one GPX file after another.
// Every dialog is modal, belongs to the hidden root window passed in, and opens centred on
// the screen that holds the mouse pointer.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversione/conversione.h"

class QCoreApplication;
class QWidget;

namespace gpxnotes {

// The organisation and application name under which the program keeps its settings
// (QSettings). Call once, before the first dialog.
void imposta_nome_programma();

// Sets LANG from the user's default locale and installs Qt's own translation for it, so
// that the standard buttons and the file dialog speak the language of the texts.
// Call once, after the application object exists and before the first dialog.
void imposta_lingua(QCoreApplication& app);

// Installs Qt's qtbase catalogue for "it" or "es"; "en" needs none. False when there is
// nothing to install or the catalogue cannot be found.
bool carica_traduzioni_qt(QCoreApplication& app, std::string_view lingua);

// The folder the file dialog opens in when the program starts: the folder of the file
// picked last time, kept in the settings, while it still exists; otherwise the home folder.
std::string cartella_iniziale();

// Keeps the folder of `file_gpx` in the settings, for the next start.
void ricorda_cartella(const std::string& file_gpx);

// The GPX file dialog, opening in `cartella`: one file, titled select_gpx, one filter
// "file_gpx (*.gpx)", sized so that its columns show whole; the OpenRally exports that the
// program writes (OPENRALLY<name>.gpx) are not listed. Returns the chosen path in UTF-8, or
// nullopt when the user cancelled.
std::optional<std::string> scegli_file_gpx(QWidget& radice, const std::string& cartella);

// A warning box with one OK button; returns once the user has closed it. A non-empty
// `dettagli` is offered behind the box's Show Details button.
void mostra_avviso(QWidget& radice, const std::string& titolo, const std::string& testo,
                   const std::string& dettagli = {});

// How many lines the details of a message box show at once, and the list of the documents of
// many files (see file_nel_testo); a longer text scrolls.
inline constexpr int righe_dettagli = 12;

// The most files converted at once whose documents the completion question's text names;
// after more, the text sums them up in one line and the documents are listed in a box that
// scrolls under it, so that the question stays within the screen.
inline constexpr std::size_t file_nel_testo = 5;

// A yes/no question with the standard Yes and No buttons; true when the answer is yes.
// A non-empty `dettagli` is offered behind the box's Show Details button, righe_dettagli
// lines high.
bool ask_new_or_close(QWidget& radice, const std::string& titolo, const std::string& messaggio,
                      const std::string& dettagli = {});

// The width a window needs to show `titolo` whole in its title bar, in pixels: the text in
// the bold face that title bars use, and room for the window's icon and buttons. Message
// boxes and the progress window are at least this wide.
int larghezza_per_titolo(std::string_view titolo);

// The completion question's details, in the current language: the length of both documents,
// the number of notes, and each waypoint the run found far from the track (elenca_lontani:
// farther than the run's limit) with its distance as
// testo_metri writes it (each name quoted as the batch converter quotes it, cita_valore), or a
// line saying there is none; then, after a blank line, what the run found about the input
// (its rilievi, such as a companion .wpt file chosen without the GPX file's name), a line
// each, its fields printable (campi_stampabili).
std::string testo_dettagli(const documenti_scritti& documenti);

// The completion text's line about far waypoints, in the current language: how many of the
// file's waypoints the run found farther than its limit from the track, and that limit
// ("1 waypoint of 3 is farther than 200 m from the track."); empty when none is.
std::string testo_lontani(const documenti_scritti& documenti);

// A file converted: the GPX file, what its run made and wrote (with the run's record, from
// which the exports are written), and the picture's SVG text.
struct file_convertito {
    std::string file_gpx;
    documenti_scritti documenti;
    std::string testo_anteprima;
};

// What to ask after a file: the question's text, the details behind it (empty when there
// are none), the files converted, whose picture and exports the question offers, and, when
// there are more of them than file_nel_testo, the lines that the text would otherwise hold:
// their documents, and the files with far waypoints.
struct domanda {
    std::string testo;
    std::string dettagli;
    std::vector<file_convertito> convertiti;
    std::string elenco = {};
};

// How long a conversion runs before its progress window appears.
inline constexpr int ritardo_avanzamento_ms = 300;

// Converts the files in turn, each off the GUI thread, and returns the question to ask next:
// the completion text naming the documents of every file converted, then a testo_lontani line
// for each file with far waypoints (after the file's name when there are several), or the
// retry text when none was. The details are those of the file, when one was given; when
// several were, each file given in turn, its name and what became of it (details_file_:
// converted, with its details; stopped, skipped as an export of the program's own, or failed,
// with its warning's or error's text; cancelled; not reached after a cancel).
// After more than file_nel_testo files the text says how many were converted and how many of
// them have far waypoints, and the documents and those lines are the question's elenco.
// Every name and path is shown printable (rendi_stampabile), as the batch converter shows it:
// in the text, the details, the warnings and the progress window. Each run hands back its
// picture, in the current language's words. A stopped run shows its warning, the file's path
// before its text as an error's warning has it, and what the run adds to it (the line form of
// a companion file) behind Show Details; a file that cannot be converted shows a warning and
// writes one trace line. While a run works the cursor is busy;
// after ritardo_avanzamento_ms a modal progress window shows the file's name, a bar of the
// share done (the file read, then the short rest) and a Cancel button; Cancel, Escape or the
// window's close button stop the run at its next piece, before any document is replaced and
// with no temporary file left, write the trace line "Conversione annullata." and convert none
// of the files after it; a box titled cancelled_title then names the file, and says how many
// files given after it were left, before the question. The run's own warnings open from the GUI thread while the run waits
// for them. Never throws for a bad file. The trace goes to `traccia`, written only by the runs
// while they work.
domanda converti_e_componi_domanda(QWidget& radice, const std::vector<std::string>& file_gpx, std::ostream& traccia);

// The question after a conversion, titled done_title: ask_new_or_close with the text and
// details of `d`, with the elenco of `d`, when there is one, in a box under the text that
// scrolls past righe_dettagli lines and is never taller than a quarter of the screen. When
// files were converted it also has a Show Picture button, which opens a window with the picture
// of each (one tab a file when there are several), and a Show Roadbook button, which opens a
// window with the roadbook of each, made from its run's record (finestra_roadbook.h); both
// leave the question open. Under the details are the buttons that save the GeoJSON files, the
// OpenRally GPX and the roadbook of each file beside its documents: each export a run of its
// own, with the dialogs of a conversion; an error of an export is a warning titled
// export_error_title, and the documents stay as they are. The files saved are listed under
// those buttons. The trace of the exports goes to `traccia`. True when
// the answer is yes.
bool chiedi_dopo_la_conversione(QWidget& radice, const domanda& d, std::ostream& traccia);

// The loop: file dialog, conversion, question; ends on a cancelled dialog (after tracing
// no_file) or a no. The dialog opens in cartella_iniziale(), then in the folder of the file
// picked last. Files given (from the command line) are converted in turn first, without the
// dialog, and the question after the last of them leads to the dialog in its folder. The
// trace of every conversion goes to `traccia`.
void esegui_ciclo(QWidget& radice, std::ostream& traccia, const std::vector<std::string>& file_dati = {});

}  // namespace gpxnotes
