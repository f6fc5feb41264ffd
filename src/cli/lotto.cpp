// The batch converter's run: the files converted side by side on threads of its own, each
// file's output kept until every file before it has been shown, the tally and the status.
#include "cli/lotto.h"
#include "cli/lotto_prove.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/numeri.h"
#include "base/percorsi.h"
#include "base/testo.h"
#include "conversione/conversione.h"
#include "output/segnali.h"
#include "parallelo/parallelo.h"
#include "testi/messaggi.h"

namespace gpxnotes {

std::function<void(std::size_t)> prima_del_file;
std::function<void(std::size_t)> dopo_il_file;

std::string riempi(std::string_view lingua, std::string_view chiave, const errore_conversione::campi_errore& campi) {
    return testo_con_campi(chiave, campi, lingua);
}

namespace {

// `gpxnotes-cli: FILE: message`, the line of a diagnostic about a file.
std::string riga_su(std::string_view file, std::string_view messaggio) {
    return std::string(PROGRAMMA) + ": " + rendi_stampabile(file) + ": " + su_una_riga(messaggio) + "\n";
}

// The error's text for the line of `file_gpx`, which names that file already.
std::string testo_errore_cli(std::string_view lingua, const errore_conversione& e, const std::string& file_gpx) {
    errore_conversione stampabile = e;
    stampabile.campi = campi_stampabili(e.campi);
    return testo_errore(stampabile, lingua, rendi_stampabile(file_gpx));
}

// A document path in a form that every way of naming one place shares: the device and inode
// of its folder (so a link to the folder, or the folder mounted elsewhere, is the same
// folder), then the name. For a folder that does not exist yet, its path made absolute and
// canonical as far as it exists.
std::string percorso_normalizzato(const std::string& percorso) {
    const std::filesystem::path p = percorso_da_utf8(percorso);
    std::filesystem::path cartella = p.parent_path();
    if (cartella.empty()) cartella = ".";
#ifndef _WIN32
    struct stat s {};
    if (::stat(cartella.c_str(), &s) == 0)
        return testo_intero(s.st_dev) + ":" + testo_intero(s.st_ino) + "/" + utf8_da_percorso(p.filename());
#endif
    std::error_code ec;
    std::filesystem::path normale = std::filesystem::weakly_canonical(cartella, ec);
    if (ec) normale = std::filesystem::absolute(cartella, ec).lexically_normal();
    return utf8_da_percorso(normale / p.filename());
}

// True when something (a file, a folder, a link even a broken one) has this name.
bool esiste(const std::string& percorso) {
    std::error_code ec;
    return std::filesystem::symlink_status(percorso_da_utf8(percorso), ec).type() !=
           std::filesystem::file_type::not_found;
}

// How the messages name the far waypoint `w` of run `c`: its name quoted, or for a nameless
// one the number of its note.
std::string nome_citato(std::string_view lingua, const corsa& c, const waypoint_lontano& w) {
    const std::string_view nome = nome_lontano(c, w);
    if (!nome.empty()) return cita_valore(nome);
    return nome_waypoint({}, w.numero, lingua);
}

// True when the documents may not be what the user meant: what --strict refuses.
bool con_avvertimenti(const documenti_scritti& d) {
    return std::ranges::any_of(d.rilievi, &rilievo::avvertimento) || taglio_vuoto(*d.record) || d.quanti_lontani > 0;
}

// With --no-clobber: the first of the outputs of one input that already exists, if any.
std::optional<std::string> uscita_presente(const std::string& file_gpx, const opzioni_conversione& opzioni) {
    for (const std::string& p : percorsi_scrittori(opzioni.scrittori, file_gpx, opzioni.cartella_uscita))
        if (esiste(p)) return p;
    return std::nullopt;
}

// What one file shows, in the order it was written: pieces of trace (standard output) and
// diagnostic lines (standard error). Kept while files before it are still being shown, or,
// when the file is shown as it goes, written through at once.
class uscita_file final : public std::streambuf {
public:
    // Kept, to be shown later with mostra().
    uscita_file() = default;
    // Written through to `out` and `err` at once.
    uscita_file(std::ostream& out, std::ostream& err) : diretta_out(&out), diretta_err(&err) {}

    // A diagnostic line (with its line break), after the trace so far.
    void diagnostica(std::string_view riga) {
        if (diretta_err) {
            diretta_out->flush();
            *diretta_err << riga;
            return;
        }
        pezzi.emplace_back(true, std::string(riga));
    }

