#include "output/rinomine.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "base/numeri.h"
#include "base/percorsi.h"
#include "base/testo.h"
#include "output/file_atomico.h"
#include "output/file_atomico_prove.h"
#include "output/nomi_uscite.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gpxnotes {

std::string nome_nuovo(std::string_view prefisso) {
    static const char CARATTERI[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device casuale;
    std::string nome(prefisso);
    for (int i = 0; i < 6; ++i) nome += CARATTERI[casuale() % (sizeof CARATTERI - 1)];
    return nome;
}

#ifndef _WIN32

namespace {

constexpr std::string_view PREFISSO_INTENTO = ".gpxnotes-intent-";
constexpr const char* NOME_BLOCCO = ".gpxnotes.lock";
constexpr std::string_view PREFISSO_COPIA = ".gpxnotes-old-";
constexpr std::string_view INTESTAZIONE = "gpxnotes-intent 1\n";
constexpr std::string_view FINE = "end\n";
constexpr std::size_t INTENTO_MASSIMO = std::size_t{1} << 16;

// A name nome_nuovo(prefisso) gives.
bool nome_di_tipo(std::string_view nome, std::string_view prefisso) {
    if (nome.size() != prefisso.size() + 6 || !nome.starts_with(prefisso)) return false;
    for (const char c : nome.substr(prefisso.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::string testo_errno(int motivo) { return std::strerror(motivo); }

// Whether `nome` in the folder is the file `inode` (links not followed).
bool e_il_file(int cartella, const std::string& nome, std::uint64_t inode) {
    struct stat s {};
    return ::fstatat(cartella, nome.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 && s.st_ino == inode;
}

// Whether `s` is a regular file of this process's user.
bool regolare_e_mio(const struct stat& s) { return S_ISREG(s.st_mode) && s.st_uid == ::geteuid(); }

// Whether `nome` in the folder is a temporary file of this run's user as a record gives it:
// a regular file of that user (links not followed), of that inode and size. Only such a file
// is renamed, or removed where it was renamed to.
bool e_il_temporaneo(int cartella, const std::string& nome, std::uint64_t inode, std::uint64_t dimensione) {
    struct stat s {};
    return ::fstatat(cartella, nome.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 && regolare_e_mio(s) &&
           s.st_ino == inode && static_cast<std::uint64_t>(s.st_size) == dimensione;
}

// Tells the run of a leftover it leaves alone, once per folder and leftover in this process.
void avvisa(const blocco_cartella& b, std::string_view chiave, const std::string& nome,
            errore_conversione::campi_errore altri = {}) {
    const condotta_cartella* c = b.condotta();
    if (!c || !c->avvisa) return;
    struct stat s {};
    if (::fstat(b.cartella(), &s) != 0) return;
    static std::mutex guardia;
    static std::set<std::tuple<dev_t, ino_t, std::string, std::string>> detti;
    {
        const std::lock_guard<std::mutex> l(guardia);
        if (!detti.emplace(s.st_dev, s.st_ino, nome, std::string(chiave)).second) return;
    }
    errore_conversione::campi_errore campi = {{"file", unisci(b.nome(), nome)}};
    campi.insert(campi.end(), altri.begin(), altri.end());
    c->avvisa({chiave, std::move(campi)});
}

void sincronizza(const blocco_cartella& b) {
    if (b.leggibile()) ::fsync(b.cartella());
}

// --- The intent record ---------------------------------------------------------------

void aggiungi_campo(std::string& testo, std::string_view campo) {
    testo += campo;
    testo += '\0';
}

void aggiungi_campo(std::string& testo, std::uint64_t numero) {
    char cifre[24];
    const auto fine = std::to_chars(cifre, cifre + sizeof cifre, numero).ptr;
    aggiungi_campo(testo, std::string_view(cifre, static_cast<std::size_t>(fine - cifre)));
}

// The header, then for each set "replace" or "keep", six fields for each file, each ended by
// a NUL (a name holds anything but '/' and NUL), and "end". Only the sets still to be put in
// place (no `esito`) are written.
std::string testo_intento(std::span<const insieme_rinomine> insiemi) {
    std::string testo(INTESTAZIONE);
    for (const insieme_rinomine& in : insiemi) {
        if (in.esito) continue;
        testo += in.sostituisci ? "replace\n" : "keep\n";
        for (const voce_rinomina& v : in.voci) {
            aggiungi_campo(testo, v.temporaneo);
            aggiungi_campo(testo, v.inode_temporaneo);
            aggiungi_campo(testo, v.dimensione);
            aggiungi_campo(testo, v.destinazione);
            aggiungi_campo(testo, v.vecchio ? std::string_view(v.copia) : std::string_view());
            aggiungi_campo(testo, v.vecchio ? v.inode_vecchio : 0);
        }
        testo += FINE;
    }
    return testo;
}

// The next NUL-ended field of `resto`; nullopt when there is none.
std::optional<std::string_view> prendi_campo(std::string_view& resto) {
    const std::size_t fine = resto.find('\0');
    if (fine == std::string_view::npos) return std::nullopt;
    const std::string_view campo = resto.substr(0, fine);
    resto.remove_prefix(fine + 1);
    return campo;
}

std::optional<std::uint64_t> numero_di(std::optional<std::string_view> campo) {
    std::uint64_t n = 0;
    if (!campo || campo->empty()) return std::nullopt;
    const auto [fine, esito] = std::from_chars(campo->data(), campo->data() + campo->size(), n);
    if (esito != std::errc() || fine != campo->data() + campo->size()) return std::nullopt;
    return n;
}

bool nome_semplice(std::string_view nome) {
    return !nome.empty() && nome != "." && nome != ".." && nome.find('/') == std::string_view::npos;
}

// One set of the record, from the start of `testo` on, which is left after it; nullopt when
// it is not one this program writes.
std::optional<insieme_rinomine> leggi_insieme(std::string_view& testo) {
    insieme_rinomine in;
    if (testo.starts_with("keep\n")) in.sostituisci = false;
    else if (!testo.starts_with("replace\n")) return std::nullopt;
    testo.remove_prefix(testo.find('\n') + 1);
    while (!testo.starts_with(FINE)) {
        voce_rinomina v;
        const std::optional<std::string_view> temporaneo = prendi_campo(testo);
        const std::optional<std::uint64_t> inode = numero_di(prendi_campo(testo));
        const std::optional<std::uint64_t> dimensione = numero_di(prendi_campo(testo));
        const std::optional<std::string_view> destinazione = prendi_campo(testo);
        const std::optional<std::string_view> copia = prendi_campo(testo);
        const std::optional<std::uint64_t> inode_vecchio = numero_di(prendi_campo(testo));
        if (!temporaneo || !nome_di_tipo(*temporaneo, PREFISSO_TEMPORANEO) || !inode || !dimensione ||
            !destinazione || !nome_semplice(*destinazione) || !e_nome_di_uscita(*destinazione) || !copia ||
            !inode_vecchio ||
            !(copia->empty() || nome_di_tipo(*copia, PREFISSO_COPIA)))
            return std::nullopt;
        v.temporaneo = *temporaneo;
        v.inode_temporaneo = *inode;
        v.dimensione = *dimensione;
        v.destinazione = *destinazione;
        v.vecchio = !copia->empty();
        v.copia = *copia;
        v.inode_vecchio = *inode_vecchio;
        in.voci.push_back(std::move(v));
    }
    testo.remove_prefix(FINE.size());
    return in;
}

// The sets of the record in `testo`, or nullopt when it is not one this program writes whole.
std::optional<std::vector<insieme_rinomine>> leggi_intento(std::string_view testo) {
    if (!testo.starts_with(INTESTAZIONE)) return std::nullopt;
    testo.remove_prefix(INTESTAZIONE.size());
    std::vector<insieme_rinomine> insiemi;
    while (!testo.empty()) {
        std::optional<insieme_rinomine> in = leggi_insieme(testo);
        if (!in) return std::nullopt;
        insiemi.push_back(std::move(*in));
    }
    if (insiemi.empty()) return std::nullopt;
    return insiemi;
}

bool scrivi_tutto(int fd, std::string_view testo) {
    while (!testo.empty()) {
        const ssize_t n = ::write(fd, testo.data(), testo.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        testo.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes the record under a temporary name, syncs it, renames it into place and syncs the
// folder. False, with errno set and nothing left, on a failure.
bool scrivi_intento(const blocco_cartella& b, const std::string& testo) {
    const int cartella = b.cartella();
    std::string nome;
    int fd = -1;
    for (int prova = 0; prova < 100 && fd < 0; ++prova) {
        nome = nome_nuovo(PREFISSO_TEMPORANEO);
        fd = ::openat(cartella, nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool riuscito = scrivi_tutto(fd, testo) && ::fsync(fd) == 0;
    int motivo = errno;
    if (::close(fd) != 0 && riuscito) {
        riuscito = false;
        motivo = errno;
    }
    if (riuscito && ::renameat(cartella, nome.c_str(), cartella, nome_intento().c_str()) != 0) {
        riuscito = false;
        motivo = errno;
    }
    if (!riuscito) {
        ::unlinkat(cartella, nome.c_str(), 0);
        errno = motivo ? motivo : EIO;
        return false;
    }
    sincronizza(b);
    return true;
}

// What the folder holds under the record's name.
struct intento_trovato {
    bool sostituibile = true;  // the run may put its own record in its place
    std::optional<std::string> testo;  // a record to act on, when it may be trusted
};

// The record of this user in the folder, when there is one that can be trusted with the
// folder's files: a regular file of this user, not writable by others, opened without
// following a link and never waited on. Anything else there is told of and left alone.
intento_trovato leggi_file_intento(const blocco_cartella& b) {
    const int cartella = b.cartella();
    const std::string nome = nome_intento();
    intento_trovato trovato;
    struct stat s {};
    if (::fstatat(cartella, nome.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) avvisa(b, "warn_recovery_unreadable", nome, {{"dettaglio", testo_errno(errno)}});
        return trovato;
    }
    // Another user's, in a folder where it could not be replaced anyway (sticky), or a folder.
    if (s.st_uid != ::geteuid() || S_ISDIR(s.st_mode)) {
        trovato.sostituibile = false;
        avvisa(b, S_ISDIR(s.st_mode) ? "warn_recovery_folder" : "warn_recovery_not_owned", nome);
        return trovato;
    }
    if (!S_ISREG(s.st_mode)) {
        avvisa(b, "warn_recovery_not_regular", nome);
        return trovato;
    }
    const int fd = ::openat(cartella, nome.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        avvisa(b, "warn_recovery_unreadable", nome, {{"dettaglio", testo_errno(errno)}});
        return trovato;
    }
    // The file opened, not the name looked at: it may have changed meanwhile.
    const bool regolare = ::fstat(fd, &s) == 0 && regolare_e_mio(s);
    if (!regolare || (s.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        avvisa(b, regolare ? "warn_recovery_writable" : "warn_recovery_not_regular", nome);
        return trovato;
    }
    std::string testo(INTENTO_MASSIMO + 1, '\0');
    std::size_t letti = 0;
    int motivo = 0;
    for (;;) {
        const ssize_t n = ::read(fd, testo.data() + letti, testo.size() - letti);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) motivo = errno;
        if (n <= 0) break;
        letti += static_cast<std::size_t>(n);
        if (letti == testo.size()) break;
    }
    ::close(fd);
    if (motivo) {
        avvisa(b, "warn_recovery_unreadable", nome, {{"dettaglio", testo_errno(motivo)}});
        return trovato;
    }
    testo.resize(letti);
    trovato.testo = std::move(testo);
    return trovato;
}

// --- The renames ---------------------------------------------------------------------

// A step that failed: which file, and why.
struct guasto {
    std::size_t voce;
    int motivo;
};

// Renames `da` to `a` in the folder; 0 or the reason of the failure. With `sostituisci`
// false, a file named `a` stops it: a rename that never replaces, or where the file system
// has none, a hard link (which fails on a name taken) and the removal of the old name.
int rinomina(int cartella, const std::string& da, const std::string& a, bool sostituisci) {
    if (sostituisci) return ::renameat(cartella, da.c_str(), cartella, a.c_str()) == 0 ? 0 : errno;
#ifdef RENAME_NOREPLACE
    if (::renameat2(cartella, da.c_str(), cartella, a.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    if (::linkat(cartella, da.c_str(), cartella, a.c_str(), 0) != 0) return errno;
    ::unlinkat(cartella, da.c_str(), 0);
    return 0;
}

// Keeps the old version of each file in the way under its copy's name: a hard link, or where
// the file system has none, the old file moved aside.
std::optional<guasto> conserva_vecchi(int cartella, const std::vector<voce_rinomina>& voci) {
    for (std::size_t i = 0; i < voci.size(); ++i) {
        const voce_rinomina& v = voci[i];
        if (!v.vecchio) continue;
        if (::linkat(cartella, v.destinazione.c_str(), cartella, v.copia.c_str(), 0) == 0) continue;
        const int motivo = errno;
        const bool senza_link = motivo == EPERM || motivo == EOPNOTSUPP || motivo == EMLINK || motivo == ENOSYS;
        if (!senza_link || ::renameat(cartella, v.destinazione.c_str(), cartella, v.copia.c_str()) != 0)
            return guasto{i, senza_link ? errno : motivo};
    }
    return std::nullopt;
}

// Renames into place every file not yet there (fatta[i] false), in order, and marks it; the
// first failure stops it. `osserva`: the test observer is told before every rename but the
// first.
std::optional<guasto> porta_avanti(int cartella, std::vector<voce_rinomina>& voci, std::vector<bool>& fatta,
                                   bool sostituisci, bool osserva) {
    for (std::size_t i = 0; i < voci.size(); ++i) {
        if (fatta[i]) continue;
        if (osserva && i > 0 && osserva_scrittura)
            osserva_scrittura(momento_scrittura::tra_le_sostituzioni, voci[i].percorso);
        if (const int motivo = rinomina(cartella, voci[i].temporaneo, voci[i].destinazione, sostituisci))
            return guasto{i, motivo};
        fatta[i] = true;
        voci[i].rinominato = true;
    }
    return std::nullopt;
}

// Puts every file back as it was: the old version over a new one put in place (or the new
// one removed where there was none), and an old version moved aside (its name is free) back
// in its place. The first file whose old version could not be put back, with the reason;
// its copy is kept.
std::optional<guasto> annulla(int cartella, const std::vector<voce_rinomina>& voci, const std::vector<bool>& fatta) {
    std::optional<guasto> strappo;
    for (std::size_t i = 0; i < voci.size(); ++i) {
        const voce_rinomina& v = voci[i];
        struct stat s {};
        const bool spostato = v.vecchio && !fatta[i] && e_il_file(cartella, v.copia, v.inode_vecchio) &&
                              ::fstatat(cartella, v.destinazione.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0 &&
                              errno == ENOENT;
        if (fatta[i] && !v.vecchio) {
            if (e_il_temporaneo(cartella, v.destinazione, v.inode_temporaneo, v.dimensione))
                ::unlinkat(cartella, v.destinazione.c_str(), 0);
        } else if ((fatta[i] && v.vecchio) || spostato) {
            const bool copia = e_il_file(cartella, v.copia, v.inode_vecchio);
            if ((!copia || ::renameat(cartella, v.copia.c_str(), cartella, v.destinazione.c_str()) != 0) && !strappo)
                strappo = guasto{i, copia ? errno : ENOENT};
        }
    }
    return strappo;
}

// A set of the record, with the file whose old version could not be put back, if any: its
// copy stays.
struct insieme_chiuso {
    insieme_rinomine* insieme;
    std::optional<std::size_t> tenuta;
};

// Ends the renames of a record: syncs the folder, removes the copies of the old versions
// (save those `tenuta` names) and, for a record found (`trovato`), the temporary files still
// there; then removes the record (unless the renames went without one).
void chiudi(const blocco_cartella& b, std::span<const insieme_chiuso> chiusi, bool trovato, bool con_intento = true) {
    const int cartella = b.cartella();
    sincronizza(b);
    for (const insieme_chiuso& c : chiusi) {
        for (std::size_t i = 0; i < c.insieme->voci.size(); ++i) {
            const voce_rinomina& v = c.insieme->voci[i];
            if (trovato && e_il_temporaneo(cartella, v.temporaneo, v.inode_temporaneo, v.dimensione))
                ::unlinkat(cartella, v.temporaneo.c_str(), 0);
            if (v.vecchio && c.tenuta != i && e_il_file(cartella, v.copia, v.inode_vecchio))
                ::unlinkat(cartella, v.copia.c_str(), 0);
        }
    }
    if (con_intento) ::unlinkat(cartella, nome_intento().c_str(), 0);
}

errore_conversione errore_strappo(const blocco_cartella& b, const std::vector<voce_rinomina>& voci,
                                  const guasto& causa, const guasto& strappo) {
    const voce_rinomina& v = voci[strappo.voce];
    return errore_conversione("err_torn", {{"file", voci[causa.voce].percorso},
                                           {"dettaglio", testo_errno(causa.motivo)},
                                           {"documento", v.percorso},
                                           {"motivo", testo_errno(strappo.motivo)},
                                           {"copia", unisci(b.nome(), v.copia)}});
}

// A set of a record found in the folder: finished when every file not yet in place has its
// complete temporary file, otherwise (or when a rename fails) undone. A file counts as in
// place only when it is the temporary file renamed there; a temporary file that is not a
// regular file of this user is left alone, as if missing, and told of. The file whose old
// version could not be put back, with the reasons.
std::optional<std::pair<guasto, guasto>> porta_a_termine(const blocco_cartella& b, insieme_rinomine& in) {
    const int cartella = b.cartella();
    for (voce_rinomina& v : in.voci) v.percorso = unisci(b.nome(), v.destinazione);
    std::vector<bool> fatta(in.voci.size(), false);
    std::optional<guasto> causa;
    for (std::size_t i = 0; i < in.voci.size(); ++i) {
        const voce_rinomina& v = in.voci[i];
        struct stat s {};
        if (e_il_temporaneo(cartella, v.destinazione, v.inode_temporaneo, v.dimensione)) {
            fatta[i] = true;
        } else if (!e_il_temporaneo(cartella, v.temporaneo, v.inode_temporaneo, v.dimensione)) {
            if (::fstatat(cartella, v.temporaneo.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 && !regolare_e_mio(s))
                avvisa(b, "warn_recovery_temporary", v.temporaneo);
            if (!causa) causa = guasto{i, ENOENT};
        }
    }
    if (!causa) causa = porta_avanti(cartella, in.voci, fatta, in.sostituisci, false);
    const std::optional<guasto> strappo = causa ? annulla(cartella, in.voci, fatta) : std::nullopt;
    if (!strappo) return std::nullopt;
    return std::pair(*causa, *strappo);
}

// Finishes or undoes every set of a record found in the folder, then removes it; the first
// set that could not be put back as it was is reported.
void porta_a_termine(const blocco_cartella& b, std::vector<insieme_rinomine>& insiemi) {
    std::vector<insieme_chiuso> chiusi;
    std::optional<errore_conversione> primo_strappo;
    for (insieme_rinomine& in : insiemi) {
        const std::optional<std::pair<guasto, guasto>> strappo = porta_a_termine(b, in);
        chiusi.push_back({&in, strappo ? std::optional<std::size_t>(strappo->second.voce) : std::nullopt});
        if (strappo && !primo_strappo) primo_strappo = errore_strappo(b, in.voci, strappo->first, strappo->second);
    }
    chiudi(b, chiusi, true);
    if (primo_strappo) throw std::move(*primo_strappo);
}

// Removes every temporary file of this user in the folder whose own lock is free: its run has
// ended. Another user's are theirs to remove.
// Once per folder in this process, as no run of this process leaves one behind.
void rimuovi_temporanei_finiti(const blocco_cartella& b) {
    struct stat s {};
    if (!b.leggibile() || ::fstat(b.cartella(), &s) != 0) return;
    static std::mutex guardia;
    static std::set<std::pair<dev_t, ino_t>> viste;
    {
        const std::lock_guard<std::mutex> l(guardia);
        if (!viste.emplace(s.st_dev, s.st_ino).second) return;
    }
    const int cartella = b.cartella();
    const int elenco = ::openat(cartella, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = elenco >= 0 ? ::fdopendir(elenco) : nullptr;
    if (!d) {
        if (elenco >= 0) ::close(elenco);
        return;
    }
    std::vector<std::string> temporanei;
    while (const dirent* e = ::readdir(d))
        if (nome_di_tipo(e->d_name, PREFISSO_TEMPORANEO)) temporanei.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& nome : temporanei) {
        const int fd = ::openat(cartella, nome.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        if (::fstat(fd, &s) == 0 && regolare_e_mio(s) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(cartella, nome.c_str(), 0);
        ::close(fd);
    }
}

// A name for the copy of an old version that nothing in the folder has, nor `prese`, which
// it joins; under the exclusive lock no other run creates one. Empty, with errno set, when
// none was found.
std::string scegli_copia(int cartella, std::set<std::string>& prese) {
    for (int prova = 0; prova < 100; ++prova) {
        std::string nome = nome_nuovo(PREFISSO_COPIA);
        struct stat s {};
        if (!prese.contains(nome) && ::fstatat(cartella, nome.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT) {
            prese.insert(nome);
            return nome;
        }
    }
    errno = EEXIST;
    return {};
}

// Puts one set of a record written in place, or back as it was: what came of it goes to its
// `esito`. The file whose old version could not be put back, if any.
std::optional<std::size_t> rinomina_un_insieme(const blocco_cartella& b, insieme_rinomine& in) {
    const int cartella = b.cartella();
    std::vector<voce_rinomina>& voci = in.voci;
    std::vector<bool> fatta(voci.size(), false);
    std::optional<guasto> causa = conserva_vecchi(cartella, voci);
    std::exception_ptr eccezione;
    try {
        if (!causa) causa = porta_avanti(cartella, voci, fatta, in.sostituisci, true);
    } catch (...) {
        eccezione = std::current_exception();  // from the test observer, as a failing rename
    }
    if (eccezione) {
        std::size_t prossima = 0;
        while (prossima < voci.size() && fatta[prossima]) ++prossima;
        causa = guasto{prossima, EIO};
    }
    const std::optional<guasto> strappo = causa ? annulla(cartella, voci, fatta) : std::nullopt;
    if (strappo)
        in.esito = std::make_exception_ptr(errore_strappo(b, voci, *causa, *strappo));
    else if (eccezione)
        in.esito = eccezione;
    else if (causa)
        in.esito = std::make_exception_ptr(
            errore_file("err_write", voci[causa->voce].percorso, testo_errno(causa->motivo)));
    return strappo ? std::optional<std::size_t>(strappo->voce) : std::nullopt;
}

}  // namespace

namespace {

// The folders whose lock a thread of this process holds exclusively, by device and inode: a
// wait for one of them is a wait for this process's own renames, which end soon, and not told.
std::mutex guardia_tenute;
std::map<std::pair<dev_t, ino_t>, std::size_t> tenute;

std::optional<std::pair<dev_t, ino_t>> identita(int fd) {
    struct stat s {};
    if (::fstat(fd, &s) != 0) return std::nullopt;
    return std::pair(s.st_dev, s.st_ino);
}

bool tenuta_da_noi(int cartella) {
    const std::optional<std::pair<dev_t, ino_t>> id = identita(cartella);
    const std::lock_guard<std::mutex> l(guardia_tenute);
    return id && tenute.contains(*id);
}

void conta_tenuta(int cartella, int di) {
    const std::optional<std::pair<dev_t, ino_t>> id = identita(cartella);
    if (!id) return;
    const std::lock_guard<std::mutex> l(guardia_tenute);
    if (di > 0) ++tenute[*id];
    else if (const auto t = tenute.find(*id); t != tenute.end() && --t->second == 0) tenute.erase(t);
}

// The folder `nome` as given, or for the current folder (given as nothing) its path.
std::string cartella_mostrata(const std::string& nome) {
    if (!nome.empty()) return nome;
    std::error_code ec;
    const std::filesystem::path qui = std::filesystem::current_path(ec);
    return ec ? std::string(".") : utf8_da_percorso(qui);
}

// Takes the lock `operazione` on `fd` (the folder `cartella`, or its lock file), waiting as
// `condotta` says while another holds it. False, with errno set, when the lock cannot be had.
bool blocca(int fd, int cartella, int operazione, const condotta_cartella* condotta, const std::string& nome,
            const std::string& percorso) {
    using namespace std::chrono;
    const auto prova = [&] {
        int esito;
        while ((esito = ::flock(fd, operazione | LOCK_NB)) != 0 && errno == EINTR) {
        }
        return esito == 0;
    };
    if (prova()) return true;
    if (errno != EWOULDBLOCK) return false;
    const steady_clock::time_point inizio = steady_clock::now();
    // Short pauses while the wait is short, or is for this process's own renames, which end
    // in milliseconds; longer ones past that, for another process that may hold the lock long.
    milliseconds pausa(1);
    bool detto = false;
    for (;;) {
        if (condotta && condotta->annulla && condotta->annulla()) throw conversione_annullata();
        std::this_thread::sleep_for(pausa);
        if (prova()) return true;
        if (errno != EWOULDBLOCK) return false;
        const duration<double> atteso = steady_clock::now() - inizio;
        const bool nostra = tenuta_da_noi(cartella);
        pausa = std::min(pausa * 2, nostra || atteso < seconds(1) ? milliseconds(2) : milliseconds(50));
        if (!condotta || nostra) continue;
        if (!detto && atteso >= seconds(1) && condotta->in_attesa) {
            condotta->in_attesa(cartella_mostrata(nome));
            detto = true;
        }
        if (condotta->secondi_massimi >= 0 && atteso.count() >= condotta->secondi_massimi) {
            std::string secondi = testo_numero(condotta->secondi_massimi);
            if (secondi.ends_with(".0")) secondi.resize(secondi.size() - 2);
            throw errore_conversione("err_lock_wait", {{"file", percorso},
                                                       {"cartella", cartella_mostrata(nome)},
                                                       {"secondi", std::move(secondi)}});
        }
    }
}

}  // namespace

std::string nome_intento() { return std::string(PREFISSO_INTENTO) + testo_intero(::geteuid()); }

blocco_cartella::blocco_cartella(const std::filesystem::path& cartella, modo m, const std::string& percorso,
                                 const condotta_cartella* condotta)
    : nome_(utf8_da_percorso(cartella)), condotta_(condotta) {
    const std::string testo = cartella.empty() ? std::string(".") : cartella.native();
    const int operazione = m == modo::esclusivo ? LOCK_EX : LOCK_SH;
    cartella_ = ::open(testo.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    leggibile_ = cartella_ >= 0;
#ifdef O_PATH
    if (cartella_ < 0 && errno == EACCES) cartella_ = ::open(testo.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    int motivo = errno;
    try {
        if (leggibile_) {
            if (blocca(cartella_, cartella_, operazione, condotta, nome_, percorso)) {
                bloccato_ = cartella_;
            } else {
                motivo = errno;
            }
        }
        // A folder that cannot be read, or locked: its lock file.
        if (bloccato_ < 0 && cartella_ >= 0 &&
            (!leggibile_ || motivo == EBADF || motivo == ENOLCK || motivo == EINVAL || motivo == EOPNOTSUPP)) {
            bloccato_ = ::openat(cartella_, NOME_BLOCCO, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
            // Made by another user, whose umask kept it from others' writing: a lock all the same.
            if (bloccato_ < 0 && errno == EACCES)
                bloccato_ = ::openat(cartella_, NOME_BLOCCO, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
            if (bloccato_ >= 0 && !blocca(bloccato_, cartella_, operazione, condotta, nome_, percorso)) {
                motivo = errno;
                ::close(bloccato_);
                bloccato_ = -1;
            }
            if (bloccato_ < 0 && !motivo) motivo = errno;
        }
    } catch (...) {
        if (bloccato_ >= 0 && bloccato_ != cartella_) ::close(bloccato_);
        if (cartella_ >= 0) ::close(cartella_);
        throw;
    }
    if (bloccato_ < 0) {
        if (cartella_ >= 0) ::close(cartella_);
        throw errore_file("err_write", percorso, testo_errno(motivo ? motivo : EIO));
    }
    esclusivo_ = m == modo::esclusivo;
    if (esclusivo_) conta_tenuta(cartella_, +1);
}

blocco_cartella::~blocco_cartella() {
    if (esclusivo_) conta_tenuta(cartella_, -1);
    if (bloccato_ >= 0 && bloccato_ != cartella_) ::close(bloccato_);
    ::close(cartella_);  // closing the folder, or the lock file, gives the lock back
}

bool recupera_cartella(const blocco_cartella& b) {
    const intento_trovato trovato = leggi_file_intento(b);
    if (trovato.testo) {
        if (std::optional<std::vector<insieme_rinomine>> insiemi = leggi_intento(*trovato.testo))
            porta_a_termine(b, *insiemi);
        else
            avvisa(b, "warn_recovery_unknown", nome_intento());
    }
    rimuovi_temporanei_finiti(b);
    return trovato.sostituibile;
}

void rinomina_insiemi(const blocco_cartella& b, std::span<insieme_rinomine> insiemi, bool con_intento) {
    const int cartella = b.cartella();
    std::set<std::string> copie;
    for (insieme_rinomine& in : insiemi) {
        for (voce_rinomina& v : in.voci) {
            if (in.esito || !v.vecchio) continue;
            v.copia = scegli_copia(cartella, copie);
            if (v.copia.empty()) in.esito = std::make_exception_ptr(errore_file("err_write", v.percorso, testo_errno(errno)));
        }
    }
    std::vector<insieme_chiuso> chiusi;
    for (insieme_rinomine& in : insiemi)
        if (!in.esito) chiusi.push_back({&in, std::nullopt});
    if (chiusi.empty()) return;
    if (con_intento && !scrivi_intento(b, testo_intento(insiemi))) {
        const int motivo = errno;
        for (insieme_rinomine& in : insiemi)
            if (!in.esito)
                in.esito = std::make_exception_ptr(errore_file("err_write", in.voci.front().percorso, testo_errno(motivo)));
        return;
    }
    if (!con_intento) sincronizza(b);
    for (insieme_chiuso& c : chiusi) c.tenuta = rinomina_un_insieme(b, *c.insieme);
    chiudi(b, chiusi, false, con_intento);
}

#else

// Without the system's locks and links: the files are renamed one after another.
blocco_cartella::blocco_cartella(const std::filesystem::path& cartella, modo, const std::string&,
                                 const condotta_cartella* condotta)
    : nome_(utf8_da_percorso(cartella)), condotta_(condotta) {}
blocco_cartella::~blocco_cartella() {}
std::string nome_intento() { return ".gpxnotes-intent"; }
bool recupera_cartella(const blocco_cartella&) { return true; }
void rinomina_insiemi(const blocco_cartella& b, std::span<insieme_rinomine> insiemi, bool) {
    for (insieme_rinomine& in : insiemi) {
        for (voce_rinomina& v : in.voci) {
            if (in.esito) break;
            std::error_code ec;
            std::filesystem::rename(percorso_da_utf8(unisci(b.nome(), v.temporaneo)), percorso_da_utf8(v.percorso), ec);
            if (ec) in.esito = std::make_exception_ptr(errore_file("err_write", v.percorso, ec.message()));
            else v.rinominato = true;
        }
    }
}

#endif

}  // namespace gpxnotes
