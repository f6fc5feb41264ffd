#include "input/numero_wpt.h"

#include "base/testo.h"

namespace gpxnotes {

bool inizia_con_wpt(std::string_view testo) { return minuscolo_ascii(testo.substr(0, 3)) == "wpt"; }

std::optional<std::string> numero_da_nome(std::string_view nome) {
    if (solo_cifre(nome)) return togli_zeri_iniziali(nome);
    if (inizia_con_wpt(nome) && solo_cifre(nome.substr(3))) return togli_zeri_iniziali(nome.substr(3));
    return std::nullopt;
}

}  // namespace gpxnotes
