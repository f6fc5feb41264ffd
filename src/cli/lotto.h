// The batch converter's run over its files: several converted at the same time, everything a
// person sees shown as if they were done one after another.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string_view>

#include "cli/opzioni.h"

namespace gpxnotes {

// The batch converter's name, at the start of each of its lines on standard error.
inline constexpr std::string_view PROGRAMMA = "gpxnotes-cli";

// The text of `chiave` in `lingua` with its placeholders filled (testo_con_campi): every
// message of the batch converter. Its language is fixed before any of the run's threads
// starts.
std::string riempi(std::string_view lingua, std::string_view chiave, const errore_conversione::campi_errore& campi);

// Where a run shows what it does.
struct uscite_lotto {
    std::ostream& out;  // the traces
    std::ostream& err;  // the diagnostics, the tally and the progress line
    // Standard error is a terminal: with more than one file and without --quiet, one line
    // "[k/N] name" there, rewritten in place, names the file the run waits for.
    bool terminale = false;
    std::size_t colonne = 80;  // the terminal's width
};

// Converts the files of `a` and returns the exit status: 2 when a file could not be
// converted, else 1 when one was stopped or skipped (an OpenRally export of the program's own
// among them, which is neither converted nor failed), else 0. Up to a.insieme files (0: as
// many as there are cores, and never more) are converted at the same time, each on its share
// of the cores, and as many as the memory allows (see the budget in lotto.cpp). Each file's
// trace and diagnostics are shown whole, in the order of the arguments, then the tally when
// there is more than one file: the same text, the same documents and the same status as one
// file after another. Two arguments that name the same documents are decided in their
// order: the later one is an error when the earlier one wrote them.
int converti_lotto(const argomenti& a, const uscite_lotto& uscite);

}  // namespace gpxnotes