    // Shows what was kept, in its order, and forgets it.
    void mostra(std::ostream& out, std::ostream& err) {
        for (const auto& [errore, testo] : pezzi) {
            if (errore) {
                out.flush();
                err << testo;
            } else {
                out << testo;
            }
        }
        out.flush();
        pezzi.clear();
        pezzi.shrink_to_fit();
    }

protected:
    // The trace: kept as a piece of standard output, or written through.
    std::streamsize xsputn(const char* testo, std::streamsize n) override {
        if (diretta_out) {
            diretta_out->write(testo, n);
            return n;
        }
        if (pezzi.empty() || pezzi.back().first) pezzi.emplace_back(false, std::string());
        pezzi.back().second.append(testo, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char carattere = traits_type::to_char_type(c);
        xsputn(&carattere, 1);
        return c;
    }
    int sync() override {
        if (diretta_out) diretta_out->flush();
        return 0;
    }

private:
    std::ostream* diretta_out = nullptr;
    std::ostream* diretta_err = nullptr;
    std::vector<std::pair<bool, std::string>> pezzi;  // (a diagnostic, its text)
};

// How a file went: fallito_dopo_averli_scritti is a failure whose documents were written
// all the same (they count as written for a later argument naming them); saltato, an
// OpenRally export of the program's own, passed over.
enum class esito { convertito, fermato, saltato, fallito, fallito_dopo_averli_scritti, da_decidere };

// One input of the run.
struct file_del_lotto {
    std::string nome;  // as given
    std::string chiave;  // its ORIG document, normalized; empty when it could not be named
    bool ripetuto = false;  // an earlier argument has the same chiave: decided in its turn
    std::uintmax_t stima = 0;  // the peak its conversion is expected to hold, for the memory budget
    esito come = esito::da_decidere;
    uscita_file uscita;
};

// The warnings and notes about a converted file, one line each: what the run found about the
// input, how many waypoints are far from the track (each of them with --verbose), an empty
// RDP track.
void avvisa_risultato(std::string_view lingua, uscita_file& u, const std::string& file, const documenti_scritti& d,
                      bool prolisso) {
    const corsa& c = *d.record;
    for (const rilievo& r : d.rilievi)
        u.diagnostica(riga_su(file, testo_con_campi(r.chiave, campi_stampabili(r.campi), lingua)));
    if (const std::optional<waypoint_lontano>& massimo = d.piu_lontano) {
        u.diagnostica(riga_su(file, testo_con_campi("warn_far_summary",
                                                    {{"numero", testo_intero(d.quanti_lontani)},
                                                     {"totale", testo_contato("warn_far_of", waypoint_misurati(c), lingua)},
                                                     {"limite", testo_limite(c.limite_m)},
                                                     {"nome", nome_citato(lingua, c, *massimo)},
                                                     {"distanza", testo_distanza(massimo->metri)}},
                                                    lingua)));
    }
    if (prolisso) {
        elenca_lontani(c, [&](const waypoint_lontano& w) {
            u.diagnostica(riga_su(file, riempi(lingua, "warn_far", {{"nome", nome_citato(lingua, c, w)},
                                                                     {"distanza", testo_distanza(w.metri)},
                                                                     {"limite", testo_limite(c.limite_m)}})));
        });
    }
    if (taglio_vuoto(c)) u.diagnostica(riga_su(file, testo_in(lingua, "warn_empty_cut")));
}

// The lines told at once, not in the files' order, from any thread: about a folder, not a
// file. One at a time, and out of the way of the progress line.
class schermo_lotto {
public:
    schermo_lotto(const uscite_lotto& uscite, std::string_view lingua) : uscite_(uscite), lingua_(lingua) {}

    // The run waits for another's lock on `cartella`: told once per folder.
    void in_attesa(const std::string& cartella) {
        const std::lock_guard<std::mutex> l(guardia);
        if (!cartelle_attese_.insert(cartella).second) return;
        subito(std::string(PROGRAMMA) + ": " +
               riempi(lingua_, "wait_lock", {{"cartella", rendi_stampabile(cartella)}}) + "\n");
    }
    // What the run left alone of a folder's recovery state.
    void avvisa_cartella(const avviso_cartella& av) {
        const std::string testo = testo_con_campi(av.chiave, campi_stampabili(av.campi), lingua_);
        const std::lock_guard<std::mutex> l(guardia);
        subito(std::string(PROGRAMMA) + ": " + su_una_riga(testo) + "\n");
    }

