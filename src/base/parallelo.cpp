/*
 * Makes numbered pieces of text on worker threads while the calling thread hands them on in number
 * order. Workers take the next number under one mutex, fill that number's slot without holding it,
 * then mark the slot ready. The calling thread waits for each slot in turn, delivers its texts and
 * frees it. The first exception on either side stops both, and is thrown again only after the
 * workers have been joined.
 */
#include "base/parallelo.h"

#include <condition_variable>

namespace gpxnotes {

std::size_t numero_thread(std::size_t richiesti) {
    if (richiesti > 0) return richiesti;
    // hardware_concurrency gives 0 when the count cannot be told, so the result is kept at 1 or
    // more.
    const unsigned macchina = std::thread::hardware_concurrency();
    return macchina > 0 ? macchina : 1;
}

void produci_in_ordine(std::size_t n, std::size_t testi, std::size_t thread, std::size_t in_volo,
                       const std::function<void(std::size_t, std::span<std::string>)>& fai,
                       const std::function<void(std::span<const std::string>)>& consegna) {
    thread = numero_thread(thread);
    const auto da_solo = [&] {
        std::vector<std::string> buffer(testi);
        for (std::size_t k = 0; k < n; ++k) {
            for (std::string& b : buffer) b.clear();
            fai(k, buffer);
            consegna(buffer);
        }
    };
    if (thread <= 1 || n <= 1) return da_solo();
    // The calling thread hands the pieces on; the others make them. Piece k is made in slot
    // k % in_volo, which is free once piece k − in_volo has been handed on.
    if (in_volo < 2) in_volo = 2;
    struct posto {
        std::vector<std::string> testo;
        std::size_t pezzo = 0;
        bool pronto = false;
    };
    std::vector<posto> posti(in_volo);
    for (posto& p : posti) p.testo.resize(testi);
    std::mutex guardia;
    std::condition_variable pronto, libero;  // a piece is made; a slot is free (or the work stops)
    std::size_t prossimo = 0, consegnati = 0;
    bool fermo = false;
    std::exception_ptr errore;
    const auto ferma = [&](std::exception_ptr e) {
        const std::lock_guard<std::mutex> l(guardia);
        if (!errore) errore = e;
        fermo = true;
        pronto.notify_all();
        libero.notify_all();
    };
    const auto lavora = [&] {
        try {
            for (;;) {
                std::size_t k;
                {
                    std::unique_lock<std::mutex> l(guardia);
                    // With in_volo 4, piece 5 reuses slot 1 and waits until consegnati is 2, that
                    // is until pieces 0 and 1 are gone. Testing prossimo against n lets a worker
                    // leave instead of waiting for room it no longer needs.
                    libero.wait(l, [&] { return fermo || prossimo >= n || prossimo < consegnati + in_volo; });
                    if (fermo || prossimo >= n) return;
                    k = prossimo++;
                }
                posto& p = posti[k % in_volo];
                for (std::string& t : p.testo) t.clear();
                // Runs without the lock: the window above leaves this slot to one worker until
                // pronto is set.
                fai(k, p.testo);
                const std::lock_guard<std::mutex> l(guardia);
                p.pezzo = k;
                p.pronto = true;
                pronto.notify_one();  // only the thread handing pieces on waits for them
            }
        } catch (...) {
            ferma(std::current_exception());
        }
    };
    std::vector<std::thread> lavoratori;
    // The caller counts as one of the threads but only hands on, so a total of 2 means one worker.
    const std::size_t quanti = std::min(thread - 1, n);
    lavoratori.reserve(quanti);
    try {
        for (std::size_t i = 0; i < quanti; ++i) lavoratori.emplace_back(lavora);
    } catch (const std::system_error&) {
        if (lavoratori.empty()) return da_solo();  // no thread at all: make and hand on here
    }
    try {
        for (std::size_t k = 0; k < n; ++k) {
            posto& p = posti[k % in_volo];
            {
                std::unique_lock<std::mutex> l(guardia);
                pronto.wait(l, [&] { return fermo || (p.pronto && p.pezzo == k); });
                // After a failure, pieces made but not yet handed on are dropped.
                if (fermo) break;
            }
            consegna(p.testo);
            const std::lock_guard<std::mutex> l(guardia);
            p.pronto = false;
            ++consegnati;
            libero.notify_one();
        }
    } catch (...) {
        ferma(std::current_exception());
    }
    {
        // Workers may still be asleep waiting for room; without this wake-up the joins below could
        // block forever.
        const std::lock_guard<std::mutex> l(guardia);
        fermo = true;
        libero.notify_all();
    }
    for (std::thread& t : lavoratori) t.join();
    if (errore) std::rethrow_exception(errore);
}

}  // namespace gpxnotes
