// gpxnotes: converts the GPX files it is given, or asks for GPX files one after another, and
// writes their ORIG and RDP note documents next to them. No window of its own.
#include "output/segnali.h"
#include "testi/messaggi.h"
#include "ui/argomenti.h"
#include "ui/ciclo.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <iostream>

using namespace gpxnotes;

int main(int argc, char** argv) {
    proteggi_dai_segnali();  // Ctrl-C leaves no temporary file and no half-replaced pair
    LANG = rileva_lingua();
    // The help and the version need no display, so they are answered before Qt starts. Qt's
    // own options (-platform NAME and the like) may still be among the words here: they do
    // not change either answer.
    const argomenti_desktop prima = leggi_argomenti_desktop({argv + 1, argv + argc});
    if (prima.cosa == richiesta_desktop::aiuto) {
        std::cout << t("gui_usage");
        return 0;
    }
    if (prima.cosa == richiesta_desktop::versione) {
        std::cout << "gpxnotes " << GPXNOTES_VERSIONE << '\n';
        return 0;
    }

    // Without a display the toolkit would abort; the batch converter needs none.
    if (manca_lo_schermo({argv + 1, argv + argc}, [](const char* nome) { return std::getenv(nome); })) {
        std::cerr << "gpxnotes: " << t("gui_no_display") << '\n';
        return 1;
    }

    QApplication app(argc, argv);  // takes its own options out of argv
    imposta_nome_programma();
    imposta_lingua(app);
    const argomenti_desktop a = leggi_argomenti_desktop({argv + 1, argv + argc});
    if (a.cosa == richiesta_desktop::sbagliata) {
        std::cerr << "gpxnotes: "
                  << su_una_riga(riempi_segnaposti(t("gui_unknown_option"), campi_stampabili({{"opzione", a.opzione}})))
                  << '\n';
        return 2;
    }
    QWidget radice;  // owns every dialog; never shown
    esegui_ciclo(radice, std::cout, a.file);
    return 0;
}
