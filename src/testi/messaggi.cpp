/*
 * Holds the program's texts in Italian, Spanish and English and turns a key, a language and some
 * field values into a finished sentence. Each language has a table that is sorted and checked for
 * repeated keys at build time, and TXT gathers them by language code. The lookups go through
 * cerca_testo, with cerca_plurale on top for texts that depend on a count, and riempi_segnaposti
 * then puts values in place of the {name} marks. A missing text is not an error: the key itself
 * comes out instead. The shared state is LANG, which t() alone reads here; the other functions
 * take the language as an argument.
 */
#include "testi/messaggi.h"

#include <expat.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>

#include "base/testo.h"
#include "output/anteprima.h"
#include "output/roadbook.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace gpxnotes {

// The language t() uses, as a code that TXT knows ("it", "es" or "en"). It is read at each call,
// so a change shows in texts asked for afterwards and not in strings already made. With a code
// that has no table, t() gives back keys instead of texts. Nothing here sets it from
// rileva_lingua, which just returns a code.
std::string LANG = "en";

namespace {

// The entries of a table sorted by key, as the program is built; a key given twice does
// not build.
template <typename V, std::size_t N>
consteval std::array<std::pair<std::string_view, V>, N> in_ordine(const std::pair<std::string_view, V> (&voci)[N]) {
    // The pairs start out value-initialised (empty views), so the array may be declared without an
    // initialiser even while the compiler evaluates the function.
    std::array<std::pair<std::string_view, V>, N> ordinate;
    // The entries come in as a reference to a const array, which cannot be sorted in place, so the
    // work is done on a copy.
    std::ranges::copy(voci, ordinate.begin());
    // A pointer to the key member, used as the projection below: entries are ordered and compared
    // by key alone, so V needs neither an ordering nor an equality.
    const auto chiave = &std::pair<std::string_view, V>::first;
    // The order is that of string_view, character by character: "done_many.one" comes before
    // "done_many_far.one" because '.' sorts before '_'. The tables can therefore be written in any
    // order that reads well.
    std::ranges::sort(ordinate, {}, chiave);
    // After the sort equal keys stand side by side, so comparing neighbours finds every repeat. A
    // throw reached during constant evaluation is a compile error, which is how a repeated key
    // stops the build; nothing is ever thrown while the program runs.
    if (std::ranges::adjacent_find(ordinate, {}, chiave) != ordinate.end()) throw "a key given twice";
    // The array is returned by value, but the views in it point at string literals, which live as
    // long as the program, so the result can be kept in a constexpr variable.
    return ordinate;
}

// Keys from select_gpx to retry_msg are the dialog texts (retry_msg asks the question after
// a file that was not converted; wpt_invalid_form, what both front ends add to
// wpt_invalid_msg, the line form of a companion file {documento}; own_export_title titles
// the warning warn_own_export about an OpenRally export of the program's own; cancelled_
// the box after a cancel, with the count {numero} of the files given after it); progress_title
// titles the progress window, progress_cancel is its button and progress_cancelling its text
// once pressed, and the details_ keys make the completion question's details, with
// placeholders {km}, {numero}, {nome}, {metri} (a limit) and {distanza} (details_file_ say
// what became of the file {file} when several were given); done_far is the completion text's line about far waypoints ({numero}
// of {totale} farther than {metri}); done_many, done_many_far and done_ask make the
// completion text when it sums up many files ({numero} of them, {numero} with far waypoints)
// and lists their documents apart; show_picture to export_error_title the completion
// question's picture, roadbook and exports (a button's "&" marks its access key), the preview_
// keys the words of the picture (parole_anteprima) and the roadbook_ keys those of the
// roadbook's pages (parole_roadbook, {k} and {n} a page's place and the count). The err_ keys describe a file that
// could not be converted (the err_openrally_ ones an OpenRally GPX that could not be
// written), with placeholders {file}, {riga}, {colonna}, {elemento}, {attributo}, {valore},
// {limite}, {codifica}, {byte}, {lat}, {lon} and {dettaglio} filled in by the caller; a text
// without {file} is about the file being converted, whose name testo_errore puts before it.
// The xml_ keys are the XML parser's errors, named after its codes (ERRORI_XML), which
// err_xml shows as {dettaglio}. From warn_far on come the batch converter's texts: its
// warnings, among them what a run found about a converted file (the warn_ and note_ keys of
// its rilievi, for either front end), its tally (the counts each in the plural form their
// number takes, see testo_contato; tally_with_exports when exports of the program's own were
// passed over) and its usage; then the desktop program's command line
// (gui_).
constexpr auto TESTI_IT = in_ordine<std::string_view>({
    {"select_gpx", "Seleziona file GPX"},
    {"file_gpx", "File GPX"},
    {"no_file", "Nessun file selezionato."},
    {"wpt_not_found_title", "Waypoint non trovati"},
    {"wpt_not_found_msg", "Conversione interrotta.\n\nNon è stato trovato alcun file .wpt nella stessa "
                          "cartella del file traccia."},
    {"wpt_invalid_title", "Waypoint non validi"},
    {"wpt_invalid_msg", "Conversione interrotta.\n\nIl file .wpt trovato non contiene waypoint validi."},
    {"wpt_invalid_form",
     "In {documento} una riga di waypoint è W NOME CAMPO LATITUDINE LONGITUDINE: una W maiuscola, poi campi "
     "separati da spazi, le coordinate in gradi decimali con N, S, E, W od O facoltativi (W  WPT12 A 46.1N 7.5W); "
     "ogni altra riga è saltata."},
    {"own_export_title", "Esportazione di gpxnotes"},
    {"cancelled_title", "Conversione annullata"},
    {"cancelled_msg", "Conversione annullata: per questo file non è stato scritto nulla."},
    {"cancelled_rest.one", "{numero} file indicato dopo di esso non è stato convertito."},
    {"cancelled_rest.other", "{numero} file indicati dopo di esso non sono stati convertiti."},
    {"details_file_converted", "{file}: convertito"},
    {"details_file_stopped", "{file}: interrotto"},
    {"details_file_skipped", "{file}: saltato"},
    {"details_file_failed", "{file}: non riuscito"},
    {"details_file_cancelled", "{file}: annullato"},
    {"details_file_not_reached", "{file}: non convertito, dopo l'annullamento"},
    {"done_title", "Conversione completata"},
    {"done_msg", "File creato correttamente:\n\n{file}\n\nVuoi convertire un altro file?"},
    {"retry_msg", "Vuoi selezionare un altro file?"},
    {"progress_title", "Conversione in corso"},
    {"progress_cancel", "Annulla"},
    {"progress_cancelling", "Annullamento in corso…"},
    {"details_km_orig", "Lunghezza ORIG: {km} km"},
    {"details_km_rdp", "Lunghezza RDP: {km} km"},
    {"details_notes", "Note: {numero}"},
    {"details_far", "Waypoint a più di {metri} m dalla traccia:"},
    {"details_far_item", "- {nome}: {distanza}"},
    {"details_far_none", "Nessun waypoint a più di {metri} m dalla traccia."},
    {"waypoint_unnamed", "[nota {numero}]"},
    {"done_far.one", "{numero} waypoint su {totale} è a più di {metri} m dalla traccia."},
    {"done_far.other", "{numero} waypoint su {totale} sono a più di {metri} m dalla traccia."},
    {"done_many.one", "{numero} file convertito correttamente; i suoi documenti sono elencati qui sotto."},
    {"done_many.other", "{numero} file convertiti correttamente; i loro documenti sono elencati qui sotto."},
    {"done_many_far.one", "{numero} di essi ha waypoint a più di {metri} m dalla traccia."},
    {"done_many_far.other", "{numero} di essi hanno waypoint a più di {metri} m dalla traccia."},
    {"done_ask", "Vuoi convertire un altro file?"},
    {"show_picture", "Mostra &immagine..."},
    {"picture_title", "Immagine delle note"},
    {"export_geojson", "Salva &GeoJSON"},
    {"export_openrally", "Salva GPX &OpenRally"},
    {"show_roadbook", "Mostra &roadbook..."},
    {"roadbook_title", "Roadbook"},
    {"export_roadbook", "Salva road&book (PDF)"},
    {"export_saved", "File salvati:"},
    {"export_error_title", "Esportazione non riuscita"},
    {"preview_full_track", "traccia completa"},
    {"preview_reduced_track", "traccia ridotta"},
    {"preview_note_point", "punto della nota"},
    {"preview_waypoint", "waypoint"},
    {"preview_tie", "legame"},
    {"preview_far_tie", "legame lontano"},
    {"preview_start", "inizio"},
    {"preview_end", "fine"},
    {"preview_from_track", "dalla traccia"},
    {"preview_more_notes", "altre note qui"},
    {"preview_north", "N"},
    {"roadbook_distance", "Distanza"},
    {"roadbook_notes", "Note"},
    {"roadbook_date", "Data"},
    {"roadbook_page", "Pagina {k} di {n}"},
    {"roadbook_cap", "CAP"},
    {"error_title", "Errore di conversione"},
    {"err_read", "Impossibile leggere il file: {dettaglio}"},
    {"err_xml", "Non è un XML valido: {dettaglio} (riga {riga}, colonna {colonna})."},
    {"err_depth", "Riga {riga}, colonna {colonna}: gli elementi sono annidati oltre {limite} livelli."},
    {"err_encoding", "Dichiara la codifica {codifica}, che non si può leggere."},
    {"err_encoding_char", "Contiene un carattere nella codifica {codifica} che non si può leggere (byte {byte})."},
    {"err_encoding_detected", "È scritto in {codifica} (lo mostrano i primi byte), che non si può leggere."},
    {"err_encoding_bom", "Inizia con il segno di ordine dei byte di {bom} ma dichiara la codifica {codifica}."},
    {"err_coord_missing", "Riga {riga}: l'elemento {elemento} non ha l'attributo {attributo}."},
    {"err_coord_invalid",
     "Riga {riga}: l'attributo {attributo} dell'elemento {elemento} non è un numero: \"{valore}\"."},
    {"err_folder", "Impossibile leggere il contenuto della cartella {file}: {dettaglio}"},
    {"err_wpt_read", "Impossibile leggere il file waypoint {file}: {dettaglio}"},
    {"err_wpt_too_large", "Il file waypoint {file} è troppo grande: più di {limite} MiB."},
    {"err_write", "Impossibile scrivere il file {file}: {dettaglio}"},
    {"err_torn",
     "Impossibile scrivere il file {file}: {dettaglio}; e non si è potuto rimettere al suo posto il vecchio "
     "{documento} ({motivo}): i documenti non sono più una coppia, {documento} è nuovo e gli altri sono "
     "quelli di prima. Il vecchio {documento} è conservato in {copia}."},
    {"err_unexpected", "Non è stato convertito: {dettaglio}"},
    {"err_lock_wait",
     "Impossibile scrivere il file {file}: la cartella {cartella} è occupata da un'altra conversione da più di "
     "{secondi} s."},
    {"wait_lock", "In attesa di un'altra conversione nella cartella {cartella}…"},
    {"warn_recovery_folder",
     "Il nome del registro di ripristino {file} è quello di una cartella: lasciata com'è; i file vengono messi al "
     "loro posto senza registro."},
    {"warn_recovery_not_regular", "Il registro di ripristino {file} non è un file regolare: non usato."},
    {"warn_recovery_not_owned",
     "Il registro di ripristino {file} appartiene a un altro utente: lasciato com'è; i file vengono messi al loro "
     "posto senza registro."},
    {"warn_recovery_writable",
     "Il registro di ripristino {file} può essere modificato da altri utenti: non usato."},
    {"warn_recovery_unreadable", "Il registro di ripristino {file} non si può leggere ({dettaglio}): non usato."},
    {"warn_recovery_unknown",
     "Il registro di ripristino {file} non è uno di quelli che il programma scrive, o nomina file che il programma "
     "non scrive: non usato."},
    {"warn_recovery_temporary",
     "Il file temporaneo {file} nominato dal registro di ripristino non è un file regolare di questo utente: "
     "lasciato com'è."},
    {"err_openrally_point",
     "GPX OpenRally non scritto: il punto a latitudine {lat}, longitudine {lon} è fuori dai limiti del GPX "
     "(latitudine da -90 a 90, longitudine da -180 a meno di 180); i documenti sono stati scritti."},
    {"err_openrally_distance",
     "GPX OpenRally non scritto: la distanza {valore} km non è un numero finito; i documenti sono stati scritti."},
    {"err_drawing",
     "{uscita} non scritto: non si può caricare il modulo di disegno ({dettaglio}); i documenti sono stati scritti."},
    {"xml_no_memory", "memoria esaurita"},
    {"xml_syntax", "errore di sintassi"},
    {"xml_no_elements", "nessun elemento trovato"},
    {"xml_invalid_token", "un carattere o una marcatura fuori posto"},
    {"xml_unclosed_token", "marcatura non chiusa"},
    {"xml_partial_char", "carattere incompleto"},
    {"xml_tag_mismatch", "tag di chiusura che non corrisponde all'elemento aperto"},
    {"xml_duplicate_attribute", "attributo ripetuto"},
    {"xml_junk_after_doc_element", "contenuto dopo l'elemento radice"},
    {"xml_param_entity_ref", "riferimento a un'entità parametro non ammesso qui"},
    {"xml_undefined_entity", "entità non definita"},
    {"xml_recursive_entity_ref", "entità che rimanda a se stessa"},
    {"xml_async_entity", "entità asincrona"},
    {"xml_bad_char_ref", "riferimento a un numero di carattere non valido"},
    {"xml_binary_entity_ref", "riferimento a un'entità binaria"},
    {"xml_attribute_external_entity_ref", "riferimento a un'entità esterna in un attributo"},
    {"xml_misplaced_xml_pi", "dichiarazione XML o di testo non all'inizio della sua entità"},
    {"xml_unknown_encoding", "codifica sconosciuta"},
    {"xml_incorrect_encoding", "la codifica indicata nella dichiarazione XML non corrisponde al contenuto"},
    {"xml_unclosed_cdata_section", "sezione CDATA non chiusa"},
    {"xml_external_entity_handling", "errore nella lettura di un'entità esterna"},
    {"xml_not_standalone", "il documento non è autonomo (standalone)"},
    {"xml_unexpected_state", "il lettore XML è in uno stato inatteso"},
    {"xml_entity_declared_in_pe", "entità dichiarata in un'entità parametro"},
    {"xml_feature_requires_xml_dtd", "la funzione richiesta ha bisogno del supporto DTD nel lettore XML"},
    {"xml_cant_change_feature_once_parsing", "un'impostazione non si può cambiare a lettura iniziata"},
    {"xml_unbound_prefix", "prefisso di namespace non dichiarato"},
    {"xml_undeclaring_prefix", "la dichiarazione di un prefisso di namespace non si può annullare"},
    {"xml_incomplete_pe", "marcatura incompleta in un'entità parametro"},
    {"xml_xml_decl", "dichiarazione XML mal formata"},
    {"xml_text_decl", "dichiarazione di testo mal formata"},
    {"xml_publicid", "carattere non ammesso in un identificatore pubblico"},
    {"xml_suspended", "lettura sospesa"},
    {"xml_not_suspended", "lettura non sospesa"},
    {"xml_aborted", "lettura interrotta"},
    {"xml_finished", "lettura già terminata"},
    {"xml_suspend_pe", "la lettura non si può sospendere in un'entità parametro esterna"},
    {"xml_reserved_prefix_xml", "il prefisso riservato xml non si può annullare né legare a un altro namespace"},
    {"xml_reserved_prefix_xmlns", "il prefisso riservato xmlns non si può dichiarare né annullare"},
    {"xml_reserved_namespace_uri", "un prefisso non si può legare a un nome di namespace riservato"},
    {"xml_invalid_argument", "argomento non valido"},
    {"xml_no_buffer", "il lettore XML non ha ricevuto un buffer"},
    {"xml_amplification_limit_breach", "entità che crescono oltre il limite ammesso"},
    {"warn_far", "Il waypoint {nome} è a {distanza} dalla traccia (più di {limite} m)."},
    {"warn_empty_cut", "La traccia RDP è vuota: il primo e l'ultimo waypoint sono legati allo stesso punto "
                       "della traccia, il documento RDP ha le note ma nessuna traccia."},
    {"warn_far_summary.one",
     "{numero} waypoint su {totale} è a più di {limite} m dalla traccia ({nome}, a {distanza})."},
    {"warn_far_summary.other",
     "{numero} waypoint su {totale} sono a più di {limite} m dalla traccia (il più lontano: {nome}, a "
     "{distanza})."},
    {"warn_far_of.one", "{numero}"},
    {"warn_far_of.other", "{numero}"},
    {"warn_root", "L'elemento radice è {elemento}, non gpx: il file potrebbe non essere un file GPX."},
    {"warn_no_track", "Il file non ha punti traccia: i documenti hanno le note ma nessuna traccia."},
    {"warn_points_out_of_range.one",
     "{numero} punto della traccia è oltre ±90° di latitudine o ±180° di longitudine: lat {lat}, lon {lon}."},
    {"warn_points_out_of_range.other",
     "{numero} punti della traccia sono oltre ±90° di latitudine o ±180° di longitudine; il primo: lat {lat}, "
     "lon {lon}."},
    {"warn_waypoints_out_of_range.one",
     "{numero} waypoint è oltre ±90° di latitudine o ±180° di longitudine: {nome}, lat {lat}, lon {lon}."},
    {"warn_waypoints_out_of_range.other",
     "{numero} waypoint sono oltre ±90° di latitudine o ±180° di longitudine; il primo: {nome}, lat {lat}, "
     "lon {lon}."},
    {"warn_waypoints_out_of_range_unnamed.one",
     "{numero} waypoint senza nome è oltre ±90° di latitudine o ±180° di longitudine: lat {lat}, lon {lon}."},
    {"warn_waypoints_out_of_range_unnamed.other",
     "{numero} waypoint sono oltre ±90° di latitudine o ±180° di longitudine; il primo, senza nome: lat {lat}, "
     "lon {lon}."},
    {"warn_nan.one", "I documenti contengono {numero} valore che non è un numero (NaN)."},
    {"warn_nan.other", "I documenti contengono {numero} valori che non sono numeri (NaN)."},
    {"note_wpt_only", "I waypoint vengono da {file_wpt}, l'unico file .wpt nella cartella, che però non ha il "
                      "nome del file GPX."},
    {"note_wpt_first", "I waypoint vengono da {file_wpt}, il primo nell'ordine dell'elenco tra {candidati} file "
                       ".wpt nella cartella, nessuno con il nome del file GPX."},
    {"warn_strict", "Non convertito: con --strict ogni avviso ferma la conversione."},
    {"warn_exists", "{documento} esiste già: file non convertito."},
    {"warn_own_export",
     "È un file GPX OpenRally scritto da gpxnotes, non una traccia da convertire: saltato; si converte il file GPX "
     "da cui è stato fatto."},
    {"exists_title", "Documenti già presenti"},
    {"err_same_documents",
     "Scriverebbe gli stessi documenti di {altro}, già convertito in questa esecuzione: file non convertito."},
    {"tally", "{convertiti}, {fermati}, {falliti}"},
    {"tally_with_exports", "{convertiti}, {fermati}, {falliti}, {esportazioni}"},
    {"tally_exports.one", "{numero} esportazione di gpxnotes saltata"},
    {"tally_exports.other", "{numero} esportazioni di gpxnotes saltate"},
    {"tally_converted.one", "{numero} convertito"},
    {"tally_converted.other", "{numero} convertiti"},
    {"tally_stopped.one", "{numero} interrotto"},
    {"tally_stopped.other", "{numero} interrotti"},
    {"tally_failed.one", "{numero} non riuscito"},
    {"tally_failed.other", "{numero} non riusciti"},
    {"cli_unknown_option", "Opzione non riconosciuta '{opzione}'; 'gpxnotes-cli --help' elenca le opzioni."},
    {"cli_missing_argument", "L'opzione '{opzione}' richiede un argomento."},
    {"cli_unexpected_argument", "L'opzione '{opzione}' non accetta argomenti."},
    {"cli_bad_distance", "Distanza non valida '{valore}': serve un numero di metri, 0 o più."},
    {"cli_bad_jobs", "Numero di file insieme non valido '{valore}': serve un intero, 1 o più."},
    {"cli_bad_wait", "Attesa non valida '{valore}': serve un numero di secondi, 0 o più."},
    {"cli_bad_paper", "Carta non valida '{valore}': serve a5, a4 o roll."},
    {"cli_output_dir", "Cartella di uscita non utilizzabile: {dettaglio}"},
    {"cli_empty_output_dir", "L'opzione '{opzione}' vuole una cartella, non un valore vuoto."},
    {"cli_stdout", "Impossibile scrivere sullo standard output: {dettaglio}"},
    {"cli_stderr", "Impossibile scrivere sullo standard error: {dettaglio}"},
    {"cli_no_files", "Nessun file GPX indicato; 'gpxnotes-cli --help' spiega l'uso."},
    {"cli_usage",
     "Uso: gpxnotes-cli [OPZIONE]... FILE.gpx...\n"
     "Converte ogni file GPX in due documenti JSON di note, scritti accanto al file:\n"
     "ORIG<nome>.json (la traccia completa) e RDP<nome>.json (la traccia tagliata tra\n"
     "il primo e l'ultimo waypoint e sfoltita).\n"
     "\n"
     "  -o, --output-dir=CARTELLA  scrive i documenti in CARTELLA (deve esistere); il\n"
     "                             file .wpt si cerca sempre accanto al file GPX\n"
     "  -n, --no-clobber           salta un file i cui documenti esistono già\n"
     "      --preview              scrive anche PREVIEW<nome>.svg, un disegno delle\n"
     "                             tracce e di dove è legato ogni waypoint\n"
     "      --max-distance=METRI   avvisa di un waypoint a più di METRI dalla traccia\n"
     "                             (200 se non indicato; 0 toglie l'avviso)\n"
     "  -v, --verbose              elenca anche ogni waypoint lontano, uno per riga\n"
     "      --strict               non converte un file con un avviso: waypoint\n"
     "                             lontani dalla traccia, traccia RDP vuota, nessuna\n"
     "                             traccia, coordinate fuori campo, non un file GPX\n"
     "      --geojson              scrive anche ORIG<nome>.geojson e\n"
     "                             RDP<nome>.geojson, i due documenti in GeoJSON per i\n"
     "                             programmi GIS\n"
     "      --openrally            scrive anche OPENRALLY<nome>.gpx, il documento RDP\n"
     "                             in GPX OpenRally per i programmi di roadbook\n"
     "      --roadbook             scrive anche ROADBOOK<nome>.pdf, le note del\n"
     "                             documento RDP in pagine da stampare\n"
     "      --roadbook-paper=CARTA\n"
     "                             la carta del roadbook: a5 (se non indicata), a4 o\n"
     "                             roll (pagine larghe 150 mm); implica --roadbook\n"
     "  -j, --jobs=N               converte fino a N file insieme (se non indicato,\n"
     "                             quanti sono i core; al più quelli); tracce e\n"
     "                             messaggi escono sempre nell'ordine dei file\n"
     "      --wait-lock=SECONDI    rinuncia a un file dopo SECONDI di attesa di\n"
     "                             un'altra conversione che scrive nella sua\n"
     "                             cartella (se non indicato, attende quanto serve)\n"
     "  -q, --quiet                nessuna traccia della conversione sull'uscita\n"
     "                             standard\n"
     "  -h, --help                 mostra questo aiuto ed esce\n"
     "      --version              mostra la versione ed esce\n"
     "\n"
     "La traccia della conversione (in italiano) va sull'uscita standard; avvisi ed\n"
     "errori vanno sullo standard error, una riga ciascuno. Con più file, un riepilogo\n"
     "chiude l'esecuzione; se lo standard error è un terminale, una riga [k/N] nome\n"
     "mostra il file in corso (non con -q).\n"
     "\n"
     "Stato di uscita: 0 ogni file convertito; 1 un file interrotto per mancanza di\n"
     "waypoint o, con --strict, per un avviso, o saltato; 2 un file non convertibile,\n"
     "o argomenti sbagliati.\n"},
    {"gui_no_display",
     "il programma con le finestre ha bisogno di uno schermo (né DISPLAY né WAYLAND_DISPLAY è impostata); per "
     "convertire file senza, usa il convertitore a riga di comando: gpxnotes-cli FILE.gpx ..."},
    {"gui_unknown_option", "Opzione non riconosciuta '{opzione}': gpxnotes accetta file GPX, --help e --version."},
    {"gui_usage",
     "Uso: gpxnotes [FILE.gpx]...\n"
     "Converte ogni file GPX indicato in due documenti JSON di note, scritti accanto\n"
     "al file, con le finestre del programma, poi chiede se convertire un altro file.\n"
     "Senza file apre subito la finestra di scelta di un file GPX.\n"
     "\n"
     "  -h, --help     mostra questo aiuto ed esce\n"
     "      --version  mostra la versione ed esce\n"
     "\n"
     "Il programma ha bisogno di uno schermo; gpxnotes-cli converte i file senza\n"
     "finestre ('gpxnotes-cli --help').\n"},
});

// The Spanish texts, under the keys that the Italian table uses. A key left out here is not looked
// for in another language: testo_in would show the key itself. The placeholders keep their Italian
// names, because callers fill them by name whatever the language. In warn_far_summary the noun is
// left out and warn_far_of carries it ("{numero} waypoints"), the reverse of the Italian pair, so
// these two must be changed together.
constexpr auto TESTI_ES = in_ordine<std::string_view>({
    {"select_gpx", "Selecciona archivo GPX"},
    {"file_gpx", "Archivo GPX"},
    {"no_file", "Ningún archivo seleccionado."},
    {"wpt_not_found_title", "Waypoints no encontrados"},
    {"wpt_not_found_msg", "Conversión interrumpida.\n\nNo se ha encontrado ningún archivo .wpt en la misma "
                          "carpeta del archivo de track."},
    {"wpt_invalid_title", "Waypoints no válidos"},
    {"wpt_invalid_msg",
     "Conversión interrumpida.\n\nEl archivo .wpt encontrado no contiene waypoints válidos."},
    {"wpt_invalid_form",
     "En {documento} una línea de waypoint es W NOMBRE CAMPO LATITUD LONGITUD: una W mayúscula, luego campos "
     "separados por espacios, las coordenadas en grados decimales con N, S, E, W u O opcionales "
     "(W  WPT12 A 46.1N 7.5W); cualquier otra línea se omite."},
    {"own_export_title", "Exportación de gpxnotes"},
    {"cancelled_title", "Conversión cancelada"},
    {"cancelled_msg", "Conversión cancelada: no se ha escrito nada para este archivo."},
    {"cancelled_rest.one", "{numero} archivo indicado después de él no se ha convertido."},
    {"cancelled_rest.other", "{numero} archivos indicados después de él no se han convertido."},
    {"details_file_converted", "{file}: convertido"},
    {"details_file_stopped", "{file}: interrumpido"},
    {"details_file_skipped", "{file}: omitido"},
    {"details_file_failed", "{file}: fallido"},
    {"details_file_cancelled", "{file}: cancelado"},
    {"details_file_not_reached", "{file}: no convertido, tras la cancelación"},
    {"done_title", "Conversión completada"},
    {"done_msg", "Archivo creado correctamente:\n\n{file}\n\n¿Quieres convertir otro archivo?"},
    {"retry_msg", "¿Quieres seleccionar otro archivo?"},
    {"progress_title", "Conversión en curso"},
    {"progress_cancel", "Cancelar"},
    {"progress_cancelling", "Cancelando…"},
    {"details_km_orig", "Longitud ORIG: {km} km"},
    {"details_km_rdp", "Longitud RDP: {km} km"},
    {"details_notes", "Notas: {numero}"},
    {"details_far", "Waypoints a más de {metri} m del track:"},
    {"details_far_item", "- {nome}: {distanza}"},
    {"details_far_none", "Ningún waypoint a más de {metri} m del track."},
    {"waypoint_unnamed", "[nota {numero}]"},
    {"done_far.one", "{numero} waypoint de {totale} está a más de {metri} m del track."},
    {"done_far.other", "{numero} waypoints de {totale} están a más de {metri} m del track."},
    {"done_many.one", "{numero} archivo convertido correctamente; sus documentos se enumeran abajo."},
    {"done_many.other", "{numero} archivos convertidos correctamente; sus documentos se enumeran abajo."},
    {"done_many_far.one", "{numero} de ellos tiene waypoints a más de {metri} m del track."},
    {"done_many_far.other", "{numero} de ellos tienen waypoints a más de {metri} m del track."},
    {"done_ask", "¿Quieres convertir otro archivo?"},
    {"show_picture", "Mostrar la &imagen..."},
    {"picture_title", "Imagen de las notas"},
    {"export_geojson", "Guardar &GeoJSON"},
    {"export_openrally", "Guardar GPX &OpenRally"},
    {"show_roadbook", "Mostrar el &roadbook..."},
    {"roadbook_title", "Roadbook"},
    {"export_roadbook", "Guardar road&book (PDF)"},
    {"export_saved", "Archivos guardados:"},
    {"export_error_title", "Exportación fallida"},
    {"preview_full_track", "track completo"},
    {"preview_reduced_track", "track reducido"},
    {"preview_note_point", "punto de la nota"},
    {"preview_waypoint", "waypoint"},
    {"preview_tie", "enlace"},
    {"preview_far_tie", "enlace lejano"},
    {"preview_start", "inicio"},
    {"preview_end", "fin"},
    {"preview_from_track", "del track"},
    {"preview_more_notes", "más notas aquí"},
    {"preview_north", "N"},
    {"roadbook_distance", "Distancia"},
    {"roadbook_notes", "Notas"},
    {"roadbook_date", "Fecha"},
    {"roadbook_page", "Página {k} de {n}"},
    {"roadbook_cap", "CAP"},
    {"error_title", "Error de conversión"},
    {"err_read", "No se puede leer el archivo: {dettaglio}"},
    {"err_xml", "No es un XML válido: {dettaglio} (línea {riga}, columna {colonna})."},
    {"err_depth", "Línea {riga}, columna {colonna}: los elementos están anidados a más de {limite} niveles."},
    {"err_encoding", "Declara la codificación {codifica}, que no se puede leer."},
    {"err_encoding_char",
     "Contiene un carácter en la codificación {codifica} que no se puede leer (bytes {byte})."},
    {"err_encoding_detected",
     "Está escrito en {codifica} (lo muestran sus primeros bytes), que no se puede leer."},
    {"err_encoding_bom",
     "Empieza con la marca de orden de bytes de {bom} pero declara la codificación {codifica}."},
    {"err_coord_missing", "Línea {riga}: el elemento {elemento} no tiene el atributo {attributo}."},
    {"err_coord_invalid",
     "Línea {riga}: el atributo {attributo} del elemento {elemento} no es un número: \"{valore}\"."},
    {"err_folder", "No se puede leer el contenido de la carpeta {file}: {dettaglio}"},
    {"err_wpt_read", "No se puede leer el archivo de waypoints {file}: {dettaglio}"},
    {"err_wpt_too_large", "El archivo de waypoints {file} es demasiado grande: más de {limite} MiB."},
    {"err_write", "No se puede escribir el archivo {file}: {dettaglio}"},
    {"err_torn",
     "No se puede escribir el archivo {file}: {dettaglio}; y no se ha podido volver a poner en su sitio el "
     "antiguo {documento} ({motivo}): los documentos ya no forman pareja, {documento} es nuevo y los demás "
     "son los de antes. El antiguo {documento} se conserva en {copia}."},
    {"err_unexpected", "No se ha convertido: {dettaglio}"},
    {"err_lock_wait",
     "No se puede escribir el archivo {file}: otra conversión ocupa la carpeta {cartella} desde hace más de "
     "{secondi} s."},
    {"wait_lock", "Esperando a otra conversión en la carpeta {cartella}…"},
    {"warn_recovery_folder",
     "El nombre del registro de recuperación {file} es el de una carpeta: se deja como está; los archivos se "
     "colocan sin registro."},
    {"warn_recovery_not_regular", "El registro de recuperación {file} no es un archivo regular: no se usa."},
    {"warn_recovery_not_owned",
     "El registro de recuperación {file} pertenece a otro usuario: se deja como está; los archivos se colocan "
     "sin registro."},
    {"warn_recovery_writable",
     "El registro de recuperación {file} puede ser modificado por otros usuarios: no se usa."},
    {"warn_recovery_unreadable", "El registro de recuperación {file} no se puede leer ({dettaglio}): no se usa."},
    {"warn_recovery_unknown",
     "El registro de recuperación {file} no es de los que escribe el programa, o nombra archivos que el programa "
     "no escribe: no se usa."},
    {"warn_recovery_temporary",
     "El archivo temporal {file} que nombra el registro de recuperación no es un archivo regular de este usuario: "
     "se deja como está."},
    {"err_openrally_point",
     "GPX OpenRally no escrito: el punto de latitud {lat}, longitud {lon} está fuera de los límites de GPX "
     "(latitud de -90 a 90, longitud de -180 a menos de 180); los documentos se han escrito."},
    {"err_openrally_distance",
     "GPX OpenRally no escrito: la distancia {valore} km no es un número finito; los documentos se han escrito."},
    {"err_drawing",
     "{uscita} no escrito: no se puede cargar el módulo de dibujo ({dettaglio}); los documentos se han escrito."},
    {"xml_no_memory", "memoria agotada"},
    {"xml_syntax", "error de sintaxis"},
    {"xml_no_elements", "no se ha encontrado ningún elemento"},
    {"xml_invalid_token", "un carácter o una marca fuera de lugar"},
    {"xml_unclosed_token", "marca sin cerrar"},
    {"xml_partial_char", "carácter incompleto"},
    {"xml_tag_mismatch", "etiqueta de cierre que no corresponde al elemento abierto"},
    {"xml_duplicate_attribute", "atributo repetido"},
    {"xml_junk_after_doc_element", "contenido después del elemento raíz"},
    {"xml_param_entity_ref", "referencia a una entidad de parámetro no admitida aquí"},
    {"xml_undefined_entity", "entidad no definida"},
    {"xml_recursive_entity_ref", "entidad que remite a sí misma"},
    {"xml_async_entity", "entidad asíncrona"},
    {"xml_bad_char_ref", "referencia a un número de carácter no válido"},
    {"xml_binary_entity_ref", "referencia a una entidad binaria"},
    {"xml_attribute_external_entity_ref", "referencia a una entidad externa en un atributo"},
    {"xml_misplaced_xml_pi", "declaración XML o de texto que no está al principio de su entidad"},
    {"xml_unknown_encoding", "codificación desconocida"},
    {"xml_incorrect_encoding", "la codificación indicada en la declaración XML no corresponde al contenido"},
    {"xml_unclosed_cdata_section", "sección CDATA sin cerrar"},
    {"xml_external_entity_handling", "error al leer una entidad externa"},
    {"xml_not_standalone", "el documento no es autónomo (standalone)"},
    {"xml_unexpected_state", "el lector XML está en un estado inesperado"},
    {"xml_entity_declared_in_pe", "entidad declarada en una entidad de parámetro"},
    {"xml_feature_requires_xml_dtd", "la función pedida necesita soporte de DTD en el lector XML"},
    {"xml_cant_change_feature_once_parsing", "un ajuste no se puede cambiar una vez empezada la lectura"},
    {"xml_unbound_prefix", "prefijo de espacio de nombres no declarado"},
    {"xml_undeclaring_prefix", "la declaración de un prefijo de espacio de nombres no se puede anular"},
    {"xml_incomplete_pe", "marca incompleta en una entidad de parámetro"},
    {"xml_xml_decl", "declaración XML mal formada"},
    {"xml_text_decl", "declaración de texto mal formada"},
    {"xml_publicid", "carácter no admitido en un identificador público"},
    {"xml_suspended", "lectura suspendida"},
    {"xml_not_suspended", "lectura no suspendida"},
    {"xml_aborted", "lectura interrumpida"},
    {"xml_finished", "lectura ya terminada"},
    {"xml_suspend_pe", "la lectura no se puede suspender en una entidad de parámetro externa"},
    {"xml_reserved_prefix_xml", "el prefijo reservado xml no se puede anular ni ligar a otro espacio de nombres"},
    {"xml_reserved_prefix_xmlns", "el prefijo reservado xmlns no se puede declarar ni anular"},
    {"xml_reserved_namespace_uri", "un prefijo no se puede ligar a un nombre de espacio de nombres reservado"},
    {"xml_invalid_argument", "argumento no válido"},
    {"xml_no_buffer", "el lector XML no ha recibido un búfer"},
    {"xml_amplification_limit_breach", "entidades que crecen más allá del límite admitido"},
    {"warn_far", "El waypoint {nome} está a {distanza} del track (más de {limite} m)."},
    {"warn_empty_cut", "El track RDP está vacío: el primer y el último waypoint están ligados al mismo punto "
                       "del track, el documento RDP tiene las notas pero ningún track."},
    {"warn_far_summary.one", "{numero} de {totale} está a más de {limite} m del track ({nome}, a {distanza})."},
    {"warn_far_summary.other",
     "{numero} de {totale} están a más de {limite} m del track (el más lejano: {nome}, a {distanza})."},
    {"warn_far_of.one", "{numero} waypoint"},
    {"warn_far_of.other", "{numero} waypoints"},
    {"warn_root", "El elemento raíz es {elemento}, no gpx: puede que el archivo no sea un archivo GPX."},
    {"warn_no_track", "El archivo no tiene puntos de track: los documentos tienen las notas pero ningún track."},
    {"warn_points_out_of_range.one",
     "{numero} punto del track está fuera de ±90° de latitud o ±180° de longitud: lat {lat}, lon {lon}."},
    {"warn_points_out_of_range.other",
     "{numero} puntos del track están fuera de ±90° de latitud o ±180° de longitud; el primero: lat {lat}, "
     "lon {lon}."},
    {"warn_waypoints_out_of_range.one",
     "{numero} waypoint está fuera de ±90° de latitud o ±180° de longitud: {nome}, lat {lat}, lon {lon}."},
    {"warn_waypoints_out_of_range.other",
     "{numero} waypoints están fuera de ±90° de latitud o ±180° de longitud; el primero: {nome}, lat {lat}, "
     "lon {lon}."},
    {"warn_waypoints_out_of_range_unnamed.one",
     "{numero} waypoint sin nombre está fuera de ±90° de latitud o ±180° de longitud: lat {lat}, lon {lon}."},
    {"warn_waypoints_out_of_range_unnamed.other",
     "{numero} waypoints están fuera de ±90° de latitud o ±180° de longitud; el primero, sin nombre: lat {lat}, "
     "lon {lon}."},
    {"warn_nan.one", "Los documentos contienen {numero} valor que no es un número (NaN)."},
    {"warn_nan.other", "Los documentos contienen {numero} valores que no son números (NaN)."},
    {"note_wpt_only", "Los waypoints vienen de {file_wpt}, el único archivo .wpt de la carpeta, aunque no tiene "
                      "el nombre del archivo GPX."},
    {"note_wpt_first", "Los waypoints vienen de {file_wpt}, el primero en el orden del listado entre {candidati} "
                       "archivos .wpt de la carpeta, ninguno con el nombre del archivo GPX."},
    {"warn_strict", "No convertido: con --strict cada aviso detiene la conversión."},
    {"warn_exists", "{documento} ya existe: archivo no convertido."},
    {"warn_own_export",
     "Es un archivo GPX OpenRally escrito por gpxnotes, no un track para convertir: se omite; se convierte el "
     "archivo GPX del que se hizo."},
    {"exists_title", "Documentos ya presentes"},
    {"err_same_documents", "Escribiría los mismos documentos que {altro}, ya convertido en esta ejecución: "
                           "archivo no convertido."},
    {"tally", "{convertiti}, {fermati}, {falliti}"},
    {"tally_with_exports", "{convertiti}, {fermati}, {falliti}, {esportazioni}"},
    {"tally_exports.one", "{numero} exportación de gpxnotes omitida"},
    {"tally_exports.other", "{numero} exportaciones de gpxnotes omitidas"},
    {"tally_converted.one", "{numero} convertido"},
    {"tally_converted.other", "{numero} convertidos"},
    {"tally_stopped.one", "{numero} interrumpido"},
    {"tally_stopped.other", "{numero} interrumpidos"},
    {"tally_failed.one", "{numero} fallido"},
    {"tally_failed.other", "{numero} fallidos"},
    {"cli_unknown_option", "Opción no reconocida '{opzione}'; 'gpxnotes-cli --help' muestra las opciones."},
    {"cli_missing_argument", "La opción '{opzione}' requiere un argumento."},
    {"cli_unexpected_argument", "La opción '{opzione}' no admite argumentos."},
    {"cli_bad_distance", "Distancia no válida '{valore}': se espera un número de metros, 0 o más."},
    {"cli_bad_jobs", "Número de archivos a la vez no válido '{valore}': se espera un entero, 1 o más."},
    {"cli_bad_wait", "Espera no válida '{valore}': se espera un número de segundos, 0 o más."},
    {"cli_bad_paper", "Papel no válido '{valore}': se espera a5, a4 o roll."},
    {"cli_output_dir", "Carpeta de salida no utilizable: {dettaglio}"},
    {"cli_empty_output_dir", "La opción '{opzione}' necesita una carpeta, no un valor vacío."},
    {"cli_stdout", "No se puede escribir en la salida estándar: {dettaglio}"},
    {"cli_stderr", "No se puede escribir en la salida de errores: {dettaglio}"},
    {"cli_no_files", "Ningún archivo GPX indicado; 'gpxnotes-cli --help' explica el uso."},
    {"cli_usage",
     "Uso: gpxnotes-cli [OPCIÓN]... ARCHIVO.gpx...\n"
     "Convierte cada archivo GPX en dos documentos JSON de notas, escritos junto a él:\n"
     "ORIG<nombre>.json (el track completo) y RDP<nombre>.json (el track cortado entre\n"
     "el primer y el último waypoint y aligerado).\n"
     "\n"
     "  -o, --output-dir=CARPETA   escribe los documentos en CARPETA (debe existir);\n"
     "                             el archivo .wpt se busca siempre junto al GPX\n"
     "  -n, --no-clobber           omite un archivo cuyos documentos ya existen\n"
     "      --preview              escribe también PREVIEW<nombre>.svg, un dibujo de\n"
     "                             los tracks y de dónde se ha ligado cada waypoint\n"
     "      --max-distance=METROS  avisa de un waypoint a más de METROS del track\n"
     "                             (200 si no se indica; 0 quita el aviso)\n"
     "  -v, --verbose              lista también cada waypoint lejano, uno por línea\n"
     "      --strict               no convierte un archivo con un aviso: waypoints\n"
     "                             lejos del track, track RDP vacío, ningún track,\n"
     "                             coordenadas fuera de rango, no es un archivo GPX\n"
     "      --geojson              escribe también ORIG<nombre>.geojson y\n"
     "                             RDP<nombre>.geojson, los dos documentos en GeoJSON\n"
     "                             para los programas SIG\n"
     "      --openrally            escribe también OPENRALLY<nombre>.gpx, el documento\n"
     "                             RDP en GPX OpenRally para los programas de roadbook\n"
     "      --roadbook             escribe también ROADBOOK<nombre>.pdf, las notas\n"
     "                             del documento RDP en páginas para imprimir\n"
     "      --roadbook-paper=PAPEL\n"
     "                             el papel del roadbook: a5 (por defecto), a4 o\n"
     "                             roll (páginas de 150 mm de ancho); implica\n"
     "                             --roadbook\n"
     "  -j, --jobs=N               convierte hasta N archivos a la vez (si no se\n"
     "                             indica, tantos como núcleos; no más); trazas y\n"
     "                             mensajes salen siempre en el orden de los archivos\n"
     "      --wait-lock=SEGUNDOS   renuncia a un archivo tras SEGUNDOS esperando a\n"
     "                             otra conversión que escribe en su carpeta (si no\n"
     "                             se indica, espera lo que haga falta)\n"
     "  -q, --quiet                ninguna traza de la conversión en la salida\n"
     "                             estándar\n"
     "  -h, --help                 muestra esta ayuda y termina\n"
     "      --version              muestra la versión y termina\n"
     "\n"
     "La traza de la conversión (en italiano) va a la salida estándar; avisos y\n"
     "errores van a la salida de error, una línea cada uno. Con más de un archivo, un\n"
     "resumen cierra la ejecución; si la salida de error es un terminal, una línea\n"
     "[k/N] nombre muestra el archivo en curso (no con -q).\n"
     "\n"
     "Estado de salida: 0 todos los archivos convertidos; 1 un archivo interrumpido\n"
     "por falta de waypoints o, con --strict, por un aviso, u omitido; 2 un archivo\n"
     "no convertible, o argumentos erróneos.\n"},
    {"gui_no_display",
     "el programa con ventanas necesita una pantalla (no está definida ni DISPLAY ni WAYLAND_DISPLAY); para "
     "convertir archivos sin ella, usa el conversor por lotes: gpxnotes-cli ARCHIVO.gpx ..."},
    {"gui_unknown_option", "Opción no reconocida '{opzione}': gpxnotes admite archivos GPX, --help y --version."},
    {"gui_usage",
     "Uso: gpxnotes [ARCHIVO.gpx]...\n"
     "Convierte cada archivo GPX indicado en dos documentos JSON de notas, escritos\n"
     "junto al archivo, con las ventanas del programa, y luego pregunta si convertir\n"
     "otro archivo. Sin archivos abre enseguida la ventana para elegir un archivo GPX.\n"
     "\n"
     "  -h, --help     muestra esta ayuda y termina\n"
     "      --version  muestra la versión y termina\n"
     "\n"
     "El programa necesita una pantalla; gpxnotes-cli convierte los archivos sin\n"
     "ventanas ('gpxnotes-cli --help').\n"},
});

// The English texts, used for every locale that is neither Italian nor Spanish. Some plural pairs
// read the same, such as tally_converted.one and tally_converted.other, since "1 converted" and "3
// converted" do not differ in English. The "&" of the completion question's buttons falls on a
// different letter in each (P, G, O, R and b), and a new button needs one that is still free.
constexpr auto TESTI_EN = in_ordine<std::string_view>({
    {"select_gpx", "Select GPX file"},
    {"file_gpx", "GPX file"},
    {"no_file", "No file selected."},
    {"wpt_not_found_title", "Waypoints not found"},
    {"wpt_not_found_msg", "Conversion stopped.\n\nNo .wpt file was found in the same folder as the track file."},
    {"wpt_invalid_title", "Invalid waypoints"},
    {"wpt_invalid_msg", "Conversion stopped.\n\nThe .wpt file found does not contain valid waypoints."},
    {"wpt_invalid_form",
     "In {documento} a waypoint line reads W NAME FIELD LATITUDE LONGITUDE: a capital W, then fields split by "
     "white space, the coordinates in decimal degrees with an optional N, S, E, W or O (W  WPT12 A 46.1N 7.5W); "
     "every other line is skipped."},
    {"own_export_title", "An export of gpxnotes"},
    {"cancelled_title", "Conversion cancelled"},
    {"cancelled_msg", "Conversion cancelled: nothing was written for this file."},
    {"cancelled_rest.one", "{numero} file given after it was not converted."},
    {"cancelled_rest.other", "{numero} files given after it were not converted."},
    {"details_file_converted", "{file}: converted"},
    {"details_file_stopped", "{file}: stopped"},
    {"details_file_skipped", "{file}: skipped"},
    {"details_file_failed", "{file}: failed"},
    {"details_file_cancelled", "{file}: cancelled"},
    {"details_file_not_reached", "{file}: not converted, after the cancel"},
    {"done_title", "Conversion completed"},
    {"done_msg", "File created successfully:\n\n{file}\n\nDo you want to convert another file?"},
    {"retry_msg", "Do you want to select another file?"},
    {"progress_title", "Converting"},
    {"progress_cancel", "Cancel"},
    {"progress_cancelling", "Cancelling…"},
    {"details_km_orig", "ORIG length: {km} km"},
    {"details_km_rdp", "RDP length: {km} km"},
    {"details_notes", "Notes: {numero}"},
    {"details_far", "Waypoints farther than {metri} m from the track:"},
    {"details_far_item", "- {nome}: {distanza}"},
    {"details_far_none", "No waypoint farther than {metri} m from the track."},
    {"waypoint_unnamed", "[note {numero}]"},
    {"done_far.one", "{numero} waypoint of {totale} is farther than {metri} m from the track."},
    {"done_far.other", "{numero} waypoints of {totale} are farther than {metri} m from the track."},
    {"done_many.one", "{numero} file converted successfully; its documents are listed below."},
    {"done_many.other", "{numero} files converted successfully; their documents are listed below."},
    {"done_many_far.one", "{numero} of them has waypoints farther than {metri} m from the track."},
    {"done_many_far.other", "{numero} of them have waypoints farther than {metri} m from the track."},
    {"done_ask", "Do you want to convert another file?"},
    {"show_picture", "Show &Picture..."},
    {"picture_title", "Picture of the notes"},
    {"export_geojson", "Save &GeoJSON"},
    {"export_openrally", "Save &OpenRally GPX"},
    {"show_roadbook", "Show &Roadbook..."},
    {"roadbook_title", "Roadbook"},
    {"export_roadbook", "Save Road&book (PDF)"},
    {"export_saved", "Files saved:"},
    {"export_error_title", "Export failed"},
    {"preview_full_track", "full track"},
    {"preview_reduced_track", "reduced track"},
    {"preview_note_point", "note point"},
    {"preview_waypoint", "waypoint"},
    {"preview_tie", "tie"},
    {"preview_far_tie", "far tie"},
    {"preview_start", "start"},
    {"preview_end", "end"},
    {"preview_from_track", "from the track"},
    {"preview_more_notes", "more notes here"},
    {"preview_north", "N"},
    {"roadbook_distance", "Distance"},
    {"roadbook_notes", "Notes"},
    {"roadbook_date", "Date"},
    {"roadbook_page", "Page {k} of {n}"},
    {"roadbook_cap", "CAP"},
    {"error_title", "Conversion error"},
    {"err_read", "Cannot read the file: {dettaglio}"},
    {"err_xml", "Not well-formed XML: {dettaglio} (line {riga}, column {colonna})."},
    {"err_depth", "Line {riga}, column {colonna}: elements are nested more than {limite} levels deep."},
    {"err_encoding", "Declares the encoding {codifica}, which cannot be read."},
    {"err_encoding_char", "Holds a character in the encoding {codifica} that cannot be read (bytes {byte})."},
    {"err_encoding_detected", "Is written in {codifica} (as its first bytes show), which cannot be read."},
    {"err_encoding_bom", "Begins with the byte-order mark of {bom} but declares the encoding {codifica}."},
    {"err_coord_missing", "Line {riga}: the {elemento} element has no {attributo} attribute."},
    {"err_coord_invalid",
     "Line {riga}: the {attributo} attribute of the {elemento} element is not a number: \"{valore}\"."},
    {"err_folder", "Cannot list the folder {file}: {dettaglio}"},
    {"err_wpt_read", "Cannot read the waypoint file {file}: {dettaglio}"},
    {"err_wpt_too_large", "The waypoint file {file} is too large: more than {limite} MiB."},
    {"err_write", "Cannot write the file {file}: {dettaglio}"},
    {"err_torn",
     "Cannot write the file {file}: {dettaglio}; and the old {documento} could not be put back "
     "({motivo}): the documents no longer belong together, {documento} is the new one and the others are "
     "as they were. The old {documento} is kept as {copia}."},
    {"err_unexpected", "Could not be converted: {dettaglio}"},
    {"err_lock_wait",
     "Cannot write the file {file}: another conversion has held the folder {cartella} for more than {secondi} s."},
    {"wait_lock", "Waiting for another conversion in {cartella}…"},
    {"warn_recovery_folder",
     "The recovery record's name {file} is a folder's: left as it is; the files are put in place without a "
     "record."},
    {"warn_recovery_not_regular", "The recovery record {file} is not a regular file: not used."},
    {"warn_recovery_not_owned",
     "The recovery record {file} belongs to another user: left as it is; the files are put in place without a "
     "record."},
    {"warn_recovery_writable", "The recovery record {file} can be changed by other users: not used."},
    {"warn_recovery_unreadable", "The recovery record {file} cannot be read ({dettaglio}): not used."},
    {"warn_recovery_unknown",
     "The recovery record {file} is not one this program writes, or names files it does not write: not used."},
    {"warn_recovery_temporary",
     "The temporary file {file} named by the recovery record is not a regular file of this user: left as it is."},
    {"err_openrally_point",
     "OpenRally GPX not written: the point at latitude {lat}, longitude {lon} lies outside what GPX allows "
     "(latitude -90 to 90, longitude -180 to below 180); the documents were written."},
    {"err_openrally_distance",
     "OpenRally GPX not written: the distance {valore} km is not a finite number; the documents were written."},
    {"err_drawing",
     "{uscita} not written: the drawing module cannot be loaded ({dettaglio}); the documents were written."},
    {"xml_no_memory", "out of memory"},
    {"xml_syntax", "syntax error"},
    {"xml_no_elements", "no element found"},
    {"xml_invalid_token", "a character or markup that does not belong here"},
    {"xml_unclosed_token", "markup left unclosed"},
    {"xml_partial_char", "incomplete character"},
    {"xml_tag_mismatch", "closing tag that does not match the open element"},
    {"xml_duplicate_attribute", "attribute given twice"},
    {"xml_junk_after_doc_element", "content after the root element"},
    {"xml_param_entity_ref", "parameter entity reference not allowed here"},
    {"xml_undefined_entity", "undefined entity"},
    {"xml_recursive_entity_ref", "entity that refers to itself"},
    {"xml_async_entity", "asynchronous entity"},
    {"xml_bad_char_ref", "reference to an invalid character number"},
    {"xml_binary_entity_ref", "reference to a binary entity"},
    {"xml_attribute_external_entity_ref", "reference to an external entity in an attribute"},
    {"xml_misplaced_xml_pi", "XML or text declaration that is not at the start of its entity"},
    {"xml_unknown_encoding", "unknown encoding"},
    {"xml_incorrect_encoding", "the encoding named in the XML declaration does not fit the content"},
    {"xml_unclosed_cdata_section", "CDATA section left unclosed"},
    {"xml_external_entity_handling", "error while reading an external entity"},
    {"xml_not_standalone", "the document is not standalone"},
    {"xml_unexpected_state", "the XML reader is in an unexpected state"},
    {"xml_entity_declared_in_pe", "entity declared in a parameter entity"},
    {"xml_feature_requires_xml_dtd", "the feature asked for needs DTD support in the XML reader"},
    {"xml_cant_change_feature_once_parsing", "a setting cannot change once reading has begun"},
    {"xml_unbound_prefix", "namespace prefix that is not declared"},
    {"xml_undeclaring_prefix", "a namespace prefix must not be undeclared"},
    {"xml_incomplete_pe", "incomplete markup in a parameter entity"},
    {"xml_xml_decl", "XML declaration not well-formed"},
    {"xml_text_decl", "text declaration not well-formed"},
    {"xml_publicid", "character not allowed in a public identifier"},
    {"xml_suspended", "reading suspended"},
    {"xml_not_suspended", "reading not suspended"},
    {"xml_aborted", "reading stopped"},
    {"xml_finished", "reading already finished"},
    {"xml_suspend_pe", "reading cannot be suspended in an external parameter entity"},
    {"xml_reserved_prefix_xml", "the reserved prefix xml must not be undeclared or bound to another namespace"},
    {"xml_reserved_prefix_xmlns", "the reserved prefix xmlns must not be declared or undeclared"},
    {"xml_reserved_namespace_uri", "a prefix must not be bound to a reserved namespace name"},
    {"xml_invalid_argument", "invalid argument"},
    {"xml_no_buffer", "the XML reader was given no buffer"},
    {"xml_amplification_limit_breach", "entities that grow beyond the allowed limit"},
    {"warn_far", "Waypoint {nome} is {distanza} from the track (more than {limite} m)."},
    {"warn_empty_cut", "The RDP track is empty: the first and the last waypoint are tied to the same track "
                       "point, so the RDP document holds notes but no track."},
    {"warn_far_summary.one",
     "{numero} of {totale} is farther than {limite} m from the track ({nome}, {distanza})."},
    {"warn_far_summary.other",
     "{numero} of {totale} are farther than {limite} m from the track (farthest: {nome}, {distanza})."},
    {"warn_far_of.one", "{numero} waypoint"},
    {"warn_far_of.other", "{numero} waypoints"},
    {"warn_root", "The root element is {elemento}, not gpx: this may not be a GPX file."},
    {"warn_no_track", "The file has no track points: the documents hold notes but no track."},
    {"warn_points_out_of_range.one",
     "{numero} track point lies beyond ±90° of latitude or ±180° of longitude: lat {lat}, lon {lon}."},
    {"warn_points_out_of_range.other",
     "{numero} track points lie beyond ±90° of latitude or ±180° of longitude; the first: lat {lat}, "
     "lon {lon}."},
    {"warn_waypoints_out_of_range.one",
     "{numero} waypoint lies beyond ±90° of latitude or ±180° of longitude: {nome}, lat {lat}, lon {lon}."},
    {"warn_waypoints_out_of_range.other",
     "{numero} waypoints lie beyond ±90° of latitude or ±180° of longitude; the first: {nome}, lat {lat}, "
     "lon {lon}."},
    {"warn_waypoints_out_of_range_unnamed.one",
     "{numero} waypoint without a name lies beyond ±90° of latitude or ±180° of longitude: lat {lat}, lon {lon}."},
    {"warn_waypoints_out_of_range_unnamed.other",
     "{numero} waypoints lie beyond ±90° of latitude or ±180° of longitude; the first, without a name: lat {lat}, "
     "lon {lon}."},
    {"warn_nan.one", "The documents hold {numero} value that is not a number (NaN)."},
    {"warn_nan.other", "The documents hold {numero} values that are not numbers (NaN)."},
    {"note_wpt_only", "The waypoints come from {file_wpt}, the only .wpt file in the folder, though it is not "
                      "named like the GPX file."},
    {"note_wpt_first", "The waypoints come from {file_wpt}, the first in listing order of {candidati} .wpt "
                       "files in the folder, none named like the GPX file."},
    {"warn_strict", "Not converted: with --strict every warning stops the conversion."},
    {"warn_exists", "{documento} exists already: not converted."},
    {"warn_own_export",
     "An OpenRally GPX file that gpxnotes wrote, not a track to convert: skipped; convert the GPX file it was made "
     "from."},
    {"exists_title", "Documents exist already"},
    {"err_same_documents",
     "Would write the same documents as {altro}, converted earlier in this run: not converted."},
    {"tally", "{convertiti}, {fermati}, {falliti}"},
    {"tally_with_exports", "{convertiti}, {fermati}, {falliti}, {esportazioni}"},
    {"tally_exports.one", "{numero} export of gpxnotes skipped"},
    {"tally_exports.other", "{numero} exports of gpxnotes skipped"},
    {"tally_converted.one", "{numero} converted"},
    {"tally_converted.other", "{numero} converted"},
    {"tally_stopped.one", "{numero} stopped"},
    {"tally_stopped.other", "{numero} stopped"},
    {"tally_failed.one", "{numero} failed"},
    {"tally_failed.other", "{numero} failed"},
    {"cli_unknown_option", "Unrecognized option '{opzione}'; 'gpxnotes-cli --help' lists the options."},
    {"cli_missing_argument", "The option '{opzione}' requires an argument."},
    {"cli_unexpected_argument", "The option '{opzione}' does not take an argument."},
    {"cli_bad_distance", "Invalid distance '{valore}': a number of metres, 0 or more, is expected."},
    {"cli_bad_jobs", "Invalid number of files at once '{valore}': a whole number, 1 or more, is expected."},
    {"cli_bad_wait", "Invalid wait '{valore}': a number of seconds, 0 or more, is expected."},
    {"cli_bad_paper", "Invalid paper '{valore}': a5, a4 or roll is expected."},
    {"cli_output_dir", "Cannot use the output folder: {dettaglio}"},
    {"cli_empty_output_dir", "The option '{opzione}' needs a folder, not an empty value."},
    {"cli_stdout", "Cannot write to standard output: {dettaglio}"},
    {"cli_stderr", "Cannot write to standard error: {dettaglio}"},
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
     "  -v, --verbose              also list each far waypoint on a line of its own\n"
     "      --strict               do not convert a file with a warning: waypoints\n"
     "                             far from the track, an empty RDP track, no track,\n"
     "                             coordinates out of range, not a GPX file\n"
     "      --geojson              also write ORIG<name>.geojson and\n"
     "                             RDP<name>.geojson, both documents as GeoJSON for\n"
     "                             GIS software\n"
     "      --openrally            also write OPENRALLY<name>.gpx, the RDP document as\n"
     "                             OpenRally GPX for roadbook software\n"
     "      --roadbook             also write ROADBOOK<name>.pdf, the RDP document's\n"
     "                             notes as pages to print and ride by\n"
     "      --roadbook-paper=PAPER\n"
     "                             the roadbook's paper: a5 (the default), a4 or roll\n"
     "                             (pages 150 mm wide); implies --roadbook\n"
     "  -j, --jobs=N               convert up to N files at once (as many as there are\n"
     "                             cores unless given, and no more); traces and\n"
     "                             messages still come in the order of the files\n"
     "      --wait-lock=SECONDS    give up on a file after SECONDS waiting for another\n"
     "                             conversion writing into its folder (unless given,\n"
     "                             wait for good)\n"
     "  -q, --quiet                no conversion trace on standard output\n"
     "  -h, --help                 show this help and exit\n"
     "      --version              show the version and exit\n"
     "\n"
     "The conversion trace (in Italian) goes to standard output; warnings and errors\n"
     "go to standard error, one line each. With more than one file, a tally ends the\n"
     "run; when standard error is a terminal, a line [k/N] name shows the file being\n"
     "converted (not with -q).\n"
     "\n"
     "Exit status: 0 every file converted; 1 a file was stopped for lack of waypoints\n"
     "or, with --strict, for a warning, or skipped; 2 a file could not be converted,\n"
     "or the arguments are wrong.\n"},
    {"gui_no_display",
     "the desktop program needs a display (neither DISPLAY nor WAYLAND_DISPLAY is set); to convert files without "
     "one, use the batch converter: gpxnotes-cli FILE.gpx ..."},
    {"gui_unknown_option", "Unrecognized option '{opzione}': gpxnotes takes GPX files, --help and --version."},
    {"gui_usage",
     "Usage: gpxnotes [FILE.gpx]...\n"
     "Converts each GPX file given into two JSON note documents written next to it,\n"
     "with the program's dialogs, then asks whether to convert another file. Without\n"
     "files it opens the dialog for choosing a GPX file at once.\n"
     "\n"
     "  -h, --help     show this help and exit\n"
     "      --version  show the version and exit\n"
     "\n"
     "The program needs a display; gpxnotes-cli converts files without one\n"
     "('gpxnotes-cli --help').\n"},
});

