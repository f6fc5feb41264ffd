// Files that are replaced only by complete new versions: each is written to a temporary file
// in its own folder, flushed and synced, and renamed over the old one. Two files that belong
// together are replaced together: after any failure, or a SIGINT or SIGTERM, either both are
// the new versions or both are the old ones (or absent, as they were).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/percorsi.h"

namespace gpxnotes {

// Opens a temporary file with a short name (".gpxnotes-" and six letters or digits) in the
// folder of `percorso` on construction, with the permission bits of the file it is to replace,
// or those the user's umask gives a new file when there is none; throws errore_conversione
// "err_write" when it cannot. The destructor removes the temporary file unless it was put in
// place. A SIGINT or SIGTERM removes it too (see proteggi_dai_segnali).
struct file_atomico {
    explicit file_atomico(const std::string& percorso);
    ~file_atomico();
    file_atomico(const file_atomico&) = delete;
    file_atomico& operator=(const file_atomico&) = delete;

    std::string percorso;  // as given, for messages
    std::filesystem::path destinazione;
    std::filesystem::path temporaneo;  // empty once put in place
    file_aperto file;
    int errore = 0;     // the first write error, reported when the file is finished
    int posto = -1;     // its entry among the files a signal removes; -1 for none
    bool scritto = false;  // something was written (for osserva_scrittura)
    std::uint64_t scritti = 0;  // bytes written so far
    std::uint64_t avviati = 0;  // bytes whose writing to the disk has been started
};

// Appends `pezzo`; a failure is remembered and reported when the file is finished.
void scrivi(file_atomico& f, std::string_view pezzo);

// Flushes, syncs and closes the temporary file and renames it into place. Throws
// errore_conversione "err_write" on any failure of these or of an earlier write.
void concludi(file_atomico& f);

// The same for two files that belong together. Both are flushed, synced and closed first;
// only then are they renamed, the first and then the second. When the second rename fails,
// the first file's old version, kept as a hard link until then, is put back (or the new one
// removed when there was none), so the two are never left half replaced. A folder in place of
// either file is refused before anything changes. Throws errore_conversione "err_write"
// naming the file that failed.
void concludi_insieme(file_atomico& primo, file_atomico& secondo);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files being written before the
// program ends by the signal, as it would have without this. A signal that arrives while a
// pair is being renamed into place waits until both are in place, whichever thread the
// signal reaches. A signal that is ignored stays ignored. Call once at start-up, before any
// other thread exists.
void proteggi_dai_segnali();

// For tests only: the moments of a write that osserva_scrittura is told of.
enum class momento_scrittura {
    primo_pezzo,         // the first piece of a temporary file has been written
    tra_le_sostituzioni  // the first of a pair is in place, the second not yet
};

// For tests only: when set, called at each of those moments with the destination's path. It
// may throw, as a failing write would. Null (the default) in the program.
extern void (*osserva_scrittura)(momento_scrittura momento, const std::string& percorso);

}  // namespace gpxnotes
