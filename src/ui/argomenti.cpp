/*
 * Sorts the command-line words into files and flags in one pass and picks the request only
 * afterwards, and separately tells from the environment and the words whether a display is
 * lacking.
 */
#include "ui/argomenti.h"

namespace gpxnotes {

argomenti_desktop leggi_argomenti_desktop(const std::vector<std::string>& parole) {
    argomenti_desktop a;
    bool aiuto = false, versione = false, solo_file = false;
    for (const std::string& parola : parole) {
        // The size test comes before front(), which must not run on an empty word; an empty word
        // counts as a file.
        if (solo_file || parola.size() < 2 || parola.front() != '-') {
            a.file.push_back(parola);
        } else if (parola == "--") {
            solo_file = true;
        } else if (parola == "-h" || parola == "--help") {
            aiuto = true;
        } else if (parola == "--version") {
            versione = true;
        } else if (a.opzione.empty()) {
            a.opzione = parola;
        }
    }
    // Decided after the loop so that order doesn't matter: "-x --help" gives aiuto, with opzione
    // still "-x".
    if (aiuto) a.cosa = richiesta_desktop::aiuto;
    else if (versione) a.cosa = richiesta_desktop::versione;
    else if (!a.opzione.empty()) a.cosa = richiesta_desktop::sbagliata;
    return a;
}

bool manca_lo_schermo(const std::vector<std::string>& parole,
                      const std::function<const char*(const char*)>& variabile) {
#if defined(_WIN32) || defined(__APPLE__)
    (void)parole;
    (void)variabile;
    return false;
#else
    for (const char* nome : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* valore = variabile(nome);
        // The null test must precede the dereference.
        if (valore && *valore) return false;
    }
    for (const std::string& parola : parole)
        if (parola == "-platform" || parola == "--platform") return false;
    return true;
#endif
}

}  // namespace gpxnotes