    // Held by the showing thread while it writes to the screen.
    std::mutex guardia;
    // The progress line (under `guardia`): drawn in place with ridisegna, set by whoever
    // draws it.
    bool riga_visibile = false;
    std::function<void()> ridisegna;
    std::function<void()> cancella;

private:
    // Writes `testo` to standard error now, under `guardia`, the progress line drawn again
    // after it.
    void subito(const std::string& testo) {
        const bool di_nuovo = riga_visibile;
        if (cancella) cancella();
        uscite_.out.flush();
        uscite_.err << testo << std::flush;
        if (di_nuovo && ridisegna) ridisegna();
    }

    const uscite_lotto& uscite_;
    std::string_view lingua_;
    std::set<std::string, std::less<>> cartelle_attese_;
};

// How a file's run is watched: its warnings as lines of the file, --strict's refusal before
// anything is written, and what is about its folder told at once.
class osservatore_file final : public osservatore_conversione {
public:
    osservatore_file(std::string_view lingua, const std::string& f, uscita_file& u, std::ostream& traccia,
                     bool rigoroso, schermo_lotto& schermo)
        : lingua_(lingua), f_(f), u_(u), traccia_(traccia), rigoroso_(rigoroso), schermo_(schermo) {}

    void avvisa(const avviso& av) override {
        traccia_.flush();
        const errore_conversione::campi_errore campi = {{"documento", rendi_stampabile(av.documento)}};
        std::string testo = riempi(lingua_, av.chiave_testo, campi);
        if (!av.chiave_spiegazione.empty()) testo += " " + riempi(lingua_, av.chiave_spiegazione, campi);
        u_.diagnostica(riga_su(f_, testo));
        if (av.esportazione_propria) esportazione_propria = true;
    }
    bool prima_di_scrivere(const documenti_scritti& d) override {
        if (!rigoroso_ || !con_avvertimenti(d)) return true;
        rifiutati = d;
        return false;
    }
    void in_attesa(const std::string& cartella) override { schermo_.in_attesa(cartella); }
    void avvisa_cartella(const avviso_cartella& a) override { schermo_.avvisa_cartella(a); }

    std::optional<documenti_scritti> rifiutati;  // what --strict refused
    bool esportazione_propria = false;           // the file was passed over as one

private:
    std::string_view lingua_;
    const std::string& f_;
    uscita_file& u_;
    std::ostream& traccia_;
    bool rigoroso_;
    schermo_lotto& schermo_;
};

// Converts input `f` with `opzioni`, writing its trace and its messages to `u`; how it went.
// With --strict a file with a warning is stopped before anything is written; its warnings
// are told all the same. A file whose documents are written but not all that was asked for
// (the OpenRally export) counts as failed.
esito converti_uno(std::string_view lingua, const std::string& f, const argomenti& a,
                   const opzioni_conversione& opzioni, uscita_file& u, schermo_lotto& schermo) {
    std::ostream nulla(nullptr);
    std::ostream scritta(&u);
    std::ostream& traccia = a.silenzioso ? nulla : scritta;
    try {
        if (opzioni.non_sovrascrivere) {
            if (const std::optional<std::string> presente = uscita_presente(f, opzioni)) {
                u.diagnostica(riga_su(f, riempi(lingua, "warn_exists", {{"documento", rendi_stampabile(*presente)}})));
                return esito::fermato;
            }
        }
        osservatore_file osservatore(lingua, f, u, traccia, a.rigoroso, schermo);
        const std::optional<documenti_scritti> d = converti_file(f, traccia, opzioni, osservatore);
        traccia.flush();
        if (!d) {
            if (osservatore.esportazione_propria) return esito::saltato;
            if (osservatore.rifiutati) {
                avvisa_risultato(lingua, u, f, *osservatore.rifiutati, a.prolisso);
                u.diagnostica(riga_su(f, testo_in(lingua, "warn_strict")));
            }
            return esito::fermato;
        }
        avvisa_risultato(lingua, u, f, *d, a.prolisso);
        for (const errore_conversione& e : d->non_scritti) u.diagnostica(riga_su(f, testo_errore_cli(lingua, e, f)));
        return d->non_scritti.empty() ? esito::convertito : esito::fallito_dopo_averli_scritti;
    } catch (const errore_conversione& e) {
        traccia.flush();
        u.diagnostica(riga_su(f, testo_errore_cli(lingua, e, f)));
    } catch (const std::exception& e) {
        traccia.flush();
        u.diagnostica(riga_su(
            f, testo_errore_cli(lingua, errore_conversione("err_unexpected", {{"file", f}, {"dettaglio", e.what()}}), f)));
    }
    return esito::fallito;
}

// The peak memory that a file's conversion is expected to hold, from the file's size and the
// outputs asked for: the track and the documents' pieces in flight, about 0.6 times the file,
// and what each other writer says its writing holds beside them (scrittore::memoria_in_piu).
std::uintmax_t picco_stimato(std::uintmax_t byte, const opzioni_conversione& o) {
    double stima = 0.6 * static_cast<double>(byte);
    for (const std::shared_ptr<const scrittore>& w : o.scrittori) stima += w->memoria_in_piu(static_cast<double>(byte));
    return static_cast<std::uintmax_t>(stima);
}

// The peaks expected of the files converted at the same time (picco_stimato), at most a fifth
// of the machine's memory, plus the fixed part of each file in flight. A file expected to
// hold more than the whole budget is converted alone.
struct bilancio_memoria {
    std::mutex guardia;
    std::condition_variable liberato;
    std::uintmax_t limite, in_uso = 0;
    std::size_t file = 0;

