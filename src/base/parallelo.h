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
#include <system_error>
#include <thread>
#include <vector>

namespace gpxnotes {

// The threads to use: `richiesti`, or as many as the machine runs at once when it is 0.
std::size_t numero_thread(std::size_t richiesti);

// Calls fai(inizio, fine) for consecutive blocks of at most `blocco` items covering [0, n),
// each exactly once, on up to `thread` threads (the caller's among them; 0: as many as the
// machine runs at once), and returns when all are done. The first exception thrown by `fai` is thrown again here once every thread
// has stopped.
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
    const auto lavora = [&] {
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
    std::vector<std::thread> altri;
    altri.reserve(thread - 1);
    try {
        for (std::size_t i = 1; i < thread; ++i) altri.emplace_back(lavora);
    } catch (const std::system_error&) {
        // No more threads to be had: those started and this one do the work.
    }
    lavora();
    for (std::thread& t : altri) t.join();
    if (errore) std::rethrow_exception(errore);
}

// Makes pieces 0 … n − 1 of `testi` texts side by side, piece k by fai(k, buffers) (which
// fills the `testi` buffers, given empty), on up to `thread` threads (0: as many as the
// machine runs at once), and hands them to consegna(buffers) in order, each as soon as it and
// all before it are made. At most `in_volo` pieces are made and not yet handed on at any
// time, so memory stays bounded whatever n is. The first exception of `fai` or `consegna` is
// thrown again here once every thread has stopped.
void produci_in_ordine(std::size_t n, std::size_t testi, std::size_t thread, std::size_t in_volo,
                       const std::function<void(std::size_t, std::span<std::string>)>& fai,
                       const std::function<void(std::span<const std::string>)>& consegna);

}  // namespace gpxnotes