// The tables by language code, sorted by the same helper, so a language entered twice does not
// build either. The codes must be those lingua_da_locale returns. A further language takes a
// table, an entry here and a prefix there; without the prefix rileva_lingua would never choose it.
constexpr auto LINGUE = in_ordine<testi_lingua>({
    {"it", testi_lingua(TESTI_IT)},
    {"es", testi_lingua(TESTI_ES)},
    {"en", testi_lingua(TESTI_EN)},
});

}  // namespace

// Made as the program is built: nothing to do when it starts.
constinit const tabella_ordinata<testi_lingua> TXT(LINGUE);

// The XML parser's error codes and the keys of their texts: every code of the parser
// this program is built with. A code added by a later parser keeps the parser's own text.
constexpr std::pair<XML_Error, std::string_view> ERRORI_XML[] = {
    {XML_ERROR_NO_MEMORY, "xml_no_memory"},
    {XML_ERROR_SYNTAX, "xml_syntax"},
    {XML_ERROR_NO_ELEMENTS, "xml_no_elements"},
    {XML_ERROR_INVALID_TOKEN, "xml_invalid_token"},
    {XML_ERROR_UNCLOSED_TOKEN, "xml_unclosed_token"},
    {XML_ERROR_PARTIAL_CHAR, "xml_partial_char"},
    {XML_ERROR_TAG_MISMATCH, "xml_tag_mismatch"},
    {XML_ERROR_DUPLICATE_ATTRIBUTE, "xml_duplicate_attribute"},
    {XML_ERROR_JUNK_AFTER_DOC_ELEMENT, "xml_junk_after_doc_element"},
    {XML_ERROR_PARAM_ENTITY_REF, "xml_param_entity_ref"},
    {XML_ERROR_UNDEFINED_ENTITY, "xml_undefined_entity"},
    {XML_ERROR_RECURSIVE_ENTITY_REF, "xml_recursive_entity_ref"},
    {XML_ERROR_ASYNC_ENTITY, "xml_async_entity"},
    {XML_ERROR_BAD_CHAR_REF, "xml_bad_char_ref"},
    {XML_ERROR_BINARY_ENTITY_REF, "xml_binary_entity_ref"},
    {XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF, "xml_attribute_external_entity_ref"},
    {XML_ERROR_MISPLACED_XML_PI, "xml_misplaced_xml_pi"},
    {XML_ERROR_UNKNOWN_ENCODING, "xml_unknown_encoding"},
    {XML_ERROR_INCORRECT_ENCODING, "xml_incorrect_encoding"},
    {XML_ERROR_UNCLOSED_CDATA_SECTION, "xml_unclosed_cdata_section"},
    {XML_ERROR_EXTERNAL_ENTITY_HANDLING, "xml_external_entity_handling"},
    {XML_ERROR_NOT_STANDALONE, "xml_not_standalone"},
    {XML_ERROR_UNEXPECTED_STATE, "xml_unexpected_state"},
    {XML_ERROR_ENTITY_DECLARED_IN_PE, "xml_entity_declared_in_pe"},
    {XML_ERROR_FEATURE_REQUIRES_XML_DTD, "xml_feature_requires_xml_dtd"},
    {XML_ERROR_CANT_CHANGE_FEATURE_ONCE_PARSING, "xml_cant_change_feature_once_parsing"},
    {XML_ERROR_UNBOUND_PREFIX, "xml_unbound_prefix"},
    {XML_ERROR_UNDECLARING_PREFIX, "xml_undeclaring_prefix"},
    {XML_ERROR_INCOMPLETE_PE, "xml_incomplete_pe"},
    {XML_ERROR_XML_DECL, "xml_xml_decl"},
    {XML_ERROR_TEXT_DECL, "xml_text_decl"},
    {XML_ERROR_PUBLICID, "xml_publicid"},
    {XML_ERROR_SUSPENDED, "xml_suspended"},
    {XML_ERROR_NOT_SUSPENDED, "xml_not_suspended"},
    {XML_ERROR_ABORTED, "xml_aborted"},
    {XML_ERROR_FINISHED, "xml_finished"},
    {XML_ERROR_SUSPEND_PE, "xml_suspend_pe"},
    {XML_ERROR_RESERVED_PREFIX_XML, "xml_reserved_prefix_xml"},
    {XML_ERROR_RESERVED_PREFIX_XMLNS, "xml_reserved_prefix_xmlns"},
    {XML_ERROR_RESERVED_NAMESPACE_URI, "xml_reserved_namespace_uri"},
    {XML_ERROR_INVALID_ARGUMENT, "xml_invalid_argument"},
    {XML_ERROR_NO_BUFFER, "xml_no_buffer"},
    {XML_ERROR_AMPLIFICATION_LIMIT_BREACH, "xml_amplification_limit_breach"},
};

