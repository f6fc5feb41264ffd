#include "output/file_atomico.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/testo.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace gpxnotes {

namespace {

// The reason of the failure that just happened; EIO when the system gave none.
int causa() { return errno ? errno : EIO; }

// Opens a new temporary file beside `destinazione`, never one that exists already (nor a link
// of that name), and tells its path.
file_aperto apri_temporaneo(const std::filesystem::path& destinazione, std::filesystem::path& tmp) {
#ifdef _WIN32
    const unsigned long processo = 0;
#else
    const unsigned long processo = static_cast<unsigned long>(::getpid());
#endif
    for (int tentativo = 0; tentativo < 100; ++tentativo) {
        tmp = destinazione;
        tmp += ".tmp" + testo_intero(processo) + "-" + testo_intero(static_cast<unsigned>(tentativo));
        file_aperto f = apri_file(tmp, "wbx");
        if (f || errno != EEXIST) return f;
    }
    return nullptr;
}

}  // namespace

file_atomico::file_atomico(const std::string& percorso_)
    : percorso(percorso_), destinazione(percorso_da_utf8(percorso_)) {
    file = apri_temporaneo(destinazione, temporaneo);
    if (!file) throw errore_file("err_write", percorso, std::strerror(errno));
}

file_atomico::~file_atomico() {
    if (temporaneo.empty()) return;
    file.reset();
    std::error_code ignorato;
    std::filesystem::remove(temporaneo, ignorato);
}

void scrivi(file_atomico& f, std::string_view pezzo) {
    if (!f.errore && std::fwrite(pezzo.data(), 1, pezzo.size(), f.file.get()) != pezzo.size())
        f.errore = causa();
}

void concludi(file_atomico& f) {
    if (!f.errore && std::fflush(f.file.get()) != 0) f.errore = causa();
#ifndef _WIN32
    if (!f.errore && ::fsync(::fileno(f.file.get())) != 0) f.errore = causa();
#endif
    if (std::fclose(f.file.release()) != 0 && !f.errore) f.errore = causa();
    if (f.errore) throw errore_file("err_write", f.percorso, std::strerror(f.errore));
    std::error_code ec;
    std::filesystem::rename(f.temporaneo, f.destinazione, ec);
    if (ec) throw errore_file("err_write", f.percorso, ec.message());
    f.temporaneo.clear();
}

}  // namespace gpxnotes
