// What an interrupting signal must clean up. The temporary files that exist at a moment are
// registered where a signal handler can remove them with nothing but unlink, and the steps
// that create files or put them in place run in sections during which a signal only is
// noted, so that it never leaves a pair of files half replaced.
#pragma once

#include <cstddef>
#include <filesystem>

namespace gpxnotes {

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the registered temporary files before the
// program ends by the signal, as it would have without this. A signal that arrives while a
// section is open waits until the last open section closes, whichever thread the signal
// reaches. A signal that is ignored stays ignored. SIGXFSZ is ignored, so that a write past
// the file-size limit fails with EFBIG like any other write error. Call once at start-up,
// before any other thread exists. Where these signals do not exist, nothing.
void proteggi_dai_segnali();

// How many temporary files can be registered at the same time: room for the batch
// converter's files converted at once, up to TEMPORANEI_PER_FILE each.
inline constexpr std::size_t TEMPORANEI_REGISTRABILI = 256;

// The temporary files one conversion may hold at once: its two documents, the old version of
// one kept aside while they are put in place, and its preview.
inline constexpr std::size_t TEMPORANEI_PER_FILE = 4;

// The registration of one temporary file, for as long as the object lives or until
// libera(). A registered name becomes one for a signal to remove only once convalida() says
// that the file exists.
class temporaneo_registrato {
public:
    temporaneo_registrato() = default;
    ~temporaneo_registrato() { libera(); }
    temporaneo_registrato(const temporaneo_registrato&) = delete;
    temporaneo_registrato& operator=(const temporaneo_registrato&) = delete;

    // Registers `nome`, the name a temporary file is about to be created under, in place of
    // any name registered here before; a signal leaves it alone until convalida(). False,
    // with errno set and nothing registered, when the name is too long (ENAMETOOLONG) or all
    // TEMPORANEI_REGISTRABILI places are taken (EMFILE). Where there are no such signals,
    // always true.
    bool registra(const std::filesystem::path& nome);

    // The file exists under the registered name: from now on a signal removes it.
    void convalida();

    // The file is no longer for a signal to remove: it is in place, removed, or to be kept.
    void libera();

private:
    int posto_ = -1;  // its place in the registry; -1 for none
};

// While a section is open, on any thread, a signal is only noted; the last section to close
// then removes the registered temporary files and ends the program by that signal. Opening a
// section once a signal has come waits for that end instead, so that nothing is created
// after the handler has looked for files to remove.
class sezione_protetta {
public:
    sezione_protetta();
    ~sezione_protetta();
    sezione_protetta(const sezione_protetta&) = delete;
    sezione_protetta& operator=(const sezione_protetta&) = delete;
};

}  // namespace gpxnotes
