// Work split over several threads. Every piece of work writes only its own results, so what
// comes out never depends on how many threads did it.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gpxnotes {

// The threads to use: `richiesti`, or as many as the process has cores to run on when it is
// 0 (the cores of its affinity mask where the system has one).
std::size_t numero_thread(std::size_t richiesti);

// The least work worth sharing, in units of one distance between two points (about 45 ns on
// one core of the development machine). Measured there with calcola_segmenti: with the team
// already started, n distances on 15 threads against 1 took 0.99 of the time at 2,000, 0.90
// at 4,096, 0.88 at 8,192, 0.47 at 16,384 and 0.33 at 32,768; starting the team costs about
// 0.8 ms, as much as 18,000 distances, and is paid by the first step that shares. Below
// 65,536 units (about 3 ms of one core) the saving does not repay the start, and a step of a
// small file runs on the calling thread: no team started, no pieces handed out.
constexpr std::size_t LAVORO_CONDIVISIBILE = std::size_t{1} << 16;

// The threads for a step of `lavoro` units (see LAVORO_CONDIVISIBILE): 1 below that size,
// else numero_thread(thread).
std::size_t thread_utili(std::size_t lavoro, std::size_t thread);

// Runs chiamante() on the calling thread while up to `aiutanti` threads of the process's
// team of workers run aiutante(), and returns when chiamante() has returned and every
// aiutante() that started has returned. Workers busy elsewhere may join late or not at all,
// so chiamante() must be able to finish the work alone. A worker may also take the work just
// before chiamante() returns and start aiutante() just after, until in_squadra withdraws the
// work, so aiutante() must return at once when it finds nothing left to do; none starts once
// in_squadra has returned. Neither may throw. The team is started at the first use that asks
// for a helper (never before, nor with `aiutanti` 0), with a thread for each core but one, and
// kept until the program ends, so that work shared many times does not pay for making and
// ending threads each time.
void in_squadra(std::size_t aiutanti, const std::function<void()>& aiutante, const std::function<void()>& chiamante);

// True once the team of workers has been started in this process.
bool squadra_avviata();

// How many blocks of at most `per_blocco` items (not 0) cover `n` items.
constexpr std::size_t blocchi(std::size_t n, std::size_t per_blocco) { return (n + per_blocco - 1) / per_blocco; }

// Calls fai(inizio, fine) for consecutive blocks of at most `blocco` items covering [0, n),
// each exactly once, on up to `thread` threads (the caller's among them; 0: as many as the
// machine runs at once), and returns when all are done. The first exception thrown by
// `fai` is thrown again here once every thread has stopped.
template <typename F>
void in_parallelo(std::size_t n, std::size_t blocco, std::size_t thread, F&& fai) {
    if (blocco == 0) blocco = 1;
    const std::size_t quanti = blocchi(n, blocco);
    thread = numero_thread(thread);
    if (thread > quanti) thread = quanti;
    if (thread <= 1) {
        for (std::size_t inizio = 0; inizio < n; inizio += blocco) fai(inizio, inizio + blocco < n ? inizio + blocco : n);
        return;
    }
    std::atomic<std::size_t> prossimo{0};
    std::exception_ptr errore;
    std::mutex guardia;
    const std::function<void()> lavora = [&] {
        try {
            for (;;) {
                const std::size_t b = prossimo.fetch_add(1);
                if (b >= quanti) return;
                const std::size_t inizio = b * blocco;
                fai(inizio, inizio + blocco < n ? inizio + blocco : n);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> l(guardia);
            if (!errore) errore = std::current_exception();
            prossimo = quanti;
        }
    };
    in_squadra(thread - 1, lavora, lavora);
    if (errore) std::rethrow_exception(errore);
}

// Makes pieces 0 … n − 1 of `testi` texts side by side, piece k by fai(k, buffers) (which
// fills the `testi` buffers, given empty), on up to `thread` threads (0: as many as the
// machine runs at once), and hands them to consegna(buffers) in order, each as soon as it and
// all before it are made. At most `in_volo` pieces (a value below 2 counts as 2; one on a
// single thread) are being made, waiting or being handed on at any time, so memory stays
// bounded whatever n is. The first exception of `fai` or `consegna` is thrown again here
// once every thread has stopped.
void produci_in_ordine(std::size_t n, std::size_t testi, std::size_t thread, std::size_t in_volo,
                       const std::function<void(std::size_t, std::span<std::string>)>& fai,
                       const std::function<void(std::span<const std::string>)>& consegna);

}  // namespace gpxnotes
