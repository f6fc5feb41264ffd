#include "output/file_atomico.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gpxnotes {

void (*osserva_scrittura)(momento_scrittura momento, const std::string& percorso) = nullptr;

namespace {

// The reason of the failure that just happened; EIO when the system gave none.
int causa() { return errno ? errno : EIO; }

// --- Names and permissions -----------------------------------------------------------

// A short name that is not likely to be taken: ".gpxnotes-" and six letters or digits.
std::filesystem::path nome_temporaneo(const std::filesystem::path& destinazione) {
    static const char CARATTERI[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device casuale;
    std::string nome = ".gpxnotes-";
    for (int i = 0; i < 6; ++i) nome += CARATTERI[casuale() % (sizeof CARATTERI - 1)];
    return destinazione.parent_path() / nome;
}

// What an attempt to create a file under a new name came to.
enum class tentativo { riuscito, nome_preso, fallito };

// Tries new temporary names beside `destinazione`, each registered in `registro` before
// crea(name) creates a file under it, until crea succeeds or fails otherwise than by finding
// the name taken, 100 names at most. The name that worked; otherwise an empty path, with
// errno set (by the registration, by crea, or EEXIST when every name was taken) and nothing
// registered.
template <typename F>
std::filesystem::path crea_con_nome_nuovo(const std::filesystem::path& destinazione, temporaneo_registrato& registro,
                                          F&& crea) {
    for (int prova = 0; prova < 100; ++prova) {
        const std::filesystem::path nome = nome_temporaneo(destinazione);
        if (!registro.registra(nome)) return {};
        const tentativo esito = crea(nome);
        if (esito == tentativo::riuscito) return nome;
        if (esito == tentativo::fallito) {
            registro.libera();  // atomics only: errno stays
            return {};
        }
    }
    registro.libera();
    errno = EEXIST;
    return {};
}

#ifndef _WIN32
// The permission bits a new file gets from the user's umask.
mode_t modo_nuovo_file() {
    static const mode_t modo = [] {
        const mode_t maschera = ::umask(0);
        ::umask(maschera);
        return static_cast<mode_t>(0666 & ~maschera);
    }();
    return modo;
}

// The bits of the file `destinazione` replaces, or those of a new file when there is none.
mode_t modo_per(const std::filesystem::path& destinazione) {
    struct stat vecchio {};
    if (::stat(destinazione.c_str(), &vecchio) == 0 && S_ISREG(vecchio.st_mode)) return vecchio.st_mode & 0777;
    return modo_nuovo_file();
}
#endif

// Creates the file `nome`, never one that exists already (nor a link of that name), open for
// writing with the permission bits for `destinazione`; once it exists, `registro` is
// confirmed. On failure nothing is left and errno tells why.
tentativo crea_file(const std::filesystem::path& nome, const std::filesystem::path& destinazione,
                    temporaneo_registrato& registro, file_aperto& file) {
#ifdef _WIN32
    (void)destinazione;
    (void)registro;
    file = apri_file(nome, "wbx");
#else
    const int fd = ::open(nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
        registro.convalida();
        // Not the 0600 of a private file: the bits of the document it replaces.
        if (::fchmod(fd, modo_per(destinazione)) == 0) file.reset(::fdopen(fd, "wb"));
        if (!file) {
            const int motivo = errno;
            ::close(fd);
            ::unlink(nome.c_str());
            errno = motivo;
            return tentativo::fallito;
        }
    }
#endif
    if (file) return tentativo::riuscito;
    return errno == EEXIST ? tentativo::nome_preso : tentativo::fallito;
}

// Syncs the folder, so that the renames in it are on disk too. A failure changes nothing
// that could be reported: the files are in place.
void sincronizza_cartella(const std::filesystem::path& file) {
#ifndef _WIN32
    const std::filesystem::path cartella = file.parent_path().empty() ? "." : file.parent_path();
    const int fd = ::open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    (void)file;
#endif
}

// The old version of a file, kept under a temporary name while its new version is put in
// place, so that it can be put back. A hard link leaves the old file where it is; where the
// file system has none, the old file is moved aside instead.
struct versione_precedente {
    std::filesystem::path destinazione;
    std::filesystem::path copia;  // empty when there was no old file
    bool spostata = false;        // moved aside: the destination is empty until the new one comes
    temporaneo_registrato registro;
};

// Keeps the old version of `destinazione` (`percorso` as given) in `v`, when there is one.
void conserva(versione_precedente& v, const std::filesystem::path& destinazione, const std::string& percorso) {
    v.destinazione = destinazione;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(destinazione, ec))) return;
    std::error_code errore_spostamento;
    v.copia = crea_con_nome_nuovo(destinazione, v.registro, [&](const std::filesystem::path& nome) {
        std::error_code ec_legame;
        std::filesystem::create_hard_link(destinazione, nome, ec_legame);
        if (ec_legame == std::errc::file_exists) return tentativo::nome_preso;
        if (ec_legame) {
            std::filesystem::rename(destinazione, nome, errore_spostamento);
            if (errore_spostamento) return tentativo::fallito;
            v.spostata = true;
        }
        v.registro.convalida();
        return tentativo::riuscito;
    });
    if (v.copia.empty())
        throw errore_file("err_write", percorso,
                          errore_spostamento ? errore_spostamento.message() : std::string(std::strerror(errno)));
}

