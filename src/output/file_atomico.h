// Files that are replaced only by complete new versions: each is written to a temporary file
// in its own folder, flushed and synced, and renamed over the old one. Two files that belong
// together are replaced together: after a failure (see concludi_insieme for the one
// exception), or a SIGINT, SIGTERM or SIGHUP once proteggi_dai_segnali has run, either both
// are the new versions or both are the old ones (or absent, as they were).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/percorsi.h"
#include "output/segnali.h"

namespace gpxnotes {

// A file being written under a temporary name beside the file it is to replace.
//
// The constructor creates the temporary file, with a short name (".gpxnotes-" and six
// letters or digits) in the folder of `percorso` and the permission bits of the file it is to
// replace, or those the user's umask gives a new file when there is none, and registers it
// for removal by a signal (segnali.h); it throws errore_conversione "err_write" when it
// cannot do either, leaving nothing behind. The destructor removes the temporary file unless
// concludi or concludi_insieme has put it in place.
class file_atomico {
public:
    explicit file_atomico(const std::string& percorso);
    ~file_atomico();
    file_atomico(const file_atomico&) = delete;
    file_atomico& operator=(const file_atomico&) = delete;

    // Appends `pezzo`; a failure is remembered and reported when the file is finished.
    friend void scrivi(file_atomico& f, std::string_view pezzo);

    // Flushes, syncs and closes the temporary file and renames it into place. Throws
    // errore_conversione "err_write" on any failure of these or of an earlier write.
    friend void concludi(file_atomico& f);

    // The same for two files that belong together. Both are flushed, synced and closed
    // first; only then are they renamed, the first and then the second. When the second
    // rename fails, the first file's old version, kept as a hard link until then, is put back
    // (or the new one removed when there was none), so the two are never left half replaced;
    // should putting it back fail too, the old version is left under its temporary name,
    // never removed. A folder in place of either file is refused before anything changes.
    // Throws errore_conversione "err_write" naming the file that failed.
    friend void concludi_insieme(file_atomico& primo, file_atomico& secondo);

private:
    void prepara();
    void controlla_destinazione() const;
    void metti_al_posto();

    // While the temporary file exists and is not in place, `temporaneo_` is its name and
    // `registro_` holds it for a signal to remove; `file_` is open until it is finished.
    std::string percorso_;  // as given, for messages
    std::filesystem::path destinazione_;
    std::filesystem::path temporaneo_;  // empty once put in place
    temporaneo_registrato registro_;
    file_aperto file_;
    int errore_ = 0;            // the first write error, reported when the file is finished
    bool scritto_ = false;      // something was written (for osserva_scrittura)
    std::uint64_t scritti_ = 0;  // bytes written so far
    std::uint64_t avviati_ = 0;  // bytes whose writing to the disk has been started
};

void scrivi(file_atomico& f, std::string_view pezzo);
void concludi(file_atomico& f);
void concludi_insieme(file_atomico& primo, file_atomico& secondo);

// For tests only: the moments of a write that osserva_scrittura is told of.
enum class momento_scrittura {
    primo_pezzo,         // the first piece of a temporary file has been written
    tra_le_sostituzioni  // the first of a pair is in place, the second not yet
};

// For tests only: when set, called at each of those moments with the destination's path. It
// may throw, as a failing write would. Null (the default) in the program.
extern void (*osserva_scrittura)(momento_scrittura momento, const std::string& percorso);

}  // namespace gpxnotes
