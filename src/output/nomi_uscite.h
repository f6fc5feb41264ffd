// The names of the files a run writes for a GPX file: each is a prefix, the file's title (its
// name without the last extension) and an extension. Nothing else in an output folder is
// ever replaced or removed by a run, nor by the recovery of one that died there.
#pragma once

#include <string>
#include <string_view>

namespace gpxnotes {

// An output's name, and the start of the trace line that tells it was written.
struct forma_uscita {
    std::string_view prefisso;
    std::string_view estensione;
    std::string_view traccia;
};

inline constexpr forma_uscita USCITA_ORIG{"ORIG", ".json", "JSON creato: "};
inline constexpr forma_uscita USCITA_RDP{"RDP", ".json", "JSON creato: "};
inline constexpr forma_uscita USCITA_ANTEPRIMA{"PREVIEW", ".svg", "SVG creato: "};
inline constexpr forma_uscita USCITA_GEOJSON_ORIG{"ORIG", ".geojson", "GeoJSON creato: "};
inline constexpr forma_uscita USCITA_GEOJSON_RDP{"RDP", ".geojson", "GeoJSON creato: "};
inline constexpr forma_uscita USCITA_OPENRALLY{"OPENRALLY", ".gpx", "GPX OpenRally creato: "};

inline constexpr forma_uscita FORME_USCITE[] = {USCITA_ORIG,         USCITA_RDP,         USCITA_ANTEPRIMA,
                                                USCITA_GEOJSON_ORIG, USCITA_GEOJSON_RDP, USCITA_OPENRALLY};

// The name of the output of `forma` for the title `titolo`: "ORIG" + "giro" + ".json".
inline std::string nome_uscita(forma_uscita forma, std::string_view titolo) {
    std::string nome(forma.prefisso);
    nome += titolo;
    nome += forma.estensione;
    return nome;
}

// Whether `nome` (a name in a folder, without a folder) is one a run writes for some title.
inline bool e_nome_di_uscita(std::string_view nome) {
    for (const forma_uscita& f : FORME_USCITE)
        if (nome.size() > f.prefisso.size() + f.estensione.size() && nome.starts_with(f.prefisso) &&
            nome.ends_with(f.estensione))
            return true;
    return false;
}

}  // namespace gpxnotes