// Puts the old version back over the new one (or removes the new one when there was none).
// Should that fail, the old version stays under its temporary name, the only copy left.
void ripristina(versione_precedente& v) {
    std::error_code ec;
    if (v.copia.empty()) {
        std::filesystem::remove(v.destinazione, ec);
    } else {
        std::filesystem::rename(v.copia, v.destinazione, ec);
        if (ec) v.registro.libera();  // kept: a signal must not remove it either
        v.copia.clear();
    }
}

// The old version is no longer needed.
void scarta(versione_precedente& v) {
    std::error_code ec;
    if (!v.copia.empty()) std::filesystem::remove(v.copia, ec);
    v.copia.clear();
    v.registro.libera();
}

}  // namespace

file_atomico::file_atomico(const std::string& percorso)
    : percorso_(percorso), destinazione_(percorso_da_utf8(percorso)) {
    {
        const sezione_protetta s;
        temporaneo_ = crea_con_nome_nuovo(destinazione_, registro_, [&](const std::filesystem::path& nome) {
            return crea_file(nome, destinazione_, registro_, file_);
        });
    }
    if (temporaneo_.empty()) throw errore_file("err_write", percorso_, std::strerror(errno));
}

file_atomico::~file_atomico() {
    file_.reset();
    if (temporaneo_.empty()) return;
    const sezione_protetta s;
    std::error_code ignorato;
    std::filesystem::remove(temporaneo_, ignorato);
    registro_.libera();
}

// Flushes, syncs and closes the temporary file; throws "err_write" on a failure of these or
// of an earlier write.
void file_atomico::prepara() {
    if (!errore_ && std::fflush(file_.get()) != 0) errore_ = causa();
#ifndef _WIN32
    if (!errore_ && ::fsync(::fileno(file_.get())) != 0) errore_ = causa();
#endif
    if (std::fclose(file_.release()) != 0 && !errore_) errore_ = causa();
    if (errore_) throw errore_file("err_write", percorso_, std::strerror(errore_));
}

// Refuses a folder where the file is to go, before anything has changed.
void file_atomico::controlla_destinazione() const {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(destinazione_, ec)))
        throw errore_file("err_write", percorso_, std::strerror(EISDIR));
}

void file_atomico::metti_al_posto() {
    std::error_code ec;
    std::filesystem::rename(temporaneo_, destinazione_, ec);
    if (ec) throw errore_file("err_write", percorso_, ec.message());
    temporaneo_.clear();
    registro_.libera();
}

void scrivi(file_atomico& f, std::string_view pezzo) {
    if (!f.errore_ && std::fwrite(pezzo.data(), 1, pezzo.size(), f.file_.get()) != pezzo.size())
        f.errore_ = causa();
    f.scritti_ += pezzo.size();
#ifdef __linux__
    // A large file is sent on its way to the disk while the rest is still being written, so
    // that the sync at the end has little left to wait for.
    constexpr std::uint64_t PASSO = std::uint64_t{8} << 20;
    if (!f.errore_ && f.scritti_ - f.avviati_ >= PASSO && std::fflush(f.file_.get()) == 0) {
        ::sync_file_range(::fileno(f.file_.get()), static_cast<off_t>(f.avviati_),
                          static_cast<off_t>(f.scritti_ - f.avviati_), SYNC_FILE_RANGE_WRITE);
        f.avviati_ = f.scritti_;
    }
#endif
    if (!f.scritto_ && !pezzo.empty()) {
        f.scritto_ = true;
        if (osserva_scrittura) osserva_scrittura(momento_scrittura::primo_pezzo, f.percorso_);
    }
}

void concludi(file_atomico& f) {
    f.prepara();
    f.controlla_destinazione();
    {
        const sezione_protetta s;
        f.metti_al_posto();
    }
    sincronizza_cartella(f.destinazione_);
}

void concludi_insieme(file_atomico& primo, file_atomico& secondo) {
    primo.prepara();
    secondo.prepara();
    primo.controlla_destinazione();
    secondo.controlla_destinazione();
    {
        const sezione_protetta s;
        versione_precedente vecchio;
        conserva(vecchio, primo.destinazione_, primo.percorso_);
        try {
            primo.metti_al_posto();
        } catch (...) {
            if (vecchio.spostata) ripristina(vecchio);
            scarta(vecchio);
            throw;
        }
        try {
            if (osserva_scrittura) osserva_scrittura(momento_scrittura::tra_le_sostituzioni, secondo.percorso_);
            secondo.metti_al_posto();
        } catch (...) {
            ripristina(vecchio);
            scarta(vecchio);
            throw;
        }
        scarta(vecchio);
    }
    sincronizza_cartella(primo.destinazione_);
    if (secondo.destinazione_.parent_path() != primo.destinazione_.parent_path())
        sincronizza_cartella(secondo.destinazione_);
}

}  // namespace gpxnotes
