// Reading the batch converter's command line, word by word: the cases where what a word
// means depends on its neighbours (clusters, values that look like options, "--"), and which
// fault, naming which word, ends the reading. The messages, the exit status and the common
// forms are checked on the program itself by tests/cli/prova_cli.py.
#include "cli/opzioni.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/numeri.h"

using namespace gpxnotes;

namespace {

// What a command line gave, in one line: the action, the options that differ from the
// defaults, then the files after a colon; or "! key field=word" for a fault.
std::string descrivi(const std::variant<argomenti, errore_argomenti>& letti) {
    if (const errore_argomenti* e = std::get_if<errore_argomenti>(&letti)) {
        std::string testo = "! " + e->chiave;
        for (const auto& [nome, valore] : e->campi) testo += " " + nome + "=" + valore;
        return testo;
    }
    const argomenti& a = std::get<argomenti>(letti);
    std::string testo = a.cosa == azione::aiuto ? "aiuto" : a.cosa == azione::versione ? "versione" : "converti";
    if (a.silenzioso) testo += " q";
    if (a.opzioni.non_sovrascrivere) testo += " n";
    if (a.prolisso) testo += " v";
    if (a.rigoroso) testo += " rigoroso";
    if (a.uscite.anteprima) testo += " anteprima";
    if (a.uscite.geojson) testo += " geojson";
    if (a.uscite.openrally) testo += " openrally";
    if (a.uscite.roadbook) testo += " roadbook";
    if (a.uscite.carta == carta_roadbook::a4) testo += " a4";
    if (a.uscite.carta == carta_roadbook::rotolo) testo += " rotolo";
    if (!a.opzioni.cartella_uscita.empty()) testo += " o=" + a.opzioni.cartella_uscita;
    if (a.opzioni.distanza_massima_m != DISTANZA_MASSIMA_M) testo += " d=" + testo_numero(a.opzioni.distanza_massima_m);
    if (a.opzioni.attesa_massima_s >= 0) testo += " attesa=" + testo_numero(a.opzioni.attesa_massima_s);
    testo += " :";
    for (const std::string& f : a.file) testo += " " + f;
    return testo;
}

struct caso_riga {
    const char* nome;
    std::vector<std::string_view> parole;
    std::string_view atteso;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const caso_riga& caso, std::ostream* os) { *os << caso.nome; }

class riga_di_comando : public ::testing::TestWithParam<caso_riga> {};

TEST_P(riga_di_comando, da_gli_argomenti_o_il_primo_errore) {
    const caso_riga& caso = GetParam();
    EXPECT_EQ(descrivi(leggi_argomenti(caso.parole)), caso.atteso);
}

INSTANTIATE_TEST_SUITE_P(
    casi, riga_di_comando,
    ::testing::Values(
        // Where each word goes.
        caso_riga{"nessuna_parola", {}, "converti :"},
        caso_riga{"opzioni_tra_i_file_nel_loro_ordine", {"b.gpx", "-q", "a.gpx", "--preview"},
                  "converti q anteprima : b.gpx a.gpx"},
        caso_riga{"trattino_solo_e_parola_vuota_sono_file", {"-", "", "-n"}, "converti n : - "},
        caso_riga{"dopo_il_doppio_trattino_tutto_e_file", {"-q", "--", "--bogus", "-x", "--", "-o"},
                  "converti q : --bogus -x -- -o"},
        caso_riga{"aiuto_non_ferma_la_lettura", {"a.gpx", "-qh", "-n"}, "aiuto q n : a.gpx"},
        caso_riga{"versione_con_file", {"--version", "a.gpx"}, "versione : a.gpx"},
        // Clusters and values.
        caso_riga{"grappolo_con_il_valore_in_fondo", {"-qnoout", "a.gpx"}, "converti q n o=out : a.gpx"},
        caso_riga{"il_resto_del_grappolo_e_il_valore", {"-oqn", "a.gpx"}, "converti o=qn : a.gpx"},
        caso_riga{"un_valore_puo_sembrare_un_opzione", {"-o", "-q", "--output-dir", "--", "-n"},
                  "converti n o=-- :"},
        caso_riga{"il_valore_dopo_l_uguale_tiene_gli_altri_uguali", {"--output-dir=a=b", "x"},
                  "converti o=a=b : x"},
        caso_riga{"distanza_in_due_forme", {"--max-distance", "150.5", "--preview"}, "converti anteprima d=150.5 :"},
        caso_riga{"distanza_zero", {"--max-distance=0"}, "converti d=0.0 :"},
        caso_riga{"esportazioni", {"--openrally", "a.gpx", "--geojson"}, "converti geojson openrally : a.gpx"},
        caso_riga{"esportazione_senza_valore", {"--geojson=1"}, "! cli_unexpected_argument opzione=--geojson"},
        // The roadbook: its paper asks for it, the last paper given counts.
        caso_riga{"roadbook", {"a.gpx", "--roadbook"}, "converti roadbook : a.gpx"},
        caso_riga{"la_carta_chiede_il_roadbook", {"--roadbook-paper=roll", "a.gpx"}, "converti roadbook rotolo : a.gpx"},
        caso_riga{"carta_nella_parola_seguente", {"--roadbook-paper", "a4", "--roadbook"}, "converti roadbook a4 :"},
        caso_riga{"l_ultima_carta", {"--roadbook-paper=a4", "--roadbook-paper=a5"}, "converti roadbook :"},
        caso_riga{"carta_sconosciuta", {"--roadbook", "--roadbook-paper=A4"}, "! cli_bad_paper valore=A4"},
        caso_riga{"carta_vuota", {"--roadbook-paper="}, "! cli_bad_paper valore="},
        caso_riga{"roadbook_senza_valore", {"--roadbook=a4"}, "! cli_unexpected_argument opzione=--roadbook"},
        caso_riga{"prolisso_e_rigoroso", {"a.gpx", "--strict", "-qv"}, "converti q v rigoroso : a.gpx"},
        caso_riga{"prolisso_lungo", {"--verbose", "--", "--strict"}, "converti v : --strict"},
        // Faults: the first one ends the reading, naming the option as written.
        caso_riga{"lunga_sconosciuta_senza_il_valore", {"a.gpx", "--bogus=3", "-x"},
                  "! cli_unknown_option opzione=--bogus"},
        caso_riga{"nessuna_abbreviazione", {"--out=x"}, "! cli_unknown_option opzione=--out"},
        caso_riga{"una_lettera_lunga_non_e_la_corta", {"--q"}, "! cli_unknown_option opzione=--q"},
        caso_riga{"maiuscole_diverse", {"--Quiet"}, "! cli_unknown_option opzione=--Quiet"},
        caso_riga{"nome_vuoto", {"--=x"}, "! cli_unknown_option opzione=--"},
        caso_riga{"corta_sconosciuta_in_un_grappolo", {"-qxn"}, "! cli_unknown_option opzione=-x"},
        caso_riga{"uguale_in_un_grappolo", {"-h=1"}, "! cli_unknown_option opzione=-="},
        caso_riga{"interruttore_con_valore", {"--no-clobber=", "a.gpx"},
                  "! cli_unexpected_argument opzione=--no-clobber"},
        caso_riga{"lunga_senza_valore_in_fondo", {"a.gpx", "--output-dir"},
                  "! cli_missing_argument opzione=--output-dir"},
        caso_riga{"corta_senza_valore_in_fondo_al_grappolo", {"a.gpx", "-qo"}, "! cli_missing_argument opzione=-o"},
        // An empty folder, as an unset variable gives, is not the files' own folder.
        caso_riga{"cartella_vuota_dopo_l_uguale", {"-o", "out", "--output-dir=", "x"},
                  "! cli_empty_output_dir opzione=--output-dir"},
        caso_riga{"cartella_vuota_nella_parola_seguente", {"-o", "", "x"}, "! cli_empty_output_dir opzione=-o"},
        caso_riga{"cartella_vuota_in_forma_lunga", {"--output-dir", "", "x"},
                  "! cli_empty_output_dir opzione=--output-dir"},
        caso_riga{"distanza_negativa", {"--max-distance=-1"}, "! cli_bad_distance valore=-1"},
        caso_riga{"distanza_con_esponente", {"--max-distance", "1e3"}, "! cli_bad_distance valore=1e3"},
        caso_riga{"distanza_vuota", {"--max-distance="}, "! cli_bad_distance valore="},
        caso_riga{"il_valore_sbagliato_prima_dell_opzione_sconosciuta", {"--max-distance", "abc", "--bogus"},
                  "! cli_bad_distance valore=abc"},
        caso_riga{"l_aiuto_non_copre_un_errore", {"--help", "--bogus"}, "! cli_unknown_option opzione=--bogus"},
        caso_riga{"rigoroso_senza_valore", {"--strict=1"}, "! cli_unexpected_argument opzione=--strict"},
        caso_riga{"rigoroso_non_ha_la_corta", {"-s"}, "! cli_unknown_option opzione=-s"},
        // How long to wait for another conversion's lock: seconds, 0 giving up at once.
        caso_riga{"attesa_in_secondi", {"--wait-lock", "2.5", "a.gpx"}, "converti attesa=2.5 : a.gpx"},
        caso_riga{"attesa_zero", {"--wait-lock=0"}, "converti attesa=0.0 :"},
        caso_riga{"attesa_negativa", {"--wait-lock=-1"}, "! cli_bad_wait valore=-1"},
        caso_riga{"attesa_non_numero", {"--wait-lock=forever"}, "! cli_bad_wait valore=forever"}),
    [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
