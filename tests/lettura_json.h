// The documents read back as JSON for the tests' checks, through the strict reader of the
// fuzz targets (fuzz/json.h): a value is checked where it is in the tree, not found in the
// text. That reader gives each \u escape of a string back as '?', so the escapes themselves
// are checked on the text, where they are the point of a test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/json.h"
#include "aiuti.h"

using gpxnotes::prova::valore_json;

// The JSON value of `testo`; a failed test, and a null value, when it is not exactly one.
inline valore_json leggi_json(std::string_view testo) {
    std::optional<valore_json> v = gpxnotes::prova::lettore_json(testo).documento();
    if (!v) {
        ADD_FAILURE() << "not one JSON value: " << testo.substr(0, 200);
        return {};
    }
    return std::move(*v);
}

// The JSON value of the file `p`.
inline valore_json leggi_documento(const std::filesystem::path& p) { return leggi_json(leggi(p)); }

// The value at `via` in `v`: member names and list indices joined by '/', as "notes/0/num";
// a failed test, and a null value, where there is none.
inline const valore_json& valore_in(const valore_json& v, std::string_view via) {
    static const valore_json nullo;
    const valore_json* qui = &v;
    for (std::size_t inizio = 0; inizio <= via.size() && !via.empty();) {
        const std::size_t fine = std::min(via.find('/', inizio), via.size());
        const std::string_view passo = via.substr(inizio, fine - inizio);
        const valore_json* dopo = nullptr;
        if (qui->genere == valore_json::tipo::oggetto) {
            dopo = qui->membro(passo);
        } else if (qui->genere == valore_json::tipo::lista) {
            std::size_t indice = 0;
            const auto [p, errore] = std::from_chars(passo.data(), passo.data() + passo.size(), indice);
            if (errore == std::errc() && p == passo.data() + passo.size() && indice < qui->elementi.size())
                dopo = &qui->elementi[indice];
        }
        if (!dopo) {
            ADD_FAILURE() << "no value at " << via << " (at " << passo << ")";
            return nullo;
        }
        qui = dopo;
        inizio = fine + 1;
    }
    return *qui;
}

// The text of the value at `via` that must be of the kind `genere`: a number as written, a
// string's content.
inline std::string testo_in(const valore_json& v, std::string_view via, valore_json::tipo genere) {
    const valore_json& trovato = valore_in(v, via);
    if (trovato.genere != genere) {
        ADD_FAILURE() << "the value at " << via << " is not a " << (genere == valore_json::tipo::numero ? "number" : "string");
        return {};
    }
    return trovato.testo;
}

inline std::string numero_in(const valore_json& v, std::string_view via) {
    return testo_in(v, via, valore_json::tipo::numero);
}

inline std::string stringa_in(const valore_json& v, std::string_view via) {
    return testo_in(v, via, valore_json::tipo::stringa);
}

// The elements of the list at `via`; a failed test, and none, where it is not a list.
inline const std::vector<valore_json>& elementi_in(const valore_json& v, std::string_view via) {
    static const std::vector<valore_json> nessuno;
    const valore_json& trovato = valore_in(v, via);
    if (trovato.genere != valore_json::tipo::lista) {
        ADD_FAILURE() << "the value at " << via << " is not a list";
        return nessuno;
    }
    return trovato.elementi;
}

// The member `campo` of every element of the list at `via`, in order: a number as written, a
// string's content, "null" for null.
inline std::vector<std::string> colonna(const valore_json& v, std::string_view via, std::string_view campo) {
    std::vector<std::string> testi;
    for (const valore_json& elemento : elementi_in(v, via)) {
        const valore_json& c = valore_in(elemento, campo);
        if (c.genere == valore_json::tipo::nullo) {
            testi.push_back("null");
        } else if (c.genere == valore_json::tipo::numero || c.genere == valore_json::tipo::stringa) {
            testi.push_back(c.testo);
        } else {
            ADD_FAILURE() << "the member " << campo << " of " << via << " is neither a number nor a string";
            testi.emplace_back();
        }
    }
    return testi;
}
