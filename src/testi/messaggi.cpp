#include "testi/messaggi.h"

#include <algorithm>
#include <cstdlib>

#include "base/testo.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace gpxnotes {

std::string LANG = "en";

// Keys from select_gpx to done_msg are the dialog texts; the err_ keys describe a file that
// could not be converted, with placeholders {file}, {riga}, {colonna}, {elemento},
// {attributo}, {valore} and {dettaglio} filled in by the caller.
const std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> TXT = {
    {"it",
     {
         {"select_gpx", "Seleziona file GPX"},
         {"file_gpx", "File GPX"},
         {"no_file", "Nessun file selezionato."},
         {"wpt_not_found_title", "Waypoint non trovati"},
         {"wpt_not_found_msg", "Conversione interrotta.\n\nNon è stato trovato alcun file .wpt nella stessa "
                               "cartella del file traccia."},
         {"wpt_invalid_title", "Waypoint non validi"},
         {"wpt_invalid_msg", "Conversione interrotta.\n\nIl file .wpt trovato non contiene waypoint validi."},
         {"done_title", "Conversione completata"},
         {"done_msg", "File creato correttamente:\n\n{file}\n\nVuoi convertire un altro file?"},
         {"error_title", "Errore di conversione"},
         {"err_read", "Impossibile leggere il file {file}: {dettaglio}"},
         {"err_xml", "Il file {file} non è un XML valido: {dettaglio} (riga {riga}, colonna {colonna})."},
         {"err_coord_missing", "File {file}, riga {riga}: l'elemento {elemento} non ha l'attributo {attributo}."},
         {"err_coord_invalid",
          "File {file}, riga {riga}: l'attributo {attributo} dell'elemento {elemento} non è un numero: \"{valore}\"."},
         {"err_folder", "Impossibile leggere il contenuto della cartella {file}: {dettaglio}"},
         {"err_wpt_read", "Impossibile leggere il file waypoint {file}: {dettaglio}"},
         {"err_write", "Impossibile scrivere il file {file}: {dettaglio}"},
         {"err_unexpected", "Il file {file} non è stato convertito: {dettaglio}"},
     }},
    {"es",
     {
         {"select_gpx", "Selecciona archivo GPX"},
         {"file_gpx", "Archivo GPX"},
         {"no_file", "Ningún archivo seleccionado."},
         {"wpt_not_found_title", "Waypoints no encontrados"},
         {"wpt_not_found_msg", "Conversión interrumpida.\n\nNo se ha encontrado ningún archivo .wpt en la misma "
                               "carpeta del archivo de track."},
         {"wpt_invalid_title", "Waypoints no válidos"},
         {"wpt_invalid_msg",
          "Conversión interrumpida.\n\nEl archivo .wpt encontrado no contiene waypoints válidos."},
         {"done_title", "Conversión completada"},
         {"done_msg", "Archivo creado correctamente:\n\n{file}\n\n¿Quieres convertir otro archivo?"},
         {"error_title", "Error de conversión"},
         {"err_read", "No se puede leer el archivo {file}: {dettaglio}"},
         {"err_xml", "El archivo {file} no es un XML válido: {dettaglio} (línea {riga}, columna {colonna})."},
         {"err_coord_missing", "Archivo {file}, línea {riga}: el elemento {elemento} no tiene el atributo {attributo}."},
         {"err_coord_invalid",
          "Archivo {file}, línea {riga}: el atributo {attributo} del elemento {elemento} no es un número: "
          "\"{valore}\"."},
         {"err_folder", "No se puede leer el contenido de la carpeta {file}: {dettaglio}"},
         {"err_wpt_read", "No se puede leer el archivo de waypoints {file}: {dettaglio}"},
         {"err_write", "No se puede escribir el archivo {file}: {dettaglio}"},
         {"err_unexpected", "El archivo {file} no se ha convertido: {dettaglio}"},
     }},
    {"en",
     {
         {"select_gpx", "Select GPX file"},
         {"file_gpx", "GPX file"},
         {"no_file", "No file selected."},
         {"wpt_not_found_title", "Waypoints not found"},
         {"wpt_not_found_msg", "Conversion stopped.\n\nNo .wpt file was found in the same folder as the track file."},
         {"wpt_invalid_title", "Invalid waypoints"},
         {"wpt_invalid_msg", "Conversion stopped.\n\nThe .wpt file found does not contain valid waypoints."},
         {"done_title", "Conversion completed"},
         {"done_msg", "File created successfully:\n\n{file}\n\nDo you want to convert another file?"},
         {"error_title", "Conversion error"},
         {"err_read", "Cannot read the file {file}: {dettaglio}"},
         {"err_xml", "The file {file} is not well-formed XML: {dettaglio} (line {riga}, column {colonna})."},
         {"err_coord_missing", "File {file}, line {riga}: the {elemento} element has no {attributo} attribute."},
         {"err_coord_invalid",
          "File {file}, line {riga}: the {attributo} attribute of the {elemento} element is not a number: "
          "\"{valore}\"."},
         {"err_folder", "Cannot list the folder {file}: {dettaglio}"},
         {"err_wpt_read", "Cannot read the waypoint file {file}: {dettaglio}"},
         {"err_write", "Cannot write the file {file}: {dettaglio}"},
         {"err_unexpected", "The file {file} could not be converted: {dettaglio}"},
     }},
};

