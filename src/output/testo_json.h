// The note documents' exact text form, part by part: JSON with a two-space indent, pure
// ASCII, numbers in the shortest round-trip form of base/numeri.h.
//
// Each part has two functions with the same arguments: spazio_<part> is the most chars its
// text can take, and scrivi_<part> writes the text at `out`, which must have that room, and
// returns its end. The room is not guessed: it is measured on the very text the part writes,
// with each number and integer counted at the longest text it can have (base/numeri.h) and
// each string at the longest its escapes can make of it. Where GPXNOTES_CONTROLLA checks
// (base/controllo.h), every write is checked against the room first.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "misure/note.h"
#include "modello/record.h"

namespace gpxnotes {

// `testo` (UTF-8) as a JSON string in quotes, escaped to pure ASCII: its quotes and six
// chars for each byte at most (a control byte or a byte that is not UTF-8 becomes \uXXXX;
// four bytes become two of them).
std::size_t spazio_stringa(std::string_view testo);
char* scrivi_stringa(char* out, std::string_view testo);

// The same text handed to `consegna` in pieces, made in a buffer of its own of about 400 KiB
// whatever the length of `testo`.
void scrivi_stringa_a_pezzi(std::string_view testo, const std::function<void(std::string_view)>& consegna);

// The strings a part leaves out of its text, to be written apart (with scrivi_stringa_a_pezzi)
// where they belong: those longer than `oltre` bytes, so that a long text never needs room
// for six times its length in the part's buffer.
struct stringhe_a_parte {
    struct stringa {
        std::size_t posizione;  // chars from the start of the part's text
        std::string_view testo;
    };
    std::size_t oltre = 0;
    std::vector<stringa> elenco;  // in the order of their places
};

// A document from its first char to the opening of its list of notes.
std::size_t spazio_testa(std::string_view titolo, std::string_view km_totali, std::size_t note_count);
char* scrivi_testa(char* out, std::string_view titolo, std::string_view km_totali, std::size_t note_count);

// What comes before an element of a list: a comma unless it is the first, a new line.
std::size_t spazio_prima_di_elemento(bool primo);
char* scrivi_prima_di_elemento(char* out, bool primo);

// A note, an element of the list of notes, with what its waypoint gives it: its num
// (numero_nota) and the waypoint's position; and its headings, its track's.
struct nota_json {
    std::string_view num;
    double lat = 0.0;
    double lon = 0.0;
    nota misure;
    direzioni verso;
};
std::size_t spazio_nota(const nota_json& n);
char* scrivi_nota(char* out, const nota_json& n);

// A track point, an element of the track; a text that is absent is written as null.
struct punto_json {
    double lat = 0.0;
    double lon = 0.0;
    std::optional<std::string_view> time;
    std::optional<std::string_view> cmt;
};
std::size_t spazio_punto(const punto_json& p);
char* scrivi_punto(char* out, const punto_json& p);

// A track point whose long texts are left out and listed in `a_parte` (appended to its list).
std::size_t spazio_punto(const punto_json& p, const stringhe_a_parte& a_parte);
char* scrivi_punto(char* out, const punto_json& p, stringhe_a_parte& a_parte);

// The end of the list of notes and the opening of the track.
std::size_t spazio_tra_note_e_track(bool con_note, bool con_punti);
char* scrivi_tra_note_e_track(char* out, bool con_note, bool con_punti);

// The end of the track and of the document.
std::size_t spazio_coda(bool con_punti);
char* scrivi_coda(char* out, bool con_punti);

}  // namespace gpxnotes
