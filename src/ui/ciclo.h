// The desktop program's dialogs and the loop that asks for one GPX file after another.
// Every dialog is modal and belongs to the hidden root window passed in.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

class QCoreApplication;
class QWidget;

namespace gpxnotes {

// Sets LANG from the user's default locale and installs Qt's own translation for it, so
// that the standard buttons and the file dialog speak the language of the texts.
// Call once, after the application object exists and before the first dialog.
void imposta_lingua(QCoreApplication& app);

// Installs Qt's qtbase catalogue for "it" or "es"; "en" needs none. False when there is
// nothing to install or the catalogue cannot be found.
bool carica_traduzioni_qt(QCoreApplication& app, std::string_view lingua);

// The GPX file dialog: one file, titled select_gpx, one filter "file_gpx (*.gpx)".
// Returns the chosen path in UTF-8, or nullopt when the user cancelled.
std::optional<std::string> scegli_file_gpx(QWidget& radice);

// A warning box with one OK button; returns once the user has closed it.
void mostra_avviso(QWidget& radice, const std::string& titolo, const std::string& testo);

// A yes/no question with the standard Yes and No buttons; true when the answer is yes.
bool ask_new_or_close(QWidget& radice, const std::string& titolo, const std::string& messaggio);

// The completion question's text: done_msg with the two paths, each on its own line.
std::string testo_completato(const std::string& file_orig, const std::string& file_rdp);

// Converts the chosen file and returns the text of the question to ask next: the
// completion text, or the retry text after a stopped run or a file that could not be
// converted (the latter after a warning and one trace line). Never throws for a bad file.
std::string converti_e_componi_domanda(QWidget& radice, const std::string& file_gpx, std::ostream& traccia);

// The loop: file dialog, conversion, question; ends on a cancelled dialog (after tracing
// no_file) or a no. The trace of every conversion goes to `traccia`.
void esegui_ciclo(QWidget& radice, std::ostream& traccia);

}  // namespace gpxnotes
