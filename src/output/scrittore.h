// The outputs of a run, each a writer: the files it writes for a run's record (corsa.h), and
// their writing into the run's one set of temporary files, which the run puts in place
// together. The run is given the list of its writers; so is a front end that writes more
// outputs of a record it kept. A new output is a new writer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modello/record.h"
#include "output/corsa.h"
#include "output/file_atomico.h"
#include "output/nomi_uscite.h"

namespace gpxnotes {

// What a writer is given to write with, and where it says what became of its files.
struct scrittura {
    file_insieme& uscite;  // the run's temporary files: each file is added here, then written
    std::size_t thread = 0;  // threads it may share its work among (0: as many as the machine runs)
    // Called with the share of its work done, from 0 to 1, on the calling thread; what it
    // throws (a cancel) stops the writing and comes out of scrivi.
    std::function<void(double)> avanzamento = {};
    // Set by a writer that writes nothing, and why (an OpenRally file that its schema cannot
    // hold): the run's other outputs are written all the same.
    std::optional<errore_conversione> non_scritto = {};
};

class scrittore {
public:
    virtual ~scrittore() = default;

    // The forms of the files it writes, in order (percorso_uscita gives their paths).
    virtual std::span<const forma_uscita> forme() const = 0;

    // The step of the run it is, for timing ("scrittura", "anteprima", "esportazioni").
    virtual std::string_view tappa() const = 0;

    // Adds its files to s.uscite and writes them complete, or sets s.non_scritto and adds
    // none. Throws errore_conversione "err_write" when a file cannot be made.
    virtual void scrivi(const corsa& c, scrittura& s) const = 0;

    // Whether its work goes mostly on one thread (the roadbook's pages, written into one PDF
    // stream in order): the run then writes it on a thread of its own beside the other writers
    // rather than after them, its files then joined to the run's set after theirs (the run's
    // result still lists every file in the writers' order).
    virtual bool a_parte() const { return false; }

    // The memory its writing holds at most beside the run's own, in bytes, for a GPX file of
    // `byte` bytes: an estimate, for how many files are converted at once.
    virtual double memoria_in_piu(double byte) const {
        (void)byte;
        return 0.0;
    }
};

using elenco_scrittori = std::vector<std::shared_ptr<const scrittore>>;

// The paths of every file the writers write for a GPX file, in their order.
std::vector<std::string> percorsi_scrittori(const elenco_scrittori& scrittori, const std::string& file_gpx,
                                            const std::string& cartella_uscita);

// How many temporary files the writers make for one run.
std::size_t temporanei_di(const elenco_scrittori& scrittori);

}  // namespace gpxnotes
