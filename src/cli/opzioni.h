// The command line of the batch converter: what it may say and how it is read. Reading
// prints nothing: a fault comes back as a message key with the words it is about, for the
// program to report in the user's language.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "conversione/conversione.h"
#include "modello/record.h"

namespace gpxnotes {

// What the command line asks for: converting its files, or only the help or the version.
enum class azione { converti, aiuto, versione };

// The command line, read.
struct argomenti {
    azione cosa = azione::converti;
    std::vector<std::string> file;  // the input files, in the order given
    // The outputs asked for; opzioni.scrittori holds the documents' writer only, until the
    // program makes the list from these (scrittori_per).
    uscite_chieste uscite;
    opzioni_conversione opzioni;
    bool silenzioso = false;  // --quiet: no trace
    bool prolisso = false;  // --verbose: each far waypoint on a line of its own
    bool rigoroso = false;  // --strict: an input with a warning is not converted
    std::size_t insieme = 0;  // --jobs: files converted at the same time; 0: as many as there are cores
};

// A fault in the command line: the key of its message and the placeholders it fills, with
// the words as they were written ({opzione}: the option, {valore}: a wrong value).
struct errore_argomenti {
    std::string chiave;
    errore_conversione::campi_errore campi;
};

// Reads the words that follow the program's name, GNU style: options anywhere before "--",
// long ones also as --name=VALUE, short ones clustered (-qn, -oDIR); "-" alone and every
// word after "--" are files. The first fault ends the reading.
std::variant<argomenti, errore_argomenti> leggi_argomenti(std::span<const std::string_view> parole);

}  // namespace gpxnotes
