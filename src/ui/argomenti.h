// The desktop program's command line: GPX files to convert at once, or a request for the
// help or the version. Qt's own options have been taken out of it already.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace gpxnotes {

enum class richiesta_desktop { avvia, aiuto, versione, sbagliata };

struct argomenti_desktop {
    richiesta_desktop cosa = richiesta_desktop::avvia;
    std::vector<std::string> file;  // avvia: the files given, in order (none: the file dialog)
    std::string opzione;            // sbagliata: the first word that is no option of the program
};

// Reads the words after the program's name. -h or --help anywhere before "--" asks for the
// help, whatever else is there; otherwise --version for the version; otherwise any other
// word that begins with "-" (and is not "-" alone) is wrong. After "--" every word is a file.
argomenti_desktop leggi_argomenti_desktop(const std::vector<std::string>& parole);

// True when the program would find no display to show its dialogs on, where the toolkit
// looks for X11 or Wayland: neither DISPLAY nor WAYLAND_DISPLAY is set (an empty value counts
// as unset), no platform is chosen through QT_QPA_PLATFORM, and no -platform (or --platform)
// is among the words. `variabile` reads the environment (std::getenv for the program's own).
// False on systems whose desktop needs neither.
bool manca_lo_schermo(const std::vector<std::string>& parole,
                      const std::function<const char*(const char*)>& variabile);

}  // namespace gpxnotes