// Maps a locale name to one of the three language codes by its first two letters, so it takes
// "it_IT.UTF-8", "it-IT" and plain "it" alike. Any other name, such as "C", "fr_FR" or an empty
// one, gives English, so the result always has a table in TXT.
std::string lingua_da_locale(std::string_view nome_locale) {
    // The prefixes below are written in lower case and starts_with minds the case, so the name is
    // brought to lower case first: "IT_it" must count as Italian too.
    const std::string nome = minuscolo_ascii(nome_locale);
    // Just the start is looked at, so the country, the encoding and any modifier after the
    // language do not matter, and neither does the separator, "_" on Unix and "-" on Windows.
    if (nome.starts_with("it")) return "it";
    // Covers the Spanish of every country: "es_ES.UTF-8" and "es-MX" both end here.
    if (nome.starts_with("es")) return "es";
    // The fallback for names of other languages and for an empty name.
    return "en";
}

// Finds the user's language from the system and returns its code; it does not touch LANG, so the
// caller decides what to do with the answer. Windows is asked for the user's locale name, other
// systems are read through the environment. Either way lingua_da_locale makes the choice, and when
// the system says nothing the answer is English.
std::string rileva_lingua() {
#ifdef _WIN32
    // LOCALE_NAME_MAX_LENGTH counts the closing null, so the longest locale name fits. The zero
    // fill keeps the buffer a valid empty string whatever the call does.
    wchar_t nome[LOCALE_NAME_MAX_LENGTH] = {};
    // The call returns the number of characters written, the closing null among them, and 0 when
    // it fails, so a result that is not positive means there is no name to read.
    if (GetUserDefaultLocaleName(nome, LOCALE_NAME_MAX_LENGTH) <= 0) return "en";
    // lingua_da_locale takes narrow characters, so the wide name is copied into this string one
    // character at a time.
    std::string ascii;
    // A character outside ASCII becomes '?' instead of being cut to its low byte, which could turn
    // it into a letter: U+0169 cut to 8 bits would be 0x69, an 'i'. A '?' can never complete one
    // of the language prefixes.
    for (const wchar_t* p = nome; *p; ++p) ascii += *p < 0x80 ? static_cast<char>(*p) : '?';
    // Windows names look like "it-IT"; the prefix test reads them as it reads the Unix form.
    return lingua_da_locale(ascii);
#else
    // The order is the precedence POSIX gives these variables for messages: LC_ALL overrides
    // LC_MESSAGES, which overrides LANG. The "LANG" here is the environment variable, not the
    // program's own LANG above.
    for (const char* variabile : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // Null when the variable is not set. The pointer belongs to the environment, so it is used
        // at once and not kept.
        const char* valore = std::getenv(variabile);
        // A variable set to an empty string counts as not set, and the search goes on. The first
        // one with a value decides, even when it names a language without a table: with LC_ALL=C
        // and LANG=it_IT.UTF-8 the answer is English.
        if (valore && *valore) return lingua_da_locale(valore);
    }
    // None of the three variables has a value, as can happen for a program started by a service or
    // with a cleared environment.
    return "en";
#endif
}

