/*
 * Turns UTF-8 path text into file-system paths and back, splits and joins such text, and opens and
 * reads files. The splitting and joining look only at the characters and never touch the disk. The
 * opening functions convert the name first, then return a handle that closes itself, or throw an
 * errore_conversione built by errore_file with the caller's message key. leggi_pezzo only borrows
 * the open handle and reports failures the same way.
 */
#include "base/percorsi.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gpxnotes {

namespace {

#ifdef _WIN32
// Windows accepts both characters when splitting; joining adds only the backslash.
constexpr std::string_view SEPARATORI = "/\\";
constexpr char SEPARATORE = '\\';
#else
constexpr std::string_view SEPARATORI = "/";
constexpr char SEPARATORE = '/';
#endif

}  // namespace

std::filesystem::path percorso_da_utf8(const std::string& percorso) {
#ifdef _WIN32
    // char8_t tells the path class that the bytes are UTF-8; plain char would be read in the
    // system's code page.
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(percorso.data()), percorso.size()));
#else
    return std::filesystem::path(percorso);
#endif
}

std::string utf8_da_percorso(const std::filesystem::path& percorso) {
#ifdef _WIN32
    const std::u8string u8 = percorso.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
#else
    return percorso.string();
#endif
}

// The separator run before the name is dropped as a whole: "a//b.gpx" is first cut to "a//", then
// to "a". For "/b.gpx" the cut gives "/", where no other character is found, so it stays.
std::string cartella_di(std::string_view percorso) {
    const std::size_t ultimo = percorso.find_last_of(SEPARATORI);
    if (ultimo == std::string_view::npos) return {};
    std::string_view cartella = percorso.substr(0, ultimo + 1);
    // Trailing separators go, unless the folder is nothing but separators (the root).
    const std::size_t fine = cartella.find_last_not_of(SEPARATORI);
    if (fine != std::string_view::npos) cartella = cartella.substr(0, fine + 1);
    return std::string(cartella);
}

// The result is a view into `percorso` and must not outlive it. A path that ends in a separator
// has an empty name.
std::string_view nome_di(std::string_view percorso) {
    const std::size_t ultimo = percorso.find_last_of(SEPARATORI);
    return ultimo == std::string_view::npos ? percorso : percorso.substr(ultimo + 1);
}

std::string_view senza_estensione(std::string_view nome) {
    const std::size_t punto = nome.rfind('.');
    if (punto == std::string_view::npos) return nome;
    const std::size_t primo_non_punto = nome.find_first_not_of('.');
    // In "..gpx" the last point is at 1 and the first other character at 2, so the name stays
    // whole; "a.tar.gz" loses only ".gz".
    if (primo_non_punto == std::string_view::npos || punto < primo_non_punto) return nome;
    return nome.substr(0, punto);
}

std::string unisci(std::string_view cartella, std::string_view nome) {
    std::string risultato(cartella);
    if (!risultato.empty() && SEPARATORI.find(risultato.back()) == std::string_view::npos)
        risultato += SEPARATORE;
    risultato += nome;
    return risultato;
}

file_aperto apri_file(const std::filesystem::path& percorso, const char* modo) {
#ifdef _WIN32
    std::wstring modo_w;
    // Widening character by character is enough because fopen modes are plain ASCII.
    for (const char* c = modo; *c; ++c) modo_w += static_cast<wchar_t>(*c);
    return file_aperto(_wfopen(percorso.c_str(), modo_w.c_str()));
#else
    return file_aperto(std::fopen(percorso.c_str(), modo));
#endif
}

errore_conversione errore_file(std::string chiave, const std::string& file, std::string dettaglio) {
    return errore_conversione(std::move(chiave), {{"file", file}, {"dettaglio", std::move(dettaglio)}});
}

file_aperto apri_in_lettura(const std::string& file, const std::string& chiave) {
    const std::filesystem::path percorso = percorso_da_utf8(file);
    std::error_code ec;
    // Checked first because on some systems fopen opens a folder for reading and only the later
    // read fails. An error of the check itself is ignored here: it counts as "not a folder", and
    // the opening below reports the reason.
    if (std::filesystem::is_directory(percorso, ec)) throw errore_file(chiave, file, std::strerror(EISDIR));
    file_aperto aperto = apri_file(percorso, "rb");
    if (!aperto) throw errore_file(chiave, file, std::strerror(errno));
    return aperto;
}

file_aperto apri_file_regolare(const std::string& file, const std::string& chiave, std::uintmax_t& dimensione) {
    const std::filesystem::path percorso = percorso_da_utf8(file);
#ifdef _WIN32
    std::error_code ec;
    const std::filesystem::file_status stato = std::filesystem::status(percorso, ec);
    if (ec) throw errore_file(chiave, file, ec.message());
    if (std::filesystem::is_directory(stato)) throw errore_file(chiave, file, std::strerror(EISDIR));
    if (!std::filesystem::is_regular_file(stato)) throw errore_file(chiave, file, "not a regular file");
    file_aperto aperto = apri_file(percorso, "rb");
    if (!aperto) throw errore_file(chiave, file, std::strerror(errno));
    dimensione = std::filesystem::file_size(percorso, ec);
    if (ec) throw errore_file(chiave, file, ec.message());
    return aperto;
#else
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    const int fd = ::open(percorso.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw errore_file(chiave, file, std::strerror(errno));
    struct stat stato {};
    const int esito = ::fstat(fd, &stato);
    // Saved before close, which may change errno.
    const int causa = errno;
    // The check is made on the open descriptor, not on the name, so the file checked is the one
    // that will be read even if the name is pointed elsewhere meanwhile.
    if (esito != 0 || !S_ISREG(stato.st_mode)) {
        ::close(fd);
        if (esito != 0) throw errore_file(chiave, file, std::strerror(causa));
        throw errore_file(chiave, file, S_ISDIR(stato.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    // On success the stream owns the descriptor, and closing the stream closes both. On failure
    // the descriptor still belongs to this function and has to be closed by hand.
    file_aperto aperto(::fdopen(fd, "rb"));
    if (!aperto) {
        const int causa_fdopen = errno;
        ::close(fd);
        throw errore_file(chiave, file, std::strerror(causa_fdopen));
    }
    // The size at the moment of opening; the file can still grow or shrink while it is read.
    dimensione = static_cast<std::uintmax_t>(stato.st_size);
    return aperto;
#endif
}

std::size_t leggi_pezzo(std::FILE* aperto, char* buffer, std::size_t quanto, const std::string& file,
                        const std::string& chiave) {
    const std::size_t letti = std::fread(buffer, 1, quanto, aperto);
    // A short count means either the end or an error, and only ferror tells them apart. Bytes read
    // just before an error are not reported to the caller.
    if (letti < quanto && std::ferror(aperto)) throw errore_file(chiave, file, std::strerror(errno));
    return letti;
}

}  // namespace gpxnotes
