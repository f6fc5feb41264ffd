// The names of the files a run writes for a GPX file: each is a prefix, the file's title (its
// name without the last extension) and an extension, the form of one of a writer's files
// (scrittore.h). Nothing else in an output folder is ever replaced or removed by a run, nor by
// the recovery of one that died there: the forms of every writer of the program are
// registered as the program starts, each by its writer's own file.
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

// The name of the output of `forma` for the title `titolo`: "ORIG" + "giro" + ".json".
std::string nome_uscita(forma_uscita forma, std::string_view titolo);

// Makes the names of `forma` names that runs write. For a static of a writer's file, as the
// program starts; returns true.
bool registra_forma_uscita(forma_uscita forma);

// Whether `nome` (a name in a folder, without a folder) is one a run writes for some title:
// the prefix and the extension of a registered form, and a title between them.
bool e_nome_di_uscita(std::string_view nome);

}  // namespace gpxnotes