namespace {

// The text of `chiave` in `lingua`, or null when the table lacks it.
const std::string_view* cerca_testo(std::string_view lingua, std::string_view chiave) {
    // The first of two searches: the language's table, then the key within it.
    const auto tabella = TXT.find(lingua);
    // An unknown language gives null like an unknown key, so the callers have one case to handle.
    // This test must come before the next search, which goes through the iterator.
    if (tabella == TXT.end()) return nullptr;
    // The key must match exactly, plural suffix included: "done_far" alone is not found, as the
    // table has "done_far.one" and "done_far.other".
    const auto voce = tabella->second.find(chiave);
    // The result points at the view held by the table, so no text is copied here. Null says that
    // the key is missing, which an empty text could not say clearly.
    return voce == tabella->second.end() ? nullptr : &voce->second;
}

}  // namespace

// The plain lookup that the other functions build on: the text as it stands in the table, with its
// placeholders still in it. It does not fail; an unknown key or language gives the key back, so a
// gap in a table shows up as a word like "err_write" on the screen and not as an empty message.
std::string testo_in(std::string_view lingua, std::string_view chiave) {
    // Null when either the language or the key is unknown; both cases end in the same fallback
    // below.
    const std::string_view* testo = cerca_testo(lingua, chiave);
    // The string is a copy in both cases, so the result does not depend on how long the caller's
    // key lives.
    return std::string(testo ? *testo : chiave);
}

