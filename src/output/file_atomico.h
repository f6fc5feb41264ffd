// A file that is replaced only by a complete new version: written to a temporary file in the
// same folder, flushed and synced, then renamed over the old one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/percorsi.h"

namespace gpxnotes {

// Opens the temporary file beside `percorso` on construction (throws errore_conversione
// "err_write" when it cannot) and removes it on destruction unless concludi() put it in place.
struct file_atomico {
    explicit file_atomico(const std::string& percorso);
    ~file_atomico();
    file_atomico(const file_atomico&) = delete;
    file_atomico& operator=(const file_atomico&) = delete;

    std::string percorso;  // as given, for messages
    std::filesystem::path destinazione;
    std::filesystem::path temporaneo;
    file_aperto file;
    int errore = 0;  // the first write error, reported by concludi()
};

// Appends `pezzo`; a failure is remembered and reported by concludi().
void scrivi(file_atomico& f, std::string_view pezzo);

// Flushes, syncs and closes the temporary file and renames it into place. Throws
// errore_conversione "err_write" on any failure of these or of an earlier write.
void concludi(file_atomico& f);

}  // namespace gpxnotes
