#include "base/parallelo.h"

#include <condition_variable>

namespace gpxnotes {

std::size_t numero_thread(std::size_t richiesti) {
    if (richiesti > 0) return richiesti;
    const unsigned macchina = std::thread::hardware_concurrency();
    return macchina > 0 ? macchina : 1;
}

void produci_in_ordine(std::size_t n, std::size_t thread, std::size_t in_volo,
                       const std::function<void(std::size_t, std::string&)>& fai,
                       const std::function<void(std::string_view)>& consegna) {
    thread = numero_thread(thread);
    if (thread <= 1 || n <= 1) {
        std::string buffer;
        for (std::size_t k = 0; k < n; ++k) {
            buffer.clear();
            fai(k, buffer);
            consegna(buffer);
        }
        return;
    }
    // The calling thread hands the pieces on; the others make them. Piece k is made in slot
    // k % in_volo, which is free once piece k − in_volo has been handed on.
    if (in_volo < 2) in_volo = 2;
    struct posto {
        std::string testo;
        std::size_t pezzo = 0;
        bool pronto = false;
    };
    std::vector<posto> posti(in_volo);
    std::mutex guardia;
    std::condition_variable cambiato;
    std::size_t prossimo = 0, consegnati = 0;
    bool fermo = false;
    std::exception_ptr errore;
    const auto ferma = [&](std::exception_ptr e) {
        const std::lock_guard<std::mutex> l(guardia);
        if (!errore) errore = e;
        fermo = true;
        cambiato.notify_all();
    };
    const auto lavora = [&] {
        try {
            for (;;) {
                std::size_t k;
                {
                    std::unique_lock<std::mutex> l(guardia);
                    cambiato.wait(l, [&] { return fermo || prossimo >= n || prossimo < consegnati + in_volo; });
                    if (fermo || prossimo >= n) return;
                    k = prossimo++;
                }
                posto& p = posti[k % in_volo];
                p.testo.clear();
                fai(k, p.testo);
                const std::lock_guard<std::mutex> l(guardia);
                p.pezzo = k;
                p.pronto = true;
                cambiato.notify_all();
            }
        } catch (...) {
            ferma(std::current_exception());
        }
    };
    std::vector<std::thread> lavoratori;
    const std::size_t quanti = std::min(thread - 1, n);
    lavoratori.reserve(quanti);
    try {
        for (std::size_t i = 0; i < quanti; ++i) lavoratori.emplace_back(lavora);
    } catch (const std::system_error&) {
        if (lavoratori.empty()) {  // no thread at all: make and hand on here
            std::string buffer;
            for (std::size_t k = 0; k < n; ++k) {
                buffer.clear();
                fai(k, buffer);
                consegna(buffer);
            }
            return;
        }
    }
    try {
        for (std::size_t k = 0; k < n; ++k) {
            posto& p = posti[k % in_volo];
            {
                std::unique_lock<std::mutex> l(guardia);
                cambiato.wait(l, [&] { return fermo || (p.pronto && p.pezzo == k); });
                if (fermo) break;
            }
            consegna(p.testo);
            const std::lock_guard<std::mutex> l(guardia);
            p.pronto = false;
            ++consegnati;
            cambiato.notify_all();
        }
    } catch (...) {
        ferma(std::current_exception());
    }
    {
        const std::lock_guard<std::mutex> l(guardia);
        fermo = true;
        cambiato.notify_all();
    }
    for (std::thread& t : lavoratori) t.join();
    if (errore) std::rethrow_exception(errore);
}

}  // namespace gpxnotes