    explicit bilancio_memoria(std::uintmax_t byte) : limite(byte) {}

    void prendi(std::uintmax_t byte) {
        std::unique_lock<std::mutex> l(guardia);
        liberato.wait(l, [&] { return file == 0 || in_uso + byte <= limite; });
        in_uso += byte;
        ++file;
    }
    void rendi(std::uintmax_t byte) {
        {
            const std::lock_guard<std::mutex> l(guardia);
            in_uso -= byte;
            --file;
        }
        liberato.notify_all();
    }
};

std::uintmax_t memoria_della_macchina() {
#ifndef _WIN32
    const long pagine = ::sysconf(_SC_PHYS_PAGES), pagina = ::sysconf(_SC_PAGESIZE);
    if (pagine > 0 && pagina > 0) return static_cast<std::uintmax_t>(pagine) * static_cast<std::uintmax_t>(pagina);
#endif
    return std::uintmax_t{8} << 30;
}

// The inputs with their documents' names and sizes; an argument naming the same documents
// as an earlier one is marked, to be decided once the earlier ones are done.
std::vector<file_del_lotto> prepara_file(const argomenti& a) {
    std::vector<file_del_lotto> file(a.file.size());
    std::map<std::string, std::size_t, std::less<>> visti;
    for (std::size_t i = 0; i < a.file.size(); ++i) {
        file_del_lotto& f = file[i];
        f.nome = a.file[i];
        try {
            const std::vector<std::string> uscite =
                percorsi_scrittori(a.opzioni.scrittori, f.nome, a.opzioni.cartella_uscita);
            if (!uscite.empty()) f.chiave = percorso_normalizzato(uscite.front());
        } catch (const std::exception&) {
            f.chiave.clear();  // the conversion reports what is wrong with the name
        }
        if (!f.chiave.empty()) f.ripetuto = !visti.emplace(f.chiave, i).second;
        std::error_code ec;
        const std::uintmax_t byte = std::filesystem::file_size(percorso_da_utf8(f.nome), ec);
        f.stima = ec ? 0 : picco_stimato(byte, a.opzioni);
    }
    return file;
}

// A number of places that the files' threads take and give back; a place that frees goes to
// the earliest file waiting for one, so that files are done in their order as far as the
// places allow and the file to be shown next never waits behind later ones.
class posti_in_ordine {
public:
    explicit posti_in_ordine(std::size_t quanti) : liberi_(quanti) {}

    void prendi(std::size_t file) {
        std::unique_lock<std::mutex> l(guardia_);
        in_attesa_.insert(file);
        cambiato_.wait(l, [&] { return liberi_ > 0 && *in_attesa_.begin() == file; });
        in_attesa_.erase(in_attesa_.begin());
        --liberi_;
        if (liberi_ > 0 && !in_attesa_.empty()) cambiato_.notify_all();
    }
    void rendi() {
        {
            const std::lock_guard<std::mutex> l(guardia_);
            ++liberi_;
        }
        cambiato_.notify_all();
    }

private:
    std::mutex guardia_;
    std::condition_variable cambiato_;
    std::size_t liberi_;
    std::set<std::size_t> in_attesa_;
};

// The tally: the exports of the program's own passed over are counted apart, neither
// converted nor failed.
struct conteggio {
    unsigned long long convertiti = 0, fermati = 0, saltati = 0, falliti = 0;

