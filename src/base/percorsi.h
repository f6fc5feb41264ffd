// Paths as the program handles them (UTF-8 text, split and joined the way the user typed
// them) and the opening and reading of files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "modello/record.h"

namespace gpxnotes {

// The file-system path for a UTF-8 path text.
std::filesystem::path percorso_da_utf8(const std::string& percorso);

// The UTF-8 text of a file-system path.
std::string utf8_da_percorso(const std::filesystem::path& percorso);

// Folder part of a path as written ("" when there is none; "/" for the root).
std::string cartella_di(std::string_view percorso);

// Name part of a path (after the last separator).
std::string_view nome_di(std::string_view percorso);

// A name without its last extension. The extension starts at the last point, unless that
// point belongs to the run of points at the very start of the name (".gpx" has none).
std::string_view senza_estensione(std::string_view nome);

// Folder and name joined with the platform's separator; an empty folder gives the name.
std::string unisci(std::string_view cartella, std::string_view nome);

struct chiudi_file {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_aperto = std::unique_ptr<std::FILE, chiudi_file>;

// Opens a file with an fopen mode ("rb", "wbx"); null with errno set on failure.
file_aperto apri_file(const std::filesystem::path& percorso, const char* modo);

// The error of a file that cannot be read or written: message key `chiave` with the fields
// {file} and {dettaglio} (the system's reason).
errore_conversione errore_file(std::string chiave, const std::string& file, std::string dettaglio);

// Opens `file` for reading. A folder, or a file that cannot be opened, throws
// errore_file(chiave, file, reason).
file_aperto apri_in_lettura(const std::string& file, const std::string& chiave);

// Opens `file` for reading only when it is a regular file (links followed), and tells its
// size in `dimensione`. Nothing waits: the file is opened without blocking and checked once
// it is open, so a FIFO or a device is refused, never read. A folder, another kind of file,
// or a file that cannot be opened throws errore_file(chiave, file, reason).
file_aperto apri_file_regolare(const std::string& file, const std::string& chiave, std::uintmax_t& dimensione);

// Reads the next piece of an open file into `buffer`: how much was read, 0 at the end.
// A read error throws errore_file(chiave, file, reason).
std::size_t leggi_pezzo(std::FILE* aperto, char* buffer, std::size_t quanto, const std::string& file,
                        const std::string& chiave);

}  // namespace gpxnotes