// Prepares field values for a message, giving a new list with the same names in the same order.
// Values of the kinds listed below, which can hold words taken from a file or typed by the user,
// go through cita_valore; the rest, such as a file name or a line number, go through
// rendi_stampabile. The names are left alone, because riempi_segnaposti finds the placeholders by
// them.
errore_conversione::campi_errore campi_stampabili(const errore_conversione::campi_errore& campi) {
    // The fields that cita_valore handles. A new placeholder of this kind must be added here by
    // name, or its value takes the other way, through rendi_stampabile.
    constexpr std::string_view VALORI[] = {"valore", "opzione", "codifica", "nome", "elemento", "attributo", "bom"};
    // Filled from scratch, as the caller's list is const and must stay as it was.
    errore_conversione::campi_errore stampabili;
    // Each field is carried over, repeated names included, so the new list has as many fields as
    // the old one and the first field of a name is still the first.
    for (const auto& [nome, valore] : campi) {
        // An exact comparison with a handful of names, so a walk along the array is enough.
        // "file_wpt" or "nome_file" would not match "nome".
        const bool citato = std::ranges::find(VALORI, nome) != std::end(VALORI);
        // One of the two conversions is applied, never both, so a quoted value is not worked on a
        // second time.
        stampabili.emplace_back(nome, citato ? cita_valore(valore) : rendi_stampabile(valore));
    }
    // The list can go straight to riempi_segnaposti or testo_con_campi, which take this same type.
    return stampabili;
}

