#include "parallelo/parallelo.h"

#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace gpxnotes {

namespace {

// The cores this process may run on: those of its affinity mask where the system tells it
// (so that a run under taskset starts no more threads than it has cores), else all the
// machine's. Asked once: the C library reads a file of the system for it every time.
std::size_t cores_del_processo() {
#ifdef __linux__
    cpu_set_t insieme;
    CPU_ZERO(&insieme);
    if (::sched_getaffinity(0, sizeof insieme, &insieme) == 0) {
        const int quanti = CPU_COUNT(&insieme);
        if (quanti > 0) return static_cast<std::size_t>(quanti);
    }
#endif
    const unsigned macchina = std::thread::hardware_concurrency();
    return macchina > 0 ? macchina : 1;
}

}  // namespace

std::size_t numero_thread(std::size_t richiesti) {
    if (richiesti > 0) return richiesti;
    static const std::size_t cores = cores_del_processo();
    return cores;
}

std::size_t thread_utili(std::size_t lavoro, std::size_t thread) {
    return lavoro < LAVORO_CONDIVISIBILE ? 1 : numero_thread(thread);
}

namespace {

// The process's team of workers, waiting for work shared by in_squadra.
struct squadra {
    // A piece of shared work: the places still free for workers, the workers in it, and
    // whether its caller is done.
    struct compito {
        const std::function<void()>* aiutante;
        std::size_t posti;
        std::size_t attivi = 0;
        bool chiuso = false;
    };

    std::mutex guardia;
    std::condition_variable lavoro, fine;
    std::deque<compito*> coda;  // open work with free places, oldest first
    std::vector<std::thread> lavoratori;
    bool stop = false;

    squadra() {
        const std::size_t quanti = numero_thread(0) - 1;
        try {
            for (std::size_t i = 0; i < quanti; ++i) lavoratori.emplace_back([this] { lavora(); });
        } catch (const std::system_error&) {
            // No more threads to be had: those started, and the callers, do the work.
        }
    }
    ~squadra() {
        {
            const std::lock_guard<std::mutex> l(guardia);
            stop = true;
        }
        lavoro.notify_all();
        for (std::thread& t : lavoratori) t.join();
    }

    void lavora() {
        std::unique_lock<std::mutex> l(guardia);
        for (;;) {
            lavoro.wait(l, [&] { return stop || !coda.empty(); });
            if (stop) return;
            compito* c = coda.front();
            if (--c->posti == 0) coda.pop_front();
            ++c->attivi;
            l.unlock();
            (*c->aiutante)();
            l.lock();
            if (--c->attivi == 0 && c->chiuso) fine.notify_all();
        }
    }
};

std::atomic<bool> SQUADRA_AVVIATA{false};

squadra& squadra_del_programma() {
    static squadra s;
    SQUADRA_AVVIATA.store(true, std::memory_order_relaxed);
    return s;
}

}  // namespace

bool squadra_avviata() { return SQUADRA_AVVIATA.load(std::memory_order_relaxed); }

void in_squadra(std::size_t aiutanti, const std::function<void()>& aiutante, const std::function<void()>& chiamante) {
    if (aiutanti == 0) {
        chiamante();
        return;
    }
    squadra& s = squadra_del_programma();
    squadra::compito c{&aiutante, aiutanti};
    {
        const std::lock_guard<std::mutex> l(s.guardia);
        s.coda.push_back(&c);
    }
    if (aiutanti == 1)
        s.lavoro.notify_one();
    else
        s.lavoro.notify_all();
    chiamante();
    std::unique_lock<std::mutex> l(s.guardia);
    c.chiuso = true;
    for (auto it = s.coda.begin(); it != s.coda.end(); ++it)
        if (*it == &c) {
            s.coda.erase(it);
            break;
        }
    s.fine.wait(l, [&] { return c.attivi == 0; });
}

namespace {

using fai_fn = std::function<void(std::size_t, std::span<std::string>)>;
using consegna_fn = std::function<void(std::span<const std::string>)>;

// All pieces made and handed on one after another, in one set of buffers.
void produci_in_fila(std::size_t n, std::size_t testi, const fai_fn& fai, const consegna_fn& consegna) {
    std::vector<std::string> buffer(testi);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::string& b : buffer) b.clear();
        fai(k, buffer);
        consegna(buffer);
    }
}

