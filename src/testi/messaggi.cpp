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

// Keys from select_gpx to done_msg are the dialog texts; progress_title titles the progress
// window, and the details_ keys make the completion question's details, with placeholders
// {km}, {numero}, {nome} and {metri}. The err_ keys describe a file that could not be
// converted, with placeholders {file}, {riga}, {colonna}, {elemento}, {attributo}, {valore},
// {limite}, {codifica}, {byte} and {dettaglio} filled in by the caller. The keys from
// cli_err_read on are the batch converter's: the one-line forms of the errors about the GPX
// file itself (its line already names that file), its warnings, its tally and its usage.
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
         {"progress_title", "Conversione in corso"},
         {"details_km_orig", "Lunghezza ORIG: {km} km"},
         {"details_km_rdp", "Lunghezza RDP: {km} km"},
         {"details_notes", "Note: {numero}"},
         {"details_far", "Waypoint a più di {metri} m dalla traccia:"},
         {"details_far_item", "- {nome}: {metri} m"},
         {"details_far_none", "Nessun waypoint a più di {metri} m dalla traccia."},
         {"error_title", "Errore di conversione"},
         {"err_read", "Impossibile leggere il file {file}: {dettaglio}"},
         {"err_xml", "Il file {file} non è un XML valido: {dettaglio} (riga {riga}, colonna {colonna})."},
         {"err_encoding", "Il file {file} dichiara la codifica {codifica}, che non si può leggere."},
         {"err_encoding_char",
          "Il file {file} contiene un carattere nella codifica {codifica} che non si può leggere (byte {byte})."},
         {"err_coord_missing", "File {file}, riga {riga}: l'elemento {elemento} non ha l'attributo {attributo}."},
         {"err_coord_invalid",
          "File {file}, riga {riga}: l'attributo {attributo} dell'elemento {elemento} non è un numero: \"{valore}\"."},
         {"err_folder", "Impossibile leggere il contenuto della cartella {file}: {dettaglio}"},
         {"err_wpt_read", "Impossibile leggere il file waypoint {file}: {dettaglio}"},
         {"err_wpt_too_large", "Il file waypoint {file} è troppo grande: più di {limite} MiB."},
         {"err_write", "Impossibile scrivere il file {file}: {dettaglio}"},
         {"err_unexpected", "Il file {file} non è stato convertito: {dettaglio}"},
         {"cli_err_read", "Impossibile leggere il file: {dettaglio}"},
         {"cli_err_xml", "Non è un XML valido: {dettaglio} (riga {riga}, colonna {colonna})."},
         {"cli_err_encoding", "Dichiara la codifica {codifica}, che non si può leggere."},
         {"cli_err_encoding_char",
          "Contiene un carattere nella codifica {codifica} che non si può leggere (byte {byte})."},
         {"cli_err_coord_missing", "Riga {riga}: l'elemento {elemento} non ha l'attributo {attributo}."},
         {"cli_err_coord_invalid",
          "Riga {riga}: l'attributo {attributo} dell'elemento {elemento} non è un numero: \"{valore}\"."},
         {"cli_err_unexpected", "Non è stato convertito: {dettaglio}"},
         {"warn_far", "Il waypoint {nome} è a {metri} m dalla traccia (più di {limite} m)."},
         {"warn_empty_cut", "La traccia RDP è vuota: il primo e l'ultimo waypoint sono legati allo stesso punto "
                            "della traccia, il documento RDP ha le note ma nessuna traccia."},
         {"warn_exists", "{documento} esiste già: file non convertito."},
         {"err_same_documents",
          "Scriverebbe gli stessi documenti di {altro}, già convertito in questa esecuzione: file non convertito."},
         {"tally", "{convertiti} convertiti, {fermati} interrotti, {falliti} non riusciti"},
         {"cli_unknown_option", "Opzione non riconosciuta '{opzione}'; 'gpxnotes-cli --help' elenca le opzioni."},
         {"cli_missing_argument", "L'opzione '{opzione}' richiede un argomento."},
         {"cli_unexpected_argument", "L'opzione '{opzione}' non accetta argomenti."},
         {"cli_bad_distance", "Distanza non valida '{valore}': serve un numero di metri, 0 o più."},
         {"cli_output_dir", "Cartella di uscita non utilizzabile: {dettaglio}"},
         {"cli_no_files", "Nessun file GPX indicato; 'gpxnotes-cli --help' spiega l'uso."},
         {"cli_usage",
          "Uso: gpxnotes-cli [OPZIONE]... FILE.gpx...\n"
          "Converte ogni file GPX in due documenti JSON di note, scritti accanto al file:\n"
          "ORIG<nome>.json (la traccia completa) e RDP<nome>.json (la traccia tagliata tra il\n"
          "primo e l'ultimo waypoint e sfoltita).\n"
          "\n"
          "  -o, --output-dir=CARTELLA  scrive i documenti in CARTELLA (deve esistere); il\n"
          "                             file .wpt si cerca sempre accanto al file GPX\n"
          "  -n, --no-clobber           salta un file i cui documenti esistono già\n"
          "      --preview              scrive anche PREVIEW<nome>.svg, un disegno delle\n"
          "                             tracce e di dove è legato ogni waypoint\n"
          "      --max-distance=METRI   avvisa di un waypoint a più di METRI dalla traccia\n"
          "                             (200 se non indicato; 0 toglie l'avviso)\n"
          "  -q, --quiet                nessuna traccia della conversione sull'uscita standard\n"
          "  -h, --help                 mostra questo aiuto ed esce\n"
          "      --version              mostra la versione ed esce\n"
          "\n"
          "La traccia della conversione (in italiano) va sull'uscita standard; avvisi ed\n"
          "errori vanno sullo standard error, una riga ciascuno. Con più file, un riepilogo\n"
          "chiude l'esecuzione.\n"
          "\n"
          "Stato di uscita: 0 ogni file convertito; 1 un file interrotto per mancanza di\n"
          "waypoint o saltato; 2 un file non convertibile, o argomenti sbagliati.\n"},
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
         {"progress_title", "Conversión en curso"},
         {"details_km_orig", "Longitud ORIG: {km} km"},
         {"details_km_rdp", "Longitud RDP: {km} km"},
         {"details_notes", "Notas: {numero}"},
         {"details_far", "Waypoints a más de {metri} m del track:"},
         {"details_far_item", "- {nome}: {metri} m"},
         {"details_far_none", "Ningún waypoint a más de {metri} m del track."},
         {"error_title", "Error de conversión"},
         {"err_read", "No se puede leer el archivo {file}: {dettaglio}"},
         {"err_xml", "El archivo {file} no es un XML válido: {dettaglio} (línea {riga}, columna {colonna})."},
         {"err_encoding", "El archivo {file} declara la codificación {codifica}, que no se puede leer."},
         {"err_encoding_char",
          "El archivo {file} contiene un carácter en la codificación {codifica} que no se puede leer (bytes {byte})."},
         {"err_coord_missing", "Archivo {file}, línea {riga}: el elemento {elemento} no tiene el atributo {attributo}."},
         {"err_coord_invalid",
          "Archivo {file}, línea {riga}: el atributo {attributo} del elemento {elemento} no es un número: "
          "\"{valore}\"."},
         {"err_folder", "No se puede leer el contenido de la carpeta {file}: {dettaglio}"},
         {"err_wpt_read", "No se puede leer el archivo de waypoints {file}: {dettaglio}"},
         {"err_wpt_too_large", "El archivo de waypoints {file} es demasiado grande: más de {limite} MiB."},
         {"err_write", "No se puede escribir el archivo {file}: {dettaglio}"},
         {"err_unexpected", "El archivo {file} no se ha convertido: {dettaglio}"},
         {"cli_err_read", "No se puede leer el archivo: {dettaglio}"},
         {"cli_err_xml", "No es un XML válido: {dettaglio} (línea {riga}, columna {colonna})."},
         {"cli_err_encoding", "Declara la codificación {codifica}, que no se puede leer."},
         {"cli_err_encoding_char",
          "Contiene un carácter en la codificación {codifica} que no se puede leer (bytes {byte})."},
         {"cli_err_coord_missing", "Línea {riga}: el elemento {elemento} no tiene el atributo {attributo}."},
         {"cli_err_coord_invalid",
          "Línea {riga}: el atributo {attributo} del elemento {elemento} no es un número: \"{valore}\"."},
         {"cli_err_unexpected", "No se ha convertido: {dettaglio}"},
         {"warn_far", "El waypoint {nome} está a {metri} m del track (más de {limite} m)."},
         {"warn_empty_cut", "El track RDP está vacío: el primer y el último waypoint están ligados al mismo punto "
                            "del track, el documento RDP tiene las notas pero ningún track."},
         {"warn_exists", "{documento} ya existe: archivo no convertido."},
         {"err_same_documents", "Escribiría los mismos documentos que {altro}, ya convertido en esta ejecución: "
                                "archivo no convertido."},
         {"tally", "{convertiti} convertidos, {fermati} interrumpidos, {falliti} fallidos"},
         {"cli_unknown_option", "Opción no reconocida '{opzione}'; 'gpxnotes-cli --help' muestra las opciones."},
         {"cli_missing_argument", "La opción '{opzione}' requiere un argumento."},
         {"cli_unexpected_argument", "La opción '{opzione}' no admite argumentos."},
         {"cli_bad_distance", "Distancia no válida '{valore}': se espera un número de metros, 0 o más."},
         {"cli_output_dir", "Carpeta de salida no utilizable: {dettaglio}"},
         {"cli_no_files", "Ningún archivo GPX indicado; 'gpxnotes-cli --help' explica el uso."},
         {"cli_usage",
          "Uso: gpxnotes-cli [OPCIÓN]... ARCHIVO.gpx...\n"
          "Convierte cada archivo GPX en dos documentos JSON de notas, escritos junto a él:\n"
          "ORIG<nombre>.json (el track completo) y RDP<nombre>.json (el track cortado entre\n"
          "el primer y el último waypoint y aligerado).\n"
          "\n"
          "  -o, --output-dir=CARPETA   escribe los documentos en CARPETA (debe existir); el\n"
          "                             archivo .wpt se busca siempre junto al archivo GPX\n"
          "  -n, --no-clobber           omite un archivo cuyos documentos ya existen\n"
          "      --preview              escribe también PREVIEW<nombre>.svg, un dibujo de los\n"
          "                             tracks y de dónde se ha ligado cada waypoint\n"
          "      --max-distance=METROS  avisa de un waypoint a más de METROS del track\n"
          "                             (200 si no se indica; 0 quita el aviso)\n"
          "  -q, --quiet                ninguna traza de la conversión en la salida estándar\n"
          "  -h, --help                 muestra esta ayuda y termina\n"
          "      --version              muestra la versión y termina\n"
          "\n"
          "La traza de la conversión (en italiano) va a la salida estándar; avisos y errores\n"
          "van a la salida de error, una línea cada uno. Con más de un archivo, un resumen\n"
          "cierra la ejecución.\n"
          "\n"
          "Estado de salida: 0 todos los archivos convertidos; 1 un archivo interrumpido por\n"
          "falta de waypoints u omitido; 2 un archivo no convertible, o argumentos erróneos.\n"},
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
         {"progress_title", "Converting"},
         {"details_km_orig", "ORIG length: {km} km"},
         {"details_km_rdp", "RDP length: {km} km"},
         {"details_notes", "Notes: {numero}"},
         {"details_far", "Waypoints farther than {metri} m from the track:"},
         {"details_far_item", "- {nome}: {metri} m"},
         {"details_far_none", "No waypoint farther than {metri} m from the track."},
         {"error_title", "Conversion error"},
         {"err_read", "Cannot read the file {file}: {dettaglio}"},
         {"err_xml", "The file {file} is not well-formed XML: {dettaglio} (line {riga}, column {colonna})."},
         {"err_encoding", "The file {file} declares the encoding {codifica}, which cannot be read."},
         {"err_encoding_char",
          "The file {file} holds a character in the encoding {codifica} that cannot be read (bytes {byte})."},
         {"err_coord_missing", "File {file}, line {riga}: the {elemento} element has no {attributo} attribute."},
         {"err_coord_invalid",
          "File {file}, line {riga}: the {attributo} attribute of the {elemento} element is not a number: "
          "\"{valore}\"."},
         {"err_folder", "Cannot list the folder {file}: {dettaglio}"},
         {"err_wpt_read", "Cannot read the waypoint file {file}: {dettaglio}"},
         {"err_wpt_too_large", "The waypoint file {file} is too large: more than {limite} MiB."},
         {"err_write", "Cannot write the file {file}: {dettaglio}"},
         {"err_unexpected", "The file {file} could not be converted: {dettaglio}"},
         {"cli_err_read", "Cannot read the file: {dettaglio}"},
         {"cli_err_xml", "Not well-formed XML: {dettaglio} (line {riga}, column {colonna})."},
         {"cli_err_encoding", "Declares the encoding {codifica}, which cannot be read."},
         {"cli_err_encoding_char",
          "Holds a character in the encoding {codifica} that cannot be read (bytes {byte})."},
         {"cli_err_coord_missing", "Line {riga}: the {elemento} element has no {attributo} attribute."},
         {"cli_err_coord_invalid",
          "Line {riga}: the {attributo} attribute of the {elemento} element is not a number: \"{valore}\"."},
         {"cli_err_unexpected", "Could not be converted: {dettaglio}"},
         {"warn_far", "Waypoint {nome} is {metri} m from the track (more than {limite} m)."},
         {"warn_empty_cut", "The RDP track is empty: the first and the last waypoint are tied to the same track "
                            "point, so the RDP document holds notes but no track."},
         {"warn_exists", "{documento} exists already: not converted."},
         {"err_same_documents",
          "Would write the same documents as {altro}, converted earlier in this run: not converted."},
         {"tally", "{convertiti} converted, {fermati} stopped, {falliti} failed"},
         {"cli_unknown_option", "Unrecognized option '{opzione}'; 'gpxnotes-cli --help' lists the options."},
         {"cli_missing_argument", "The option '{opzione}' requires an argument."},
         {"cli_unexpected_argument", "The option '{opzione}' does not take an argument."},
         {"cli_bad_distance", "Invalid distance '{valore}': a number of metres, 0 or more, is expected."},
         {"cli_output_dir", "Cannot use the output folder: {dettaglio}"},
         {"cli_no_files", "No GPX file given; 'gpxnotes-cli --help' explains the usage."},
         {"cli_usage",
          "Usage: gpxnotes-cli [OPTION]... FILE.gpx...\n"
          "Converts each GPX file into two JSON note documents written next to it:\n"
          "ORIG<name>.json (the full track) and RDP<name>.json (the track cut between the\n"
          "first and the last waypoint and thinned).\n"
          "\n"
          "  -o, --output-dir=DIR       write the documents into DIR (it must exist); the\n"
          "                             .wpt file is still looked for beside the GPX file\n"
          "  -n, --no-clobber           skip a file whose documents exist already\n"
          "      --preview              also write PREVIEW<name>.svg, a drawing of the\n"
          "                             tracks and of where each waypoint was tied\n"
          "      --max-distance=METRES  warn about a waypoint more than METRES from the\n"
          "                             track (200 unless given; 0 turns the warning off)\n"
          "  -q, --quiet                no conversion trace on standard output\n"
          "  -h, --help                 show this help and exit\n"
          "      --version              show the version and exit\n"
          "\n"
          "The conversion trace (in Italian) goes to standard output; warnings and errors\n"
          "go to standard error, one line each. With more than one file, a tally ends the\n"
          "run.\n"
          "\n"
          "Exit status: 0 every file converted; 1 a file was stopped for lack of waypoints\n"
          "or skipped; 2 a file could not be converted, or the arguments are wrong.\n"},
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

std::string su_una_riga(std::string_view testo) {
    std::string riga;
    std::size_t inizio = 0;
    while (inizio <= testo.size()) {
        std::size_t fine = inizio;
        while (fine < testo.size() && static_cast<unsigned char>(testo[fine]) >= 0x20 && testo[fine] != 0x7F) ++fine;
        const std::string_view pezzo = taglia_spazi(testo.substr(inizio, fine - inizio));
        if (!pezzo.empty()) {
            if (!riga.empty()) riga += ' ';
            riga += pezzo;
        }
        inizio = fine + 1;
    }
    return riga;
}

std::string testo_riprova() {
    if (LANG == "it") return "Vuoi selezionare un altro file?";
    if (LANG == "es") return "¿Quieres seleccionar otro archivo?";
    return "Do you want to select another file?";
}

}  // namespace gpxnotes
