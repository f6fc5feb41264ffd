// A strict reader of JSON text for the fuzz targets' checks: the value tree of a document,
// or nothing when the text is not exactly one JSON value.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gpxnotes::prova {

// Parses text by recursive descent into a tree of nodes that own copies of their strings. One
// position moves forward through the text: the dispatcher picks a rule from the next character,
// and lists and objects call it again for each nested value. A rule that fails returns false,
// which passes straight up and turns the whole result into nothing, so no partly built tree gets
// out. Whitespace is skipped around values and punctuation, never inside a token.
struct valore_json {
    enum class tipo { nullo, booleano, numero, stringa, lista, oggetto } genere = tipo::nullo;
    std::string testo;  // a number as written, or a string's bytes after its escapes
    std::vector<valore_json> elementi;
    std::vector<std::string> chiavi;  // of an object's members, in the document's order
    std::vector<valore_json> membri;  // their values

    // The first member with this key, so the earliest wins among duplicates. Null when the key is
    // absent or the node is not an object, while a member whose value is null gives a pointer to a
    // nullo node. The pointer refers into this node and lasts only while membri is unchanged.
    const valore_json* membro(std::string_view chiave) const {
        for (std::size_t i = 0; i < chiavi.size(); ++i)
            if (chiavi[i] == chiave) return &membri[i];
        return nullptr;
    }
};

class lettore_json {
public:
    // Keeps only a view: the text must outlive the reader, though not the tree.
    explicit lettore_json(std::string_view t) : testo(t) {}

    // Starts from the current position, which is not reset, so a reader serves for one call.
    std::optional<valore_json> documento() {
        valore_json v;
        spazi();
        if (!valore(v, 0)) return std::nullopt;
        spazi();
        // Anything left after the value refuses the text, as in "1 2".
        if (pos != testo.size()) return std::nullopt;
        return v;
    }

private:
    std::string_view testo;
    std::size_t pos = 0;

    void spazi() {
        while (pos < testo.size() && (testo[pos] == ' ' || testo[pos] == '\n' || testo[pos] == '\r' || testo[pos] == '\t'))
            ++pos;
    }
    // Moves past `l` only on a full match; on a mismatch the position stays, so callers can try
    // alternatives in turn.
    bool letterale(std::string_view l) {
        if (testo.substr(pos, l.size()) != l) return false;
        pos += l.size();
        return true;
    }
    static bool cifra(char c) { return c >= '0' && c <= '9'; }

    bool numero(valore_json& v) {
        const std::size_t inizio = pos;
        if (pos < testo.size() && testo[pos] == '-') ++pos;
        // A leading zero stands alone: in "01" the number ends after the 0, and the 1 left over
        // makes the caller fail.
        if (pos < testo.size() && testo[pos] == '0') {
            ++pos;
        } else {
            if (pos >= testo.size() || !cifra(testo[pos])) return false;
            while (pos < testo.size() && cifra(testo[pos])) ++pos;
        }
        if (pos < testo.size() && testo[pos] == '.') {
            ++pos;
            if (pos >= testo.size() || !cifra(testo[pos])) return false;
            while (pos < testo.size() && cifra(testo[pos])) ++pos;
        }
        if (pos < testo.size() && (testo[pos] == 'e' || testo[pos] == 'E')) {
            ++pos;
            if (pos < testo.size() && (testo[pos] == '+' || testo[pos] == '-')) ++pos;
            if (pos >= testo.size() || !cifra(testo[pos])) return false;
            while (pos < testo.size() && cifra(testo[pos])) ++pos;
        }
        v.genere = valore_json::tipo::numero;
        v.testo = std::string(testo.substr(inizio, pos - inizio));
        return true;
    }

    // Appends the unescaped bytes to `out`, from the opening quote through the closing one; text
    // that ends first is refused.
    bool stringa(std::string& out) {
        if (!letterale("\"")) return false;
        while (pos < testo.size()) {
            // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters
            // below.
            const unsigned char c = static_cast<unsigned char>(testo[pos++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (pos >= testo.size()) return false;
            const char e = testo[pos++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (pos + 4 > testo.size()) return false;
                for (int i = 0; i < 4; ++i) {
                    const char h = testo[pos++];
                    if (!cifra(h) && !(h >= 'a' && h <= 'f') && !(h >= 'A' && h <= 'F')) return false;
                }
                // One mark per escape, so a surrogate pair gives two.
                out += '?';  // the checks need no more than that a character was there
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    // The members of an object, after its '{'.
    bool oggetto(valore_json& v, int profondita) {
        v.genere = valore_json::tipo::oggetto;
        spazi();
        if (letterale("}")) return true;
        for (;;) {
            spazi();
            std::string chiave;
            if (!stringa(chiave)) return false;
            spazi();
            if (!letterale(":")) return false;
            spazi();
            valore_json figlio;
            if (!valore(figlio, profondita + 1)) return false;
            // Key and value are added together, only once both are read, so chiavi and membri keep
            // matching indices.
            v.chiavi.push_back(std::move(chiave));
            v.membri.push_back(std::move(figlio));
            spazi();
            if (letterale("}")) return true;
            // After a comma the loop demands another key, so {"a":1,} is refused.
            if (!letterale(",")) return false;
        }
    }

    // The elements of a list, after its '['.
    bool lista(valore_json& v, int profondita) {
        v.genere = valore_json::tipo::lista;
        spazi();
        if (letterale("]")) return true;
        for (;;) {
            spazi();
            valore_json figlio;
            if (!valore(figlio, profondita + 1)) return false;
            v.elementi.push_back(std::move(figlio));
            spazi();
            if (letterale("]")) return true;
            if (!letterale(",")) return false;
        }
    }

    bool valore(valore_json& v, int profondita) {
        // The root has depth 0 and each nesting adds 1; the limit bounds the recursion on deeply
        // nested input.
        if (profondita > 64 || pos >= testo.size()) return false;
        const char c = testo[pos];
        if (c == '{') {
            ++pos;
            return oggetto(v, profondita);
        }
        if (c == '[') {
            ++pos;
            return lista(v, profondita);
        }
        if (c == '"') {
            v.genere = valore_json::tipo::stringa;
            return stringa(v.testo);
        }
        if (letterale("true") || letterale("false")) {
            v.genere = valore_json::tipo::booleano;
            return true;
        }
        // The node is still fresh here, so genere is already nullo.
        if (letterale("null")) return true;
        // The documents also hold NaN, Infinity and -Infinity for numbers that are not finite.
        for (const std::string_view non_finito : {"NaN", "Infinity", "-Infinity"})
            if (letterale(non_finito)) {
                v.genere = valore_json::tipo::numero;
                v.testo = std::string(non_finito);
                return true;
            }
        return numero(v);
    }
};

}  // namespace gpxnotes::prova
