// Files that are replaced only by complete new versions: each is written to a temporary file
// in its own folder, flushed and synced, and renamed over the old one. Files that belong
// together are replaced together, beside any other run writing into the same folder and
// after a crash at any moment (output/rinomine.h tells how): after a failure (see
// concludi_insieme for the one exception), a SIGINT, SIGTERM, SIGHUP or SIGQUIT once
// proteggi_dai_segnali has run, or a SIGKILL and the next run in that folder, either all are
// the new versions or all are the old ones (or absent, as they were).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/percorsi.h"
#include "output/rinomine.h"
#include "output/segnali.h"

namespace gpxnotes {

class file_atomico;

// What a set of files does where one of them exists already.
enum class se_presente { sostituisci, fermati };

// Thrown by concludi_insieme with se_presente::fermati: `percorso` (as given) exists
// already, and nothing has changed.
struct file_presente : std::runtime_error {
    explicit file_presente(std::string p) : std::runtime_error("file presente: " + p), percorso(std::move(p)) {}
    std::string percorso;
};

// Puts the files in place together: all flushed, synced and closed first, then, under the
// exclusive lock of their folder (they must share one), renamed one after another, after
// the renames of a run that died there have been finished or undone. When a rename fails,
// the files already renamed get their old versions back (or are removed when there were
// none), so the set is never left half replaced; should putting an old version back fail
// too, it is kept under the name that errore_conversione "err_torn" gives, never removed.
// A folder in place of any file is refused before anything changes. Throws
// errore_conversione "err_write" naming the file that failed; with se_presente::fermati,
// file_presente when a file exists already (decided under the lock: of two runs, one
// writes). Once put in place, a file is finished; the others are removed by their
// destructors. Sets that threads of this process finish at about the same time in one folder
// are put in place in one go, under one lock, intent record and pair of folder syncs; each
// still succeeds or fails on its own. The folder's lock is waited for as the first file's
// condotta_cartella says.
void concludi_insieme(std::span<file_atomico* const> file, se_presente quando = se_presente::sostituisci);

// A file being written under a temporary name beside the file it is to replace.
//
// The constructor creates the temporary file, with a short name (".gpxnotes-" and six
// letters or digits) in the folder of `percorso` and the permission bits of the file it is to
// replace, or those the user's umask gives a new file when there is none, locks it as its
// run's own, and registers it for removal by a signal (segnali.h); it throws
// errore_conversione "err_write" when it cannot do any of these, leaving nothing behind. The
// destructor removes the temporary file unless it has been put in place. The folder's lock,
// here and when the file is put in place, is waited for as `condotta` says (none: for good),
// which must outlive the file.
class file_atomico {
public:
    explicit file_atomico(const std::string& percorso, const condotta_cartella* condotta = nullptr);
    ~file_atomico();
    file_atomico(const file_atomico&) = delete;
    file_atomico& operator=(const file_atomico&) = delete;

    // Appends `pezzo`; a failure is remembered and reported when the file is finished.
    friend void scrivi(file_atomico& f, std::string_view pezzo);

    friend void concludi_insieme(std::span<file_atomico* const> file, se_presente quando);

private:
    void prepara();
    int rendi_durevole() const;
    void controlla_destinazione() const;
    void rimuovi_temporaneo();

    // While the temporary file exists and is not in place, `temporaneo_` is its name,
    // `registro_` holds it for a signal to remove and `proprio_` holds its lock; `file_` is
    // open until it is finished.
    std::string percorso_;  // as given, for messages
    const condotta_cartella* condotta_ = nullptr;
    std::filesystem::path destinazione_;
    std::filesystem::path temporaneo_;  // empty once put in place
    temporaneo_registrato registro_;
    file_aperto file_;
    int proprio_ = -1;           // the temporary file, open for as long as it is this run's
    int errore_ = 0;             // the first write error, reported when the file is finished
    bool scritto_ = false;       // something was written (for osserva_scrittura)
    std::uint64_t scritti_ = 0;  // bytes written so far
    std::uint64_t avviati_ = 0;  // bytes whose writing to the disk has been started
    std::uint64_t aperto_per_ = 0;  // its place in the order the process's temporary files were made
};

void scrivi(file_atomico& f, std::string_view pezzo);

// One file put in place: concludi_insieme of it alone.
void concludi(file_atomico& f);

// Two files put in place together: concludi_insieme of both.
void concludi_insieme(file_atomico& primo, file_atomico& secondo);

// The outputs of one run, put in place together. Each is added, and then written, by the
// writer that makes it, from any thread; concludi puts them all in place at once, in the
// order they were added. The files not put in place are removed with the set.
class file_insieme {
public:
    // Its files wait for their folder's lock as `condotta` says; it must outlive the set.
    explicit file_insieme(const condotta_cartella* condotta = nullptr);
    ~file_insieme();
    file_insieme(const file_insieme&) = delete;
    file_insieme& operator=(const file_insieme&) = delete;

    // A new temporary file for `percorso`, alive as long as the set.
    file_atomico& aggiungi(const std::string& percorso);

    // Takes the files of `altro` after its own, as if they had been added here; `altro` is
    // left with none, and is no longer a set being written.
    void accogli(file_insieme& altro);

    // concludi_insieme of every file added.
    void concludi(se_presente quando = se_presente::sostituisci);

private:
    const condotta_cartella* condotta_ = nullptr;
    bool concluso_ = false;  // put in place, or given up: no longer awaited
    std::mutex guardia_;
    std::vector<std::unique_ptr<file_atomico>> file_;
};

}  // namespace gpxnotes