// Puts the values of `campi` in place of the {name} marks of `modello`. A mark without a field
// stays in the text as it is, so a text can be filled in steps and a forgotten field can be seen.
// A field without a mark is ignored, which lets callers pass more than a given text uses, and a
// mark that occurs twice, such as {documento} in err_torn, is filled both times.
std::string riempi_segnaposti(std::string_view modello, const errore_conversione::campi_errore& campi) {
    // One pass over the text: what a value brings in is never searched for placeholders.
    std::string testo;
    // A first guess that saves most of the growing; the values may make the text longer, and then
    // the string grows as usual.
    testo.reserve(modello.size());
    // Where the part of `modello` not yet dealt with begins. All before it has been written to
    // `testo`, and it moves forward at each turn, so the loop ends.
    std::size_t pos = 0;
    // At most one brace pair is handled per turn. An empty text skips the loop and comes out
    // empty.
    while (pos < modello.size()) {
        // The next opening brace from here on; the text between `pos` and it is literal.
        const std::size_t apre = modello.find('{', pos);
        // The closing brace is looked for only when there is an opening one. With `apre` at npos,
        // apre + 1 would wrap round to 0 and the search would start again from the beginning of
        // the text.
        const std::size_t chiude = apre == std::string_view::npos ? apre : modello.find('}', apre + 1);
        // Covers both a text without further braces and an opening brace that is never closed.
        // What is left is then literal and is added after the loop.
        if (chiude == std::string_view::npos) break;
        // The literal text in front of the brace goes in first, whether or not the mark turns out
        // to be known.
        testo.append(modello.substr(pos, apre - pos));
        // The name without its braces: for "{riga}" with `apre` at 5, `chiude` is 10 and the
        // length is 10 - 5 - 1 = 4.
        const std::string_view nome = modello.substr(apre + 1, chiude - apre - 1);
        // The first field with the name wins when there are several. The lists hold a few fields,
        // so a walk along them costs little.
        const auto campo = std::find_if(campi.begin(), campi.end(), [&](const auto& c) { return c.first == nome; });
        // An unknown name is not an error: the braces may be plain text, or a placeholder left for
        // a later call.
        if (campo == campi.end()) {
            // Only the brace is written, not the whole mark, because what follows it may hold a
            // mark that is known.
            testo += '{';
            // The search resumes just after the brace. In "{{file}" the first try reads the name
            // "{file" and fails; from position 1 the second try finds "{file}" and fills it.
            // Jumping past the closing brace would lose that mark.
            pos = apre + 1;
        } else {
            // The value goes to the output and `pos` moves on in `modello`, so a value such as
            // "{riga}" is written as it is and not filled in its turn.
            testo += campo->second;
            // Continues after the closing brace, so the mark itself does not appear in the result.
            pos = chiude + 1;
        }
    }
    // The rest after the last mark, or the whole text when it has none. When the text ended with a
    // mark, `pos` equals the size, for which substr gives an empty view and does not throw.
    testo.append(modello.substr(pos));
    // The result owns all its characters, so neither the template nor the fields are needed any
    // longer.
    return testo;
}

