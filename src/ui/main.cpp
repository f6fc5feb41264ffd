// gpxnotes: asks for GPX files one after another and writes their ORIG and RDP note
// documents next to them. No window of its own, no command-line arguments.
#include "output/segnali.h"
#include "ui/ciclo.h"

#include <QApplication>
#include <QWidget>

#include <iostream>

using namespace gpxnotes;

int main(int argc, char** argv) {
    proteggi_dai_segnali();  // Ctrl-C leaves no temporary file and no half-replaced pair
    QApplication app(argc, argv);
    imposta_nome_programma();
    imposta_lingua(app);
    QWidget radice;  // owns every dialog; never shown
    esegui_ciclo(radice, std::cout);
    return 0;
}