std::string lingua_da_locale(std::string_view nome_locale) {
    const std::string nome = minuscolo_ascii(nome_locale);
    if (nome.starts_with("it")) return "it";
    if (nome.starts_with("es")) return "es";
    return "en";
}

std::string rileva_lingua() {
#ifdef _WIN32
    wchar_t nome[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(nome, LOCALE_NAME_MAX_LENGTH) <= 0) return "en";
    std::string ascii;
    for (const wchar_t* p = nome; *p; ++p) ascii += *p < 0x80 ? static_cast<char>(*p) : '?';
    return lingua_da_locale(ascii);
#else
    for (const char* variabile : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* valore = std::getenv(variabile);
        if (valore && *valore) return lingua_da_locale(valore);
    }
    return "en";
#endif
}

std::string testo_in(std::string_view lingua, std::string_view chiave) {
    auto tabella = TXT.find(lingua);
    if (tabella == TXT.end()) return std::string(chiave);
    auto voce = tabella->second.find(chiave);
    if (voce == tabella->second.end()) return std::string(chiave);
    return voce->second;
}

std::string riempi_segnaposti(std::string_view modello, const errore_conversione::campi_errore& campi) {
    // One pass over the text: what a value brings in is never searched for placeholders.
    std::string testo;
    testo.reserve(modello.size());
    std::size_t pos = 0;
    while (pos < modello.size()) {
        const std::size_t apre = modello.find('{', pos);
        const std::size_t chiude = apre == std::string_view::npos ? apre : modello.find('}', apre + 1);
        if (chiude == std::string_view::npos) break;
        testo.append(modello.substr(pos, apre - pos));
        const std::string_view nome = modello.substr(apre + 1, chiude - apre - 1);
        const auto campo = std::find_if(campi.begin(), campi.end(), [&](const auto& c) { return c.first == nome; });
        if (campo == campi.end()) {
            testo += '{';
            pos = apre + 1;
        } else {
            testo += campo->second;
            pos = chiude + 1;
        }
    }
    testo.append(modello.substr(pos));
    return testo;
}

std::string riempi_segnaposto(std::string testo, std::string_view nome, std::string_view valore) {
    return riempi_segnaposti(testo, {{std::string(nome), std::string(valore)}});
}

std::string testo_errore(const errore_conversione& errore, std::string_view lingua) {
    return riempi_segnaposti(testo_in(lingua, errore.chiave), errore.campi);
}

std::string t(std::string_view chiave) { return testo_in(LANG, chiave); }

std::string testo_riprova() {
    if (LANG == "it") return "Vuoi selezionare un altro file?";
    if (LANG == "es") return "¿Quieres seleccionar otro archivo?";
    return "Do you want to select another file?";
}

}  // namespace gpxnotes