// Fills one placeholder and leaves the others as they are, for a text with a single value or one
// completed in steps. In steps, a later call also sees what an earlier one put in: after {nome}
// has become "{numero}", filling {numero} would replace that as well. Where values come from
// outside, one call of riempi_segnaposti with all the fields avoids this.
std::string riempi_segnaposto(std::string testo, std::string_view nome, std::string_view valore) {
    // The list with its one field is a temporary that lasts until the call returns, which is
    // enough, as the result is a string of its own.
    return riempi_segnaposti(testo, {{std::string(nome), std::string(valore)}});
}

// Gives the text, in `lingua`, of an XML parser error whose code comes as decimal digits, as error
// fields are strings. An empty result means that there is no text of the program's own, whether
// the code is not a number or not in ERRORI_XML, and the caller then keeps the words it has. For
// example "2", the parser's syntax error, gives "syntax error" in English.
std::string testo_errore_xml(std::string_view codice, std::string_view lingua) {
    // Unsigned, so that "-1" is refused by the conversion and does not turn into some large code.
    unsigned numero = 0;
    // from_chars skips no white space and does not depend on the C locale, so the same digits read
    // alike everywhere. It reports where it stopped, which the next line needs.
    const auto [fine, esito] = std::from_chars(codice.data(), codice.data() + codice.size(), numero);
    // The whole string must be the number. Empty input and a value too large for unsigned give an
    // error, while "7x" converts but stops early, which the comparison of `fine` with the end
    // catches.
    if (esito != std::errc() || fine != codice.data() + codice.size()) return {};
    // The table is in the order of the parser's list and is small, and this runs once per error,
    // so it is simply walked through.
    for (const auto& [errore, chiave] : ERRORI_XML)
        if (static_cast<unsigned>(errore) == numero) return testo_in(lingua, chiave);
    // A code that the table does not list, such as one from a later parser or 0, which stands for
    // no error.
    return {};
}