// The pieces made on several threads. The calling thread hands the pieces on, and makes the
// next one itself when no worker has taken it; the workers make pieces ahead. Piece k is made
// in slot k % in_volo, which is free once piece k − in_volo has been handed on.
struct produzione {
    struct posto {
        std::vector<std::string> testo;
        std::size_t pezzo = 0;
        bool pronto = false;
    };

    const std::size_t n, in_volo;
    const fai_fn& fai;
    const consegna_fn& consegna;
    std::vector<posto> posti;
    std::mutex guardia;
    std::condition_variable pronto, libero;  // a piece is made; a slot is free (or the work stops)
    std::size_t prossimo = 0, consegnati = 0;
    bool fermo = false;
    std::exception_ptr errore;

    produzione(std::size_t pezzi, std::size_t testi, std::size_t volo, const fai_fn& f, const consegna_fn& c)
        : n(pezzi), in_volo(volo), fai(f), consegna(c), posti(volo) {
        for (posto& p : posti) p.testo.resize(testi);
    }

    void ferma(std::exception_ptr e) {
        const std::lock_guard<std::mutex> l(guardia);
        if (!errore) errore = e;
        fermo = true;
        pronto.notify_all();
        libero.notify_all();
    }

    // Makes piece k in its slot and marks it made.
    void fai_pezzo(std::size_t k) {
        posto& p = posti[k % in_volo];
        for (std::string& t : p.testo) t.clear();
        fai(k, p.testo);
        const std::lock_guard<std::mutex> l(guardia);
        p.pezzo = k;
        p.pronto = true;
        pronto.notify_one();  // only the thread handing pieces on waits for them
    }

    // A worker's next piece, once its slot is free; false when the work stops or no piece is left.
    bool prendi_pezzo(std::size_t& k) {
        std::unique_lock<std::mutex> l(guardia);
        libero.wait(l, [&] { return fermo || prossimo >= n || prossimo < consegnati + in_volo; });
        if (fermo || prossimo >= n) return false;
        k = prossimo++;
        return true;
    }

    void lavora() {
        try {
            std::size_t k;
            while (prendi_pezzo(k)) fai_pezzo(k);
        } catch (...) {
            ferma(std::current_exception());
        }
    }

    // Hands piece k on, made here when nobody has taken it; false when the work stops.
    bool consegna_pezzo(std::size_t k) {
        posto& p = posti[k % in_volo];
        bool da_fare = false;
        {
            std::unique_lock<std::mutex> l(guardia);
            if (prossimo == k) {  // nobody has taken it: it is made here
                ++prossimo;
                da_fare = true;
            } else {
                pronto.wait(l, [&] { return fermo || (p.pronto && p.pezzo == k); });
            }
            if (fermo) return false;
        }
        if (da_fare) {
            fai_pezzo(k);
            const std::lock_guard<std::mutex> l(guardia);
            if (fermo) return false;
        }
        consegna(p.testo);
        const std::lock_guard<std::mutex> l(guardia);
        p.pronto = false;
        ++consegnati;
        libero.notify_one();
        return true;
    }

    void consegna_tutti() {
        try {
            for (std::size_t k = 0; k < n; ++k)
                if (!consegna_pezzo(k)) return;
        } catch (...) {
            ferma(std::current_exception());
        }
        const std::lock_guard<std::mutex> l(guardia);
        fermo = true;
        libero.notify_all();
    }
};

}  // namespace

void produci_in_ordine(std::size_t n, std::size_t testi, std::size_t thread, std::size_t in_volo, const fai_fn& fai,
                       const consegna_fn& consegna) {
    thread = numero_thread(thread);
    if (thread <= 1 || n <= 1) {
        produci_in_fila(n, testi, fai, consegna);
        return;
    }
    produzione p(n, testi, in_volo < 2 ? 2 : in_volo, fai, consegna);
    in_squadra(thread - 1, [&p] { p.lavora(); }, [&p] { p.consegna_tutti(); });
    if (p.errore) std::rethrow_exception(p.errore);
}

}  // namespace gpxnotes
