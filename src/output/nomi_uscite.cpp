/*
 * Builds output names from prefix, title and extension, and recognises them against a
 * mutex-guarded list of registered forms.
 */
#include "output/nomi_uscite.h"

#include <mutex>
#include <vector>

namespace gpxnotes {

namespace {

struct forme_registrate {
    std::mutex guardia;
    std::vector<forma_uscita> forme;
};

// Built on first call, so registrations during static initialisation work in whatever order files
// are initialised.
forme_registrate& registrate() {
    static forme_registrate r;
    return r;
}

}  // namespace

std::string nome_uscita(forma_uscita forma, std::string_view titolo) {
    std::string nome(forma.prefisso);
    nome += titolo;
    nome += forma.estensione;
    return nome;
}

bool registra_forma_uscita(forma_uscita forma) {
    forme_registrate& r = registrate();
    const std::lock_guard<std::mutex> l(r.guardia);
    r.forme.push_back(forma);
    return true;
}

bool e_nome_di_uscita(std::string_view nome) {
    forme_registrate& r = registrate();
    const std::lock_guard<std::mutex> l(r.guardia);
    // The strict size test requires a non-empty title: "ORIG.geojson" has 12 characters, exactly 4
    // + 8, so it is refused.
    for (const forma_uscita& f : r.forme)
        if (nome.size() > f.prefisso.size() + f.estensione.size() && nome.starts_with(f.prefisso) &&
            nome.ends_with(f.estensione))
            return true;
    return false;
}

}  // namespace gpxnotes
