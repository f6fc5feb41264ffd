// A conversion that stops at a chosen moment of its write, for the signal tests: with the
// same protection as the programs, it converts FILE.gpx and, when the moment comes, writes
// "fermo" on standard output and waits until its standard input is closed.
//
//   gpxnotes_prova_segnali primo_pezzo|tra_le_sostituzioni FILE.gpx
//
// primo_pezzo stops once the first piece of the RDP document is written (the ORIG one is
// complete by then); tra_le_sostituzioni stops once ORIG is in place and RDP is not yet.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "base/percorsi.h"
#include "conversione/conversione.h"
#include "output/file_atomico.h"
#include "output/file_atomico_prove.h"
#include "output/segnali.h"

using namespace gpxnotes;

namespace {

momento_scrittura FERMATA = momento_scrittura::primo_pezzo;

void fermati(momento_scrittura momento, const std::string& percorso) {
    if (momento != FERMATA || !nome_di(percorso).starts_with("RDP")) return;
    std::fputs("fermo\n", stdout);
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    proteggi_dai_segnali();
    if (std::strcmp(argv[1], "tra_le_sostituzioni") == 0) FERMATA = momento_scrittura::tra_le_sostituzioni;
    osserva_scrittura = fermati;
    std::ostringstream traccia;
    try {
        return converti_file(argv[2], traccia) ? 0 : 1;
    } catch (const errore_conversione& e) {
        std::fputs(e.what(), stderr);
        return 2;
    }
}