    void conta(esito e) {
        if (e == esito::convertito) ++convertiti;
        else if (e == esito::fermato) ++fermati;
        else if (e == esito::saltato) ++saltati;
        else ++falliti;
    }
};

// The run: the files, where they go and how far the showing has come.
//
// `insieme` threads of their own take the files in order and convert them, each file with
// its share of the cores; the calling thread shows them in order, and converts the next one
// itself when no thread has taken it yet (none could be started). A file is converted in one
// of `insieme` places, taken in the files' order, so that at most `insieme` files are
// converted at once and the file to be shown next never waits behind later ones. Files taken
// and not yet shown are at most twice those in the works. (Twice as many threads, for other
// files to compute while some wait on the disk for their syncs, measured a tenth faster on
// two cores of this machine's disk and twice as slow on tmpfs on fifteen.)
struct lotto {
    const argomenti& a;
    const uscite_lotto& uscite;
    const std::string lingua;  // of every message, fixed before any thread starts
    std::vector<file_del_lotto> file;
    opzioni_conversione opzioni;  // with the threads of each file
    bool diretta;  // one file at a time, shown as it goes
    bool riga;  // the progress line
    bilancio_memoria bilancio;
    posti_in_ordine calcolo;  // the files computing at once
    std::size_t in_lavoro;  // the threads that take the files
    std::size_t mostrati = 0;
    std::map<std::string, std::string, std::less<>> scritti_da;  // documents written so far, by chiave, and by whom
    conteggio n;

    std::mutex guardia;  // of the three below
    std::condition_variable cambiato;
    std::size_t presi = 0, liberati = 0;  // files taken by a thread; files shown
    std::vector<char> pronti;  // converted, to be shown

    // What is written to the screen, by the showing thread and, at once, from any thread.
    schermo_lotto schermo;

    lotto(const argomenti& a_, const uscite_lotto& u, std::string lingua_, std::size_t insieme)
        : a(a_), uscite(u), lingua(std::move(lingua_)), file(prepara_file(a_)), opzioni(a_.opzioni), diretta(false),
          riga(false), bilancio(memoria_della_macchina() / 5), calcolo(insieme), in_lavoro(insieme),
          pronti(file.size(), 0), schermo(u, lingua) {
        opzioni.thread = std::max<std::size_t>(1, numero_thread(a.opzioni.thread) / insieme);
        riga = u.terminale && !a.silenzioso && file.size() > 1;
        diretta = insieme == 1 && !riga;
        schermo.ridisegna = [this] { disegna_riga(); };
        schermo.cancella = [this] { cancella_riga(); };
    }

    // Converts file k, on whichever thread takes it, in a place of `calcolo`; one named by an
    // earlier argument waits for its turn to be shown.
    void converti(std::size_t k) {
        file_del_lotto& f = file[k];
        if (f.ripetuto) return;
        bilancio.prendi(f.stima);
        calcolo.prendi(k);
        if (prima_del_file) prima_del_file(k);
        f.come = diretta ? converti_diretto(f, opzioni) : converti_uno(lingua, f.nome, a, opzioni, f.uscita, schermo);
        if (dopo_il_file) dopo_il_file(k);
        calcolo.rendi();
        bilancio.rendi(f.stima);
    }

    esito converti_diretto(file_del_lotto& f, const opzioni_conversione& o) {
        uscita_file u(uscite.out, uscite.err);
        return converti_uno(lingua, f.nome, a, o, u, schermo);
    }

    // A thread of the run: takes the next file while the window allows, converts it.
    void lavora() {
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock<std::mutex> l(guardia);
                cambiato.wait(l, [&] { return presi >= file.size() || presi < liberati + 2 * in_lavoro; });
                if (presi >= file.size()) return;
                k = presi++;
            }
            converti(k);
            {
                const std::lock_guard<std::mutex> l(guardia);
                pronti[k] = 1;
            }
            cambiato.notify_all();
        }
    }

