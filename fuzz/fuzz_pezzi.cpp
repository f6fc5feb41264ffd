// The GPX reader in pieces against its one pass, on arbitrary bytes: read in pieces, a
// document gives exactly what one pass gives, or is left to one pass; a document one pass
// refuses is never read in pieces. The first byte chooses how small the pieces are.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "descrivi_dati.h"
#include "input/gpx.h"
#include "verifica.h"

using namespace gpxnotes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    if (dimensione < 2) return 0;
    const std::size_t byte_per_pezzo = 16 + dati[0] * 4;
    const std::string_view xml(reinterpret_cast<const char*>(dati) + 1, dimensione - 1);
    std::optional<std::string> una;
    try {
        una = descrivi_dati(leggi_gpx_da_testo(xml, "fuzz.gpx"));
    } catch (const errore_conversione&) {
    }
    const std::optional<dati_input> a_pezzi = leggi_gpx_a_pezzi(xml, "fuzz.gpx", byte_per_pezzo, 4);
    if (!a_pezzi) return 0;
    verifica(una.has_value());
    verifica(descrivi_dati(*a_pezzi) == *una);
    return 0;
}
