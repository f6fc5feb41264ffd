#include "input/numero_wpt.h"

#include "base/testo.h"

namespace gpxnotes {

// Only W, P and T in either case lower to w, p and t, so the first three bytes decide.
bool inizia_con_wpt(std::string_view testo) { return minuscolo(testo.substr(0, 3)) == "wpt"; }

std::optional<std::string> numero_da_nome(std::string_view nome) {
    if (solo_cifre(nome)) return togli_zeri_iniziali(nome);
    if (inizia_con_wpt(nome) && solo_cifre(nome.substr(3))) return togli_zeri_iniziali(nome.substr(3));
    return std::nullopt;
}

}  // namespace gpxnotes