// The full sentence for a failed conversion, in `lingua`: the text of the error's key with its
// fields filled in and, when neither the text nor the caller names the file, the file's name in
// front. `gia_nominato` is the name the caller has shown already; an empty one makes the prefix
// appear whenever the text itself lacks the file. The values go in as the error holds them:
// campi_stampabili is not applied here.
std::string testo_errore(const errore_conversione& errore, std::string_view lingua, std::string_view gia_nominato) {
    // A copy, because the parser's reason may be replaced below while the error is const and may
    // be asked for again in another language.
    errore_conversione::campi_errore campi = errore.campi;
    // This pointer and the two below point into the copy `campi`. They stay valid because no field
    // is added to it or removed after they are set; only the value of one is changed.
    const std::string* file = nullptr;
    // Not const, unlike the other two: this is the one value that gets replaced.
    std::string* dettaglio = nullptr;
    // Present when the error came from the XML parser. It holds the code as digits, the form
    // testo_errore_xml reads.
    const std::string* codice_xml = nullptr;
    // One pass finds the three fields that matter here. Any of them may be absent, and its pointer
    // then stays null.
    for (auto& [nome, valore] : campi) {
        // Kept for the prefix. The field also stays in the list, so a text with {file} is filled
        // in the usual way.
        if (nome == "file") file = &valore;
        // The reason as the error brought it, perhaps in the words of the parser or of the system.
        if (nome == "dettaglio") dettaglio = &valore;
        // No text has a {codice_xml} mark; the field serves only to choose the words for
        // {dettaglio}.
        if (nome == "codice_xml") codice_xml = &valore;
    }
    // The parser's reason in the language of the rest.
    if (dettaglio && codice_xml)
        if (std::string nostro = testo_errore_xml(*codice_xml, lingua); !nostro.empty()) *dettaglio = std::move(nostro);
    // Kept apart from the filled text, because the test for "{file}" below needs it with its
    // marks. For a key without a text this is the key itself.
    const std::string modello = testo_in(lingua, errore.chiave);
    // This must come after the replacement of *dettaglio, or the parser's own words would end up
    // in the sentence.
    std::string testo = riempi_segnaposti(modello, campi);
    // The test looks at the template and not at the filled text, since a value could contain the
    // characters "{file}" by chance. Three cases need no prefix: the error has no file, its text
    // names it already (as err_write does), or the caller has just shown that same name.
    if (!file || modello.find("{file}") != std::string::npos || *file == gia_nominato) return testo;
    return *file + ": " + testo;
}

namespace {

// The text of `chiave` for the count `numero`: chiave + ".one", ".other" (or another plural
// form of the language's rules, CLDR through ICU), falling back to ".other" and then to
// `chiave` itself; null when the table has none of them. The three languages take "one" or
// "other", and "many" too for millions in Italian and Spanish, which write the count as
// "other" does.
const std::string_view* cerca_plurale(std::string_view chiave, unsigned long long numero, std::string_view lingua) {
    // The form used when ICU cannot supply the rules, for instance when its data is missing:
    // "other" is the category that every language has.
    std::string forma = "other";
    // ICU functions return at once when the status they are given already holds a failure, so it
    // must start at zero.
    UErrorCode stato = U_ZERO_ERROR;
    // forLocale hands over an object that the caller must delete, which the unique_ptr does. The
    // rules are loaded anew at each call, which is fine for messages but not for an inner loop.
    const std::unique_ptr<icu::PluralRules> regole(
        icu::PluralRules::forLocale(icu::Locale(std::string(lingua).c_str()), stato));
    // Both are tested: ICU may report a warning with a usable result, which U_SUCCESS accepts, and
    // the pointer is about to be used.
    if (U_SUCCESS(stato) && regole) {
        // toUTF8String appends to the string it is given; without this the form would read
        // "otherone" and no key would match.
        forma.clear();
        // ICU chooses by a double, which is exact for whole numbers up to 2^53. Only the form
        // depends on it, as the digits shown in the sentence are made from the integer itself or
        // from the caller's field.
        regole->select(static_cast<double>(numero)).toUTF8String(forma);
    }
    // For the key "done_far" and the count 1 this looks for "done_far.one"; for 0 or 5 in English
    // it looks for "done_far.other".
    const std::string_view* testo = cerca_testo(lingua, std::string(chiave) + "." + forma);
    // Needed for forms that the tables do not spell out: in Italian 1,000,000 takes "many", there
    // is no "done_far.many", and "done_far.other" reads right.
    if (!testo) testo = cerca_testo(lingua, std::string(chiave) + ".other");
    // Last, the key without a suffix, so a text that does not change with its count, such as
    // "details_notes", can be asked for in the same way.
    if (!testo) testo = cerca_testo(lingua, chiave);
    // Still null when none of the three keys exists; each caller then falls back in its own way.
    return testo;
}

}  // namespace

// The name to show for a waypoint: its own, or a label made from the number of its note when it
// has none, so that a message always points at something. The number is shown as it is passed,
// with nothing added, so the caller decides whether counting starts at 1.
std::string nome_waypoint(std::string_view name, std::size_t numero_nota, std::string_view lingua) {
    // Only an empty name counts as missing; a name of spaces comes back unchanged.
    if (!name.empty()) return std::string(name);
    // For note 7 this gives "[note 7]" in English and "[nota 7]" in Italian; the brackets tell it
    // apart from a name in the file.
    return riempi_segnaposto(testo_in(lingua, "waypoint_unnamed"), "numero", testo_intero(numero_nota));
}

// The text of a key in the plural form that `numero` takes, with {numero} filled in. In Italian
// "tally_converted" gives "1 convertito" for 1 and "3 convertiti" for 3. Pass the key without its
// suffix. Other placeholders, like {totale} and {metri} in done_far, remain for the caller to
// fill.
std::string testo_contato(std::string_view chiave, unsigned long long numero, std::string_view lingua) {
    // The suffix is chosen here from the number, so callers need not know which forms a language
    // has.
    const std::string_view* testo = cerca_plurale(chiave, numero, lingua);
    // Without any text the key is returned, as in testo_in. The same count picks the form and
    // fills the mark, so the two cannot disagree.
    return riempi_segnaposto(std::string(testo ? *testo : chiave), "numero", testo_intero(numero));
}

// Fills a text from a list of fields without the caller having to know whether it has plural
// forms. When a field "numero" holds a whole number, that number picks the form: "warn_nan" with
// numero "1" reads "... 1 value that is not a number (NaN)." and with "4" it takes the ".other"
// text. In every other case the plain key is looked up. A key that exists only with suffixes
// therefore needs a usable "numero", or the key itself comes out.
std::string testo_con_campi(std::string_view chiave, const errore_conversione::campi_errore& campi,
                            std::string_view lingua) {
    // Stays null until a plural text is found, which is how the line after the block knows that
    // the plain key is still to be tried.
    const std::string_view* testo = nullptr;
    // The count is recognised by the name of its field. Texts that count something else, such as
    // {candidati} in note_wpt_first, get no plural choice from here.
    const auto campo = std::find_if(campi.begin(), campi.end(), [](const auto& c) { return c.first == "numero"; });
    // Set to 0 for form's sake: from_chars leaves it untouched on failure, and the value is then
    // not used.
    unsigned long long numero = 0;
    // A list without a count is the normal case for most warnings, and goes straight to the plain
    // key.
    if (campo != campi.end()) {
        // Refers to the value inside `campi`, so the pointers given to from_chars stay valid for
        // the comparison with `fine`.
        const std::string& cifre = campo->second;
        // The same strict reading as in testo_errore_xml: no spaces, no sign, no digit grouping.
        const auto [fine, esito] = std::from_chars(cifre.data(), cifre.data() + cifre.size(), numero);
        // The form is chosen only when the whole value is a number that fits. A value such as
        // "1.234", where the reading stops at the point, is not taken as 1, which would bring a
        // singular sentence.
        if (esito == std::errc() && fine == cifre.data() + cifre.size()) testo = cerca_plurale(chiave, numero, lingua);
    }
    // Reached without a count, with one that is not a plain number, or when the plural search
    // found nothing.
    if (!testo) testo = cerca_testo(lingua, chiave);
    // All the fields go in together in one pass, "numero" among them, written just as the caller
    // gave it. A key without a text passes through here as well and comes out as it is, having no
    // braces.
    return riempi_segnaposti(testo ? *testo : chiave, campi);
}

// The short form for texts in the program's current language. It reads LANG at the moment of the
// call, so it should not be used to build constants before the language has been chosen.
std::string t(std::string_view chiave) { return testo_in(LANG, chiave); }

// Gathers the words that the roadbook's pages need in one language, so that the drawing code gets
// them ready made and needs no access to the tables. The page text still holds its {k} and {n}
// marks, since the place of a page and the number of pages are not known here.
testi_roadbook parole_roadbook(std::string_view lingua) {
    // The view is captured by value and the lambda does not outlive this call, so the caller's
    // language string need only last until the return.
    const auto parola = [lingua](std::string_view chiave) { return testo_in(lingua, chiave); };
    // Designated initialisers must follow the order in which testi_roadbook declares its members;
    // a member added there without a line here would be left at its default and print no heading.
    return {.distanza = parola("roadbook_distance"),
            .note = parola("roadbook_notes"),
            .data = parola("roadbook_date"),
            .pagina = parola("roadbook_page"),
            .cap = parola("roadbook_cap")};
}

// The same for the picture of the notes: the words of its legend and marks, taken from the
// preview_ keys. Made once per picture and language, it keeps the drawing free of lookups.
testi_anteprima parole_anteprima(std::string_view lingua) {
    // A word missing from the table comes out as its key, for instance "preview_tie", so a gap is
    // visible in the picture.
    const auto parola = [lingua](std::string_view chiave) { return testo_in(lingua, chiave); };
    // The members are named, so two words cannot change places unnoticed; their order must still
    // be that of the declaration in testi_anteprima.
    return {.traccia = parola("preview_full_track"),
            .ridotta = parola("preview_reduced_track"),
            .punto_nota = parola("preview_note_point"),
            .waypoint = parola("preview_waypoint"),
            .legame = parola("preview_tie"),
            .legame_lontano = parola("preview_far_tie"),
            .inizio = parola("preview_start"),
            .fine = parola("preview_end"),
            .dalla_traccia = parola("preview_from_track"),
            .altre_note = parola("preview_more_notes"),
            .nord = parola("preview_north")};
}

// Makes one line of a text that may have several, for output that gives each message a line of its
// own. The text is cut at every control character, each piece is passed through taglia_spazi, and
// the pieces that are not empty are joined with one space. "Conversion stopped.\n\nThe .wpt file
// found ..." becomes "Conversion stopped. The .wpt file found ...". Spaces within a piece are not
// touched, so the two after the W in wpt_invalid_form stay.
std::string su_una_riga(std::string_view testo) {
    // Collects the pieces; it is empty until the first one with content has been added, which the
    // test for the space relies on.
    std::string riga;
    // The start of the current piece, which is either 0 or the place just after a control
    // character.
    std::size_t inizio = 0;
    // With "<=" an empty text, or one that ends in a line break, gets one more turn with an empty
    // piece, which adds nothing. substr accepts a start equal to the size, so that turn is in
    // order.
    while (inizio <= testo.size()) {
        // Moves to the next control character (below 0x20, or 0x7F) or to the end. Tabs and
        // carriage returns cut the text just as line breaks do. The bytes of accented letters in
        // UTF-8 are 0x80 and above; compared as unsigned they pass, while a signed char would be
        // negative and count as a control character.
        std::size_t fine = inizio;
        while (fine < testo.size() && static_cast<unsigned char>(testo[fine]) >= 0x20 && testo[fine] != 0x7F) ++fine;
        // The view has no copy behind it and is used before the next turn. Trimming keeps a space
        // next to a line break from adding to the one put between the pieces.
        const std::string_view pezzo = taglia_spazi(testo.substr(inizio, fine - inizio));
        // Two line breaks in a row enclose an empty piece; skipping it is what turns a blank line
        // into a single space.
        if (!pezzo.empty()) {
            // The space goes in front of each piece but the first, so the line neither begins nor
            // ends with one added here.
            if (!riga.empty()) riga += ' ';
            // Copied as it is: apart from the cuts, the characters of the text are not changed.
            riga += pezzo;
        }
        // Steps over the control character itself. When the piece ran to the end, `fine` is the
        // size and this becomes size + 1, which ends the loop.
        inizio = fine + 1;
    }
    // Empty when the text was empty or held nothing but control characters, so a caller can tell
    // that there is nothing to print.
    return riga;
}

}  // namespace gpxnotes
