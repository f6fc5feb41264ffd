// The renames that put a set of new files in place in one folder, safe beside other runs and
// after a crash at any moment. Used by file_atomico; nothing else needs it.
//
// Each folder has one lock (blocco_cartella): the folder itself, opened for reading and
// locked with flock, which leaves no file behind; where the folder cannot be opened for
// reading, or the file system refuses flock on a folder (some network file systems), an
// empty lock file, .gpxnotes.lock, is created in it and locked instead. A run holds the lock
// shared while it creates a temporary file, and holds a lock of its own on that file for as
// long as the file lives; it holds the folder's lock exclusively while it renames its files
// into place. So two runs never rename into one folder at the same time, and a temporary
// file whose own lock is free belongs to a run that has ended.
//
// Before the first rename, the run writes and syncs an intent record, .gpxnotes-intent,
// which names each temporary file with its inode and size, the file it becomes, and where
// the old version of that file is kept meanwhile (a hard link .gpxnotes-old-XXXXXX); the
// files are grouped in sets, each to be put in place whole. It exists only while its run
// holds the exclusive lock: a run that takes the lock and finds one has found the record of
// a run that died, and finishes each set's renames, or undoes them when the set cannot be
// finished (a temporary file missing or of another size).
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gpxnotes {

// A new name in a folder: `prefisso` and six letters or digits, not likely to be taken.
std::string nome_nuovo(std::string_view prefisso);

// The prefix of every temporary file's name; a temporary file is named by nome_nuovo with it.
inline constexpr std::string_view PREFISSO_TEMPORANEO = ".gpxnotes-";

// The lock of a folder, held for as long as the object lives.
class blocco_cartella {
public:
    enum class modo { condiviso, esclusivo };

    // Opens `cartella` (empty: the current folder) and waits for its lock. Throws
    // errore_file("err_write", percorso, reason) when the folder cannot be opened or locked;
    // `percorso` is the file the lock is taken for, as the user gave it.
    blocco_cartella(const std::filesystem::path& cartella, modo m, const std::string& percorso);
    ~blocco_cartella();
    blocco_cartella(const blocco_cartella&) = delete;
    blocco_cartella& operator=(const blocco_cartella&) = delete;

    // The folder, for the calls that name a file in it.
    int cartella() const { return cartella_; }
    // Whether the folder could be opened for reading, so listed and synced.
    bool leggibile() const { return leggibile_; }
    // The folder as given, for messages.
    const std::string& nome() const { return nome_; }

private:
    std::string nome_;
    int cartella_ = -1;
    int bloccato_ = -1;  // what holds the lock: the folder itself, or the lock file
    bool leggibile_ = false;
};

// One file of a set to put in place: names are of files in the folder.
struct voce_rinomina {
    std::string temporaneo;
    std::uint64_t inode_temporaneo = 0;
    std::uint64_t dimensione = 0;  // of the temporary file, complete
    std::string destinazione;
    std::string percorso;  // the destination as the user gave it, for messages
    bool vecchio = false;  // an old version is in the way
    std::string copia;     // where it is kept during the renames
    std::uint64_t inode_vecchio = 0;
    bool rinominato = false;  // set once the temporary file has been renamed (even if undone)
};

// Under the exclusive lock: finishes or undoes the renames of a run that died there, then
// removes the temporary files of runs that have ended (once per folder in this process, the
// folder being listable). Throws errore_conversione "err_torn" when an old version that must
// be put back cannot be: it is left where the message says.
void recupera_cartella(const blocco_cartella& b);

// A set of files to put in place together, and what came of it: `esito` stays null when the
// set is in place, otherwise it holds the error that stopped it.
struct insieme_rinomine {
    std::vector<voce_rinomina> voci;
    bool sostituisci = true;
    std::exception_ptr esito;
};

// Under the exclusive lock, each set's `voci` prepared (temporary files complete and synced,
// and the old versions found), for the sets whose `esito` is still null: writes one intent
// record naming them all, keeps the old versions, and renames every temporary file into
// place, set after set; with `sostituisci` false, a destination that exists stops its set's
// rename (a rename that never replaces). The folder is synced once before the renames and
// once after, whatever the number of sets. A set that fails is put back as it was, on its
// own, and gets errore_conversione "err_write" naming the file that failed; when an old
// version cannot be put back, "err_torn" names it and where it is kept. The record and the
// kept versions are removed in any case, save those named by "err_torn". The sets must not
// share a destination.
void rinomina_insiemi(const blocco_cartella& b, std::span<insieme_rinomine> insiemi);

}  // namespace gpxnotes