    // The calling thread: each file in turn, once converted (here when nobody has taken it).
    void mostra_tutti() {
        for (std::size_t k = 0; k < file.size(); ++k) {
            bool qui = false;
            {
                std::unique_lock<std::mutex> l(guardia);
                if (presi == k) {
                    presi = k + 1;
                    qui = true;
                } else {
                    cambiato.wait(l, [&] { return pronti[k] != 0; });
                }
            }
            if (qui) converti(k);
            mostra_prossimo();
            {
                const std::lock_guard<std::mutex> l(guardia);
                liberati = k + 1;
            }
            cambiato.notify_all();
        }
    }

    // Shows the next file, deciding first one named by an earlier argument: an error when
    // that one wrote the documents, else converted now.
    void mostra_prossimo() {
        std::unique_lock<std::mutex> l(schermo.guardia);
        file_del_lotto& f = file[mostrati++];
        cancella_riga();
        l.unlock();
        if (f.ripetuto) {
            if (const auto prima = scritti_da.find(f.chiave); prima != scritti_da.end()) {
                f.uscita.diagnostica(riga_su(
                    f.nome, riempi(lingua, "err_same_documents", {{"altro", rendi_stampabile(prima->second)}})));
                f.come = esito::fallito;
            } else {
                f.come = diretta ? converti_diretto(f, opzioni)
                                 : converti_uno(lingua, f.nome, a, opzioni, f.uscita, schermo);
            }
        }
        l.lock();
        f.uscita.mostra(uscite.out, uscite.err);
        const bool scritti = f.come == esito::convertito || f.come == esito::fallito_dopo_averli_scritti;
        if (scritti && !f.chiave.empty()) scritti_da.emplace(f.chiave, f.nome);
        n.conta(f.come);
        if (mostrati < file.size()) disegna_riga();
    }

    // "[k/N] name" in place of the line before, cut to one column less than the terminal's
    // width, as the terminal counts columns: the line never wraps, so that the next \r and
    // clearing take it away whole. Under the screen's lock.
    void disegna_riga() {
        if (!riga) return;
        schermo.riga_visibile = true;
        const std::string linea = "[" + testo_intero(mostrati + 1) + "/" + testo_intero(file.size()) + "] " +
                                  rendi_stampabile(file[mostrati].nome);
        const std::size_t spazio = uscite.colonne > 2 ? uscite.colonne - 2 : 0;  // and the "…"
        uscite.out.flush();
        uscite.err << '\r' << accorcia_a_colonne(linea, spazio) << "\x1b[K" << std::flush;
    }

    void cancella_riga() {
        if (riga) uscite.err << "\r\x1b[K" << std::flush;
        schermo.riga_visibile = false;
    }
};

}  // namespace

int converti_lotto(const argomenti& a, const uscite_lotto& uscite) {
    const std::size_t richiesti = a.insieme ? a.insieme : numero_thread(0);
    // No more files at once than cores, nor than the temporary files a signal can clean up.
    const std::size_t temporanei = std::max<std::size_t>(1, temporanei_di(a.opzioni.scrittori));
    const std::size_t insieme = std::max<std::size_t>(
        1, std::min({richiesti, numero_thread(0), a.file.size(), TEMPORANEI_REGISTRABILI / (2 * temporanei)}));
    lotto l(a, uscite, LANG, insieme);
    {
        const std::lock_guard<std::mutex> schermo(l.schermo.guardia);
        l.disegna_riga();
    }
    {
        // The threads that take the files; the calling thread converts the files itself when
        // none can be had.
        std::vector<std::thread> fili;
        try {
            const std::size_t quanti = std::min(l.in_lavoro, l.file.size());
            for (std::size_t i = 0; quanti > 1 && i < quanti; ++i) fili.emplace_back([&l] { l.lavora(); });
        } catch (const std::system_error&) {
        }
        l.mostra_tutti();
        for (std::thread& filo : fili) filo.join();
    }
    if (l.file.size() > 1) {
        // The exports passed over only when there are some: the usual tally has three counts.
        uscite.out.flush();
        uscite.err << PROGRAMMA << ": "
                   << riempi(l.lingua, l.n.saltati ? "tally_with_exports" : "tally",
                             {{"convertiti", testo_contato("tally_converted", l.n.convertiti, l.lingua)},
                              {"fermati", testo_contato("tally_stopped", l.n.fermati, l.lingua)},
                              {"falliti", testo_contato("tally_failed", l.n.falliti, l.lingua)},
                              {"esportazioni", testo_contato("tally_exports", l.n.saltati, l.lingua)}})
                   << '\n';
    }
    return l.n.falliti ? 2 : l.n.fermati || l.n.saltati ? 1 : 0;
}

}  // namespace gpxnotes
