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
// file whose own lock is free belongs to a run that has ended. A lock held by someone else
// is waited for as condotta_cartella says: told after about a second, for good or up to a
// limit, and cancellable.
//
// Before the first rename, the run writes and syncs an intent record, .gpxnotes-intent-UID
// (UID: the user the run is for), which names each temporary file with its inode and size,
// the file it becomes, and where the old version of that file is kept meanwhile (a hard link
// .gpxnotes-old-XXXXXX); the files are grouped in sets, each to be put in place whole. It
// exists only while its run holds the exclusive lock: a run that takes the lock and finds one
// has found the record of a run that died, and finishes each set's renames, or undoes them
// when the set cannot be finished (a temporary file missing or of another size).
//
// What a folder holds is not trusted: in a folder others can write to, anybody may have put
// a record or a temporary file there. A record is acted on only when it is a regular file of
// the run's user that no one else may write, whose every destination is a name a run writes
// (nomi_uscite.h); a temporary file only when it is a regular file of the run's user, of the
// inode and size the record gives; a destination is removed or replaced by an undo only when
// it is such a temporary file, renamed there. Anything else is left as it is, and the run is
// told of it once (condotta_cartella::avvisa). The records of other users, named by their
// own UID, are never looked at, so that users sharing a folder never act on each other's.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modello/record.h"

namespace gpxnotes {

// What comes out of a run that was cancelled (condotta_cartella::annulla, and the run's own
// cancel): its own outcome, not a fault of the file.
struct conversione_annullata : std::exception {
    const char* what() const noexcept override { return "conversione annullata"; }
};

// Something of a folder's recovery state that a run left alone: the message key of its text
// and the fields of its placeholders ({file}: the record or temporary file, as a path).
//   warn_recovery_folder: the record's name is a folder's.
//   warn_recovery_not_owned: the record belongs to another user.
//   warn_recovery_not_regular: the record is not a regular file (a link, a FIFO...).
//   warn_recovery_writable: the record may be written by other users.
//   warn_recovery_unreadable {dettaglio}: the record cannot be opened or read.
//   warn_recovery_unknown: the record is not one a run writes, or names files no run writes.
//   warn_recovery_temporary: a temporary file the record names is not this user's regular file.
// For the first two the run cannot write its own record there and puts its files in place
// without one.
struct avviso_cartella {
    std::string_view chiave;
    errore_conversione::campi_errore campi;
};

// How a run behaves towards a folder others may use. All optional; the callbacks may be
// called from any thread of the run.
struct condotta_cartella {
    // Called once while waiting for a folder's lock held by another process, after about a
    // second, with the folder as given (the current folder's path when given as nothing).
    std::function<void(const std::string& cartella)> in_attesa = {};
    // Called for each leftover a run leaves alone, once per folder and leftover in a process.
    std::function<void(const avviso_cartella&)> avvisa = {};
    // How long to wait for a lock held by another process, in seconds, before giving up with
    // errore_conversione "err_lock_wait" {file, cartella, secondi}; negative: for good.
    double secondi_massimi = -1.0;
    // Asked while waiting: when it says true, the wait ends with conversione_annullata.
    std::function<bool()> annulla = {};
};

// A new name in a folder: `prefisso` and six letters or digits, not likely to be taken.
std::string nome_nuovo(std::string_view prefisso);

// The prefix of every temporary file's name; a temporary file is named by nome_nuovo with it.
inline constexpr std::string_view PREFISSO_TEMPORANEO = ".gpxnotes-";

// The lock of a folder, held for as long as the object lives.
class blocco_cartella {
public:
    enum class modo { condiviso, esclusivo };

    // Opens `cartella` (empty: the current folder) and waits for its lock as `condotta` says
    // (none: for good, in silence). Throws errore_file("err_write", percorso, reason) when the
    // folder cannot be opened or locked, and what condotta_cartella names when the wait ends
    // early; `percorso` is the file the lock is taken for, as the user gave it.
    blocco_cartella(const std::filesystem::path& cartella, modo m, const std::string& percorso,
                    const condotta_cartella* condotta = nullptr);
    ~blocco_cartella();
    blocco_cartella(const blocco_cartella&) = delete;
    blocco_cartella& operator=(const blocco_cartella&) = delete;

    // The folder, for the calls that name a file in it.
    int cartella() const { return cartella_; }
    // Whether the folder could be opened for reading, so listed and synced.
    bool leggibile() const { return leggibile_; }
    // The folder as given, for messages.
    const std::string& nome() const { return nome_; }
    // How the run behaves towards the folder; null when it was given none.
    const condotta_cartella* condotta() const { return condotta_; }

private:
    std::string nome_;
    const condotta_cartella* condotta_ = nullptr;
    int cartella_ = -1;
    int bloccato_ = -1;  // what holds the lock: the folder itself, or the lock file
    bool leggibile_ = false;
    bool esclusivo_ = false;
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

// The name of the intent record of this process's user: ".gpxnotes-intent-" and the UID.
std::string nome_intento();

// Under the exclusive lock: finishes or undoes the renames of a run of this user that died
// there, then removes this user's temporary files of runs that have ended (once per folder in
// this process, the folder being listable). Throws errore_conversione "err_torn" when an old
// version that must be put back cannot be: it is left where the message says. False when the
// record's name is held by something the run may not replace (a folder, another user's file):
// the renames then go without a record.
bool recupera_cartella(const blocco_cartella& b);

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
// share a destination. With `con_intento` false no record is written (recupera_cartella found
// its name taken): a kill among the renames may then leave a set half in place.
void rinomina_insiemi(const blocco_cartella& b, std::span<insieme_rinomine> insiemi, bool con_intento = true);

}  // namespace gpxnotes
