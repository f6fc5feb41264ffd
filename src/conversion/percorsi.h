// Paths as the program handles them: UTF-8 text, split and joined the way the user typed them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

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
