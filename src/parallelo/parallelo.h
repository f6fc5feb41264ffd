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

// The threads to use: `richiesti`, or as many as the machine runs at once when it is 0.
std::size_t numero_thread(std::size_t richiesti);

// Runs chiamante() on the calling thread while up to `aiutanti` threads of the process's
// team of workers run aiutante(), and returns when chiamante() has returned and every
// aiutante() that started has returned. Workers busy elsewhere may join late or not at all,
// so chiamante() must be able to finish the work alone. A worker may also take the work just
// before chiamante() returns and start aiutante() just after, until in_squadra withdraws the
// work, so aiutante() must return at once when it finds nothing left to do; none starts once
// in_squadra has returned. Neither may throw. The team is started at the first use, with one
// thread fewer than the machine runs at once, and kept until the program ends, so that work
// shared many times does not pay for making and ending threads each time.
void in_squadra(std::size_t aiutanti, const std::function<void()>& aiutante, const std::function<void()>& chiamante);

// Calls fai(inizio, fine) for consecutive blocks of at most `blocco` items covering [0, n),
// each exactly once, on up to `thread` threads (the caller's among them; 0: as many as the
// machine runs at once), and returns when all are done. The first exception thrown by
// `fai` is thrown again here once every thread has stopped.
template <typename F>
void in_parallelo(std::size_t n, std::size_t blocco, std::size_t thread, F&& fai) {
    if (blocco == 0) blocco = 1;
    const std::size_t blocchi = (n + blocco - 1) / blocco;
    thread = numero_thread(thread);
    if (thread > blocchi) thread = blocchi;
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
                if (b >= blocchi) return;
                const std::size_t inizio = b * blocco;
                fai(inizio, inizio + blocco < n ? inizio + blocco : n);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> l(guardia);
            if (!errore) errore = std::current_exception();
            prossimo = blocchi;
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
