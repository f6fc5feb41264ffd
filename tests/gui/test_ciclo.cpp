// The desktop loop driven through its real dialogs on Qt's offscreen platform: a timer finds
// each new modal dialog, records what it shows and acts on it once, as a user would.
#include "ui/ciclo.h"
#include "input/wpt.h"
#include "testi/messaggi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace gpxnotes;

namespace {

// How long one flow may take before the watchdog closes every dialog and fails the test.
constexpr int durata_massima_ms = 20000;

// The kind decides which fields of modale_vista are filled; for "altro" only the title, the
// parent, the root's visibility and the cursor are recorded.
enum class genere_modale { file, messaggio, altro };

// What one modal dialog showed when it opened.
struct modale_vista {
    genere_modale genere = genere_modale::altro;
    std::string titolo;
    std::string testo;
    QMessageBox::Icon icona = QMessageBox::NoIcon;
    // Sorted by value because the order of a box's buttons follows the layout of the platform. Yes
    // has a lower value than No, so a question reads as {Yes, No} everywhere.
    std::vector<QMessageBox::StandardButton> pulsanti;  // sorted
    // In the same order as pulsanti, so the first label of a question is that of Yes.
    std::vector<std::string> etichette;                 // button texts by standard button, '&' removed
    std::vector<std::string> filtri;                    // items of the file dialog's filter combo
    std::string etichetta_apri;                         // the file dialog's accept button, '&' removed
    bool file_esistente_singolo = false;                // file dialog: one existing file
    // The dialog's parent is the root window of the loop.
    bool della_radice = false;
    bool radice_visibile = false;
    bool cursore_occupato = false;
};

// One step of a flow: acts on the modal it is given; false when it is not the expected kind.
struct passo {
    // Used only in the error message when the step meets the wrong dialog.
    std::string nome;
    std::function<bool(QWidget&)> agisci;
};

// What one run of the loop left behind. It is filled while the dialogs are open and read by the
// tests after the loop has returned, when the dialogs no longer matter.
struct esito_regia {
    std::vector<modale_vista> viste;
    std::vector<std::string> errori;
    std::string traccia;
    // Counts the steps that were started, a failed one included, so it must be read together with
    // errori.
    std::size_t passi_eseguiti = 0;
    std::size_t passi_previsti = 0;
    bool cursore_occupato_alla_fine = false;
};

// Takes a copy because remove() changes the string in place. A button text such as "&Yes" becomes
// "Yes", which does not depend on where the shortcut stands.
std::string senza_mnemonico(QString testo) { return testo.remove(QLatin1Char('&')).toStdString(); }

// Reads the dialog without changing it. It has to run before the step acts, since the action
// closes the dialog.
modale_vista registra(QWidget& modale, const QWidget& radice) {
    modale_vista vista;
    vista.titolo = modale.windowTitle().toStdString();
    vista.della_radice = modale.parentWidget() == &radice;
    vista.radice_visibile = radice.isVisible();
    // Qt returns null when no override cursor is set, so a wait cursor left on during a dialog
    // shows here as true.
    vista.cursore_occupato = QGuiApplication::overrideCursor() != nullptr;
    if (auto* box = qobject_cast<QMessageBox*>(&modale)) {
        vista.genere = genere_modale::messaggio;
        vista.testo = box->text().toStdString();
        vista.icona = box->icon();
        for (QAbstractButton* pulsante : box->buttons()) vista.pulsanti.push_back(box->standardButton(pulsante));
        std::sort(vista.pulsanti.begin(), vista.pulsanti.end());
        // Goes through the sorted list, not through buttons(), to keep labels and buttons at the
        // same index.
        for (auto standard : vista.pulsanti) vista.etichette.push_back(senza_mnemonico(box->button(standard)->text()));
    } else if (auto* dialogo = qobject_cast<QFileDialog*>(&modale)) {
        vista.genere = genere_modale::file;
        vista.file_esistente_singolo =
            dialogo->fileMode() == QFileDialog::ExistingFile && dialogo->acceptMode() == QFileDialog::AcceptOpen;
        // These are the object names of the children in Qt's own file dialog. A native dialog
        // would not have them, which is why main turns native dialogs off. If a child is not
        // found, the field stays empty and the test that compares it fails.
        if (auto* combo = dialogo->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            for (int i = 0; i < combo->count(); ++i) vista.filtri.push_back(combo->itemText(i).toStdString());
        if (auto* pulsanti = dialogo->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            if (auto* apri = pulsanti->button(QDialogButtonBox::Open)) vista.etichetta_apri = senza_mnemonico(apri->text());
    }
    return vista;
}

// Ends the dialog as Escape or the cancel button would. A modal widget that is not a QDialog is
// left alone.
void chiudi(QWidget& modale) {
    if (auto* dialogo = qobject_cast<QDialog*>(&modale)) dialogo->reject();
}

// Types the path in the name field and confirms, as a user would. It gives false for a dialog of
// another kind, and the run then records the step as failed.
passo scegli(const QString& file) {
    return {"scegli " + file.toStdString(), [file](QWidget& modale) {
                auto* dialogo = qobject_cast<QFileDialog*>(&modale);
                auto* campo = dialogo ? dialogo->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
                if (!campo) return false;
                campo->setText(file);
                // accept() is protected in QFileDialog but public in QDialog. The call is virtual,
                // so the file dialog's own version still runs and checks the chosen file.
                static_cast<QDialog*>(dialogo)->accept();
                return true;
            }};
}

// Accepts only a file dialog: a message box at this point is an error in the flow, even though it
// could be rejected too.
passo annulla() {
    return {"annulla", [](QWidget& modale) {
                auto* dialogo = qobject_cast<QFileDialog*>(&modale);
                if (!dialogo) return false;
                dialogo->reject();
                return true;
            }};
}

passo premi(QMessageBox::StandardButton standard, std::string nome) {
    return {"premi " + nome, [standard](QWidget& modale) {
                auto* box = qobject_cast<QMessageBox*>(&modale);
                // Null both for a dialog that is not a message box and for a box without this
                // button, so one test below covers the two cases.
                QAbstractButton* pulsante = box ? box->button(standard) : nullptr;
                if (!pulsante) return false;
                // A click, rather than closing the box directly, lets the box record which button
                // ended it; the loop reads its answer from that.
                pulsante->click();
                return true;
            }};
}

passo premi_si() { return premi(QMessageBox::Yes, "Yes"); }
passo premi_no() { return premi(QMessageBox::No, "No"); }
passo premi_ok() { return premi(QMessageBox::Ok, "OK"); }

// Runs the loop on a fresh hidden root window while the steps answer its dialogs in turn.
esito_regia esegui_con_regia(std::vector<passo> passi) {
    esito_regia esito;
    esito.passi_previsti = passi.size();
    QWidget radice;
    std::ostringstream traccia;
    bool scaduto = false;
    // Becomes null when the dialog is destroyed. With a plain pointer, a later dialog created at
    // the same address would be taken for the one already answered, and the flow would hang until
    // the watchdog.
    QPointer<QWidget> ultima;

    QTimer sonda;
    sonda.setInterval(10);
    QObject::connect(&sonda, &QTimer::timeout, [&] {
        QWidget* modale = QApplication::activeModalWidget();
        // Between two dialogs, or while one is closing, there is nothing to answer; the next tick
        // looks again.
        if (!modale) return;
        // Once time is up no more steps are played: each tick closes whatever dialog is open, so
        // that the loop can come to its end and the test can report the failure.
        if (scaduto) {
            chiudi(*modale);
            return;
        }
        // A dialog stays open over several ticks; without this test it would be recorded and
        // answered again at each of them.
        if (modale == ultima) return;
        ultima = modale;
        // Runs on a later pass of the event loop, outside the probe's own call. The dialog is the
        // context object, so if it is destroyed first the call is dropped and the captured pointer
        // is not used. The references stay good because this function is still waiting in
        // esegui_ciclo.
        QTimer::singleShot(0, modale, [&, modale] {
            esito.viste.push_back(registra(*modale, radice));
            // More dialogs than steps: recorded as an error and closed at once, instead of waiting
            // for the watchdog.
            if (esito.passi_eseguiti == passi.size()) {
                esito.errori.push_back("dialogo inatteso: " + modale->windowTitle().toStdString());
                chiudi(*modale);
                return;
            }
            // The index moves on before the step acts, so the next dialog gets the next step
            // whatever happens here. With two steps and a failure in the second, the count is
            // still 2, and it is the error text that fails the test.
            const passo& attuale = passi[esito.passi_eseguiti++];
            if (!attuale.agisci(*modale)) {
                esito.errori.push_back(attuale.nome + ": trovato " + modale->windowTitle().toStdString());
                // A step that does not fit leaves the dialog open; closing it lets the flow go on.
                chiudi(*modale);
            }
        });
    });
    QTimer guardia;
    guardia.setSingleShot(true);
    // Only raises the flag, and the probe does the closing. Both timers need a running event loop,
    // so a conversion that never returned would not be stopped by this.
    QObject::connect(&guardia, &QTimer::timeout, [&] {
        scaduto = true;
        esito.errori.push_back("tempo scaduto");
    });
    // Both timers must start before the call below, which does not return until the last dialog
    // has been answered.
    sonda.start();
    guardia.start(durata_massima_ms);

    esegui_ciclo(radice, traccia);

    // Read after the loop has ended, so the line written when the user cancels is included.
    esito.traccia = traccia.str();
    esito.cursore_occupato_alla_fine = QGuiApplication::overrideCursor() != nullptr;
    return esito;
}

// What holds for every flow: all steps done and nothing else asked, every dialog owned by
// the never-shown root window, the normal cursor whenever a dialog is open and at the end.
void verifica_regia(const esito_regia& esito) {
    EXPECT_TRUE(esito.errori.empty()) << ::testing::PrintToString(esito.errori);
    // Catches a loop that ended early: no dialog was wrong, so no error was recorded, but some
    // steps were left over.
    EXPECT_EQ(esito.passi_eseguiti, esito.passi_previsti);
    for (const auto& vista : esito.viste) {
        EXPECT_TRUE(vista.della_radice) << vista.titolo;
        EXPECT_FALSE(vista.radice_visibile) << vista.titolo;
        EXPECT_FALSE(vista.cursore_occupato) << vista.titolo;
    }
    EXPECT_FALSE(esito.cursore_occupato_alla_fine);
}

// Checks only the form of a warning, with OK as its single button; title and text differ by cause
// and are left to the caller.
void verifica_avviso(const modale_vista& vista) {
    EXPECT_EQ(vista.genere, genere_modale::messaggio);
    EXPECT_EQ(vista.icona, QMessageBox::Warning);
    EXPECT_EQ(vista.pulsanti, std::vector<QMessageBox::StandardButton>{QMessageBox::Ok});
}

void verifica_domanda(const modale_vista& vista, const std::string& titolo, const std::string& testo) {
    EXPECT_EQ(vista.genere, genere_modale::messaggio);
    EXPECT_EQ(vista.icona, QMessageBox::Question);
    // The order is that of the sorted list in modale_vista, not the order on screen.
    EXPECT_EQ(vista.pulsanti, (std::vector<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No}));
    EXPECT_EQ(vista.titolo, titolo);
    EXPECT_EQ(vista.testo, testo);
}

bool contiene(const std::string& testo, const std::string& parte) { return testo.find(parte) != std::string::npos; }

// The lines come back without their line end, and a last line without one is included. Used to
// count the trace lines of one kind.
std::vector<std::string> righe_che_iniziano(const std::string& testo, const std::string& inizio) {
    std::vector<std::string> righe;
    std::istringstream flusso(testo);
    for (std::string riga; std::getline(flusso, riga);)
        if (riga.starts_with(inizio)) righe.push_back(riga);
    return righe;
}

// Gives each test an empty folder, which is also the working folder, and English texts. Working
// folder, language and translators belong to the whole process, so TearDown puts them back for the
// next test.
class ciclo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cartella.isValid());
        cartella_di_prima = QDir::currentPath();
        // The dialog opens in the working folder: a cancelled run must leave it untouched.
        QDir::setCurrent(cartella.path());
        LANG = "en";
    }

    void TearDown() override {
        QDir::setCurrent(cartella_di_prima);
        // Translators owned by the application object would go on translating Qt's texts in the
        // tests that follow. Deleting one also removes it from the application.
        qDeleteAll(QCoreApplication::instance()->findChildren<QTranslator*>());
        LANG = "en";
    }

    // Copies a fixture into the test folder (optionally into a subfolder) and returns its path.
    QString copia(const QString& fixture, const QString& destinazione) {
        const QString percorso = cartella.filePath(destinazione);
        QDir().mkpath(QFileInfo(percorso).path());
        // An EXPECT and not an ASSERT, since the fatal form needs a function that returns void.
        // DATI_TEST has to be a string literal, as it is joined to the one beside it.
        EXPECT_TRUE(QFile::copy(QStringLiteral(DATI_TEST "/") + fixture, percorso)) << fixture.toStdString();
        return percorso;
    }

    QStringList contenuto(const QString& sottocartella = QString()) const {
        // Hidden and system entries are listed too, so leftovers such as temporary files show up.
        // Sorting by name lets the tests compare the whole list.
        return QDir(cartella.filePath(sottocartella))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Deleted with the fixture, after TearDown has left it as the working folder; some systems
    // refuse to remove a folder in use.
    QTemporaryDir cartella;
    QString cartella_di_prima;
};

TEST_F(ciclo, annullare_il_dialogo_chiude_senza_scrivere_nulla) {
    // A file that could be converted is present, so the unchanged folder below shows that
    // cancelling did nothing, not that there was nothing to do.
    copia("giro.gpx", "giro.gpx");
    const auto esito = esegui_con_regia({annulla()});
    verifica_regia(esito);

    // Must be fatal: the lines below index this vector.
    ASSERT_EQ(esito.viste.size(), 1u);
    const auto& dialogo = esito.viste[0];
    EXPECT_EQ(dialogo.genere, genere_modale::file);
    EXPECT_TRUE(dialogo.file_esistente_singolo);
    EXPECT_EQ(dialogo.titolo, "Select GPX file");
    EXPECT_EQ(dialogo.filtri, std::vector<std::string>{"GPX file (*.gpx)"});
    EXPECT_EQ(esito.traccia, "No file selected.\n");
    EXPECT_EQ(contenuto(), QStringList{"giro.gpx"});
}

struct caso_percorso {
    // Becomes part of the test's name, for which GoogleTest takes only ASCII letters, digits and
    // underscores; the path itself is in the other fields.
    const char* nome;
    const char* sottocartella;
    const char* file;
};

class conversione_riuscita : public ciclo, public ::testing::WithParamInterface<caso_percorso> {};

TEST_P(conversione_riuscita, la_domanda_mostra_i_due_percorsi_e_no_chiude) {
    const auto caso = GetParam();
    const QString sottocartella = QString::fromUtf8(caso.sottocartella);
    const QString nome = QString::fromUtf8(caso.file);
    // Joined only when there is a subfolder; otherwise the path would start with a slash and no
    // longer be under the test folder as intended.
    const QString gpx = copia("giro.gpx", sottocartella.isEmpty() ? nome : sottocartella + "/" + nome);
    // Drops only the last extension, as the program does when it names its documents.
    const QString base = QFileInfo(nome).completeBaseName();
    const QString orig = QFileInfo(gpx).path() + "/ORIG" + base + ".json";
    const QString rdp = QFileInfo(gpx).path() + "/RDP" + base + ".json";

    const auto esito = esegui_con_regia({scegli(gpx), premi_no()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 2u);
    // Dialog 0 is the file dialog and dialog 1 the question. The text must hold both full paths,
    // the ORIG document first.
    verifica_domanda(esito.viste[1], "Conversion completed",
                     "File created successfully:\n\n" + orig.toStdString() + "\n" + rdp.toStdString() +
                         "\n\nDo you want to convert another file?");
    EXPECT_TRUE(QFileInfo(orig).isFile()) << orig.toStdString();
    EXPECT_TRUE(QFileInfo(rdp).isFile()) << rdp.toStdString();
    EXPECT_TRUE(contiene(esito.traccia, "JSON creato: " + orig.toStdString() + "\n")) << esito.traccia;
    EXPECT_TRUE(contiene(esito.traccia, "JSON creato: " + rdp.toStdString() + "\n")) << esito.traccia;
    // Answering No ends the loop without another file dialog, so the line for a cancelled choice
    // must not appear.
    EXPECT_FALSE(contiene(esito.traccia, "No file selected.")) << esito.traccia;
}

// The second row has accents, a space and Chinese characters in folder and file name, so the paths
// must survive the way from dialog to disk, message and trace.
INSTANTIATE_TEST_SUITE_P(percorsi, conversione_riuscita,
                         ::testing::Values(caso_percorso{"ascii", "", "giro.gpx"},
                                           caso_percorso{"lettere_non_ascii", "Escursión à Zürich 山道", "tappa ñ.gpx"}),
                         [](const auto& info) { return std::string(info.param.nome); });

// The track has no waypoints and the folder has no .wpt file, so the run stops. This follows the
// longer path: file, warning, question, and after Yes the file dialog again, which is cancelled.
TEST_F(ciclo, run_interrotto_avvisa_poi_chiede_se_riprovare_e_si_riapre_il_dialogo) {
    const QString gpx = copia("solo_traccia.gpx", "solo_traccia.gpx");
    const auto esito = esegui_con_regia({scegli(gpx), premi_ok(), premi_si(), annulla()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 4u);
    verifica_avviso(esito.viste[1]);
    EXPECT_EQ(esito.viste[1].titolo, "Waypoints not found");
    EXPECT_EQ(esito.viste[1].testo, "Conversion stopped.\n\nNo .wpt file was found in the same folder as the track file.");
    verifica_domanda(esito.viste[2], "Conversion completed", "Do you want to select another file?");
    EXPECT_EQ(esito.viste[3].genere, genere_modale::file);
    EXPECT_TRUE(contiene(esito.traccia, "Conversione interrotta: ")) << esito.traccia;
    EXPECT_TRUE(esito.traccia.ends_with("\nNo file selected.\n")) << esito.traccia;
    // A stopped run must leave no document behind, not even a partial one.
    EXPECT_EQ(contenuto(), QStringList{"solo_traccia.gpx"});
}

TEST_F(ciclo, si_porta_a_una_seconda_conversione) {
    const QString primo = copia("giro.gpx", "primo.gpx");
    const QString secondo = copia("giro.gpx", "secondo.gpx");
    const auto esito = esegui_con_regia({scegli(primo), premi_si(), scegli(secondo), premi_no()});
    verifica_regia(esito);

    const std::string radice = cartella.path().toStdString() + "/";
    ASSERT_EQ(esito.viste.size(), 4u);
    // After Yes the loop shows a file dialog again, not a message; this is what makes the third
    // step possible.
    EXPECT_EQ(esito.viste[2].genere, genere_modale::file);
    verifica_domanda(esito.viste[1], "Conversion completed",
                     "File created successfully:\n\n" + radice + "ORIGprimo.json\n" + radice +
                         "RDPprimo.json\n\nDo you want to convert another file?");
    verifica_domanda(esito.viste[3], "Conversion completed",
                     "File created successfully:\n\n" + radice + "ORIGsecondo.json\n" + radice +
                         "RDPsecondo.json\n\nDo you want to convert another file?");
    EXPECT_EQ(contenuto(), (QStringList{"ORIGprimo.json", "ORIGsecondo.json", "RDPprimo.json", "RDPsecondo.json",
                                        "primo.gpx", "secondo.gpx"}));
    // Two runs with two documents each: 4 lines. A second run that repeated the first would
    // already fail on the folder's content above.
    EXPECT_EQ(righe_che_iniziano(esito.traccia, "JSON creato: ").size(), 4u) << esito.traccia;
}

// A file that cannot be converted: how the folder is prepared, the file chosen, and the name
// that the warning must mention.
struct caso_errore {
    const char* nome;
    const char* fixture;
    const char* cartella_di_ostacolo;  // a folder created where the program needs a file, or ""
    // Either the input or the obstacle, whichever the user has to look at.
    const char* nome_nel_testo;
    bool ostacolo_troppo_grande = false;  // the obstacle is a file larger than a companion may be
};

class file_non_convertibile : public ciclo, public ::testing::WithParamInterface<caso_errore> {};

// The warning must not end the program. The flow is that of a stopped run, but with the general
// error title and one "Errore: " line in the trace.
TEST_P(file_non_convertibile, avvisa_traccia_una_riga_e_chiede_se_riprovare) {
    const auto caso = GetParam();
    const QString gpx = copia(caso.fixture, caso.fixture);
    // Here the field that otherwise names a folder gives the name of the file to create.
    if (caso.ostacolo_troppo_grande) {
        QFile grande(cartella.filePath(caso.cartella_di_ostacolo));
        ASSERT_TRUE(grande.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that must be refused.
        ASSERT_TRUE(grande.resize(static_cast<qint64>(DIMENSIONE_MASSIMA_WPT) + 1));  // sparse: no disk used
    } else if (*caso.cartella_di_ostacolo) {
        // A folder that bears the name of an output document keeps the program from creating the
        // file.
        ASSERT_TRUE(QDir(cartella.path()).mkdir(caso.cartella_di_ostacolo));
    }
    // Taken after the obstacle is in place, so that the comparison at the end sees only what the
    // run itself changed.
    const QStringList prima = contenuto();

    const auto esito = esegui_con_regia({scegli(gpx), premi_ok(), premi_si(), annulla()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 4u);
    const auto& avviso = esito.viste[1];
    verifica_avviso(avviso);
    EXPECT_EQ(avviso.titolo, testo_in("en", "error_title"));
    EXPECT_TRUE(contiene(avviso.testo, caso.nome_nel_testo)) << avviso.testo;
    // One line break at most, so two lines: the message must stay short and not carry a whole
    // report from the parser.
    EXPECT_LE(std::count(avviso.testo.begin(), avviso.testo.end(), '\n'), 1) << avviso.testo;
    // The program is still running: the retry question, then the file dialog again.
    verifica_domanda(esito.viste[2], "Conversion completed", "Do you want to select another file?");
    EXPECT_EQ(esito.viste[3].genere, genere_modale::file);
    EXPECT_EQ(righe_che_iniziano(esito.traccia, "Errore: ").size(), 1u) << esito.traccia;
    EXPECT_FALSE(contiene(esito.traccia, "JSON creato")) << esito.traccia;
    EXPECT_TRUE(esito.traccia.ends_with("\nNo file selected.\n")) << esito.traccia;
    // Also holds when only the ORIG document is blocked: the RDP document must not be left behind
    // alone.
    EXPECT_EQ(contenuto(), prima);
}

INSTANTIATE_TEST_SUITE_P(
    errori, file_non_convertibile,
    ::testing::Values(caso_errore{"xml_non_ben_formato", "rotto.gpx", "", "rotto.gpx"},
                      caso_errore{"coordinata_non_numerica", "coordinata.gpx", "", "coordinata.gpx"},
                      caso_errore{"documento_non_scrivibile", "giro.gpx", "ORIGgiro.json", "ORIGgiro.json"},
                      caso_errore{"file_wpt_troppo_grande", "solo_traccia.gpx", "solo_traccia.wpt", "solo_traccia.wpt", true}),
    [](const auto& info) { return std::string(info.param.nome); });

// The texts of one language, as the user must see them.
struct caso_lingua {
    const char* nome;
    const char* locale;  // value of LANG, with LC_ALL and LC_MESSAGES unset
    const char* seleziona;
    const char* filtro;
    const char* apri;
    const char* nessun_file;
    const char* avviso_titolo;
    const char* avviso_testo;
    const char* completato_titolo;
    // The text before the two paths; completato_dopo follows them. The test puts the paths in
    // between because they change with the temporary folder.
    const char* completato_prima;
    const char* completato_dopo;
    const char* riprova;
    // The labels on Qt's standard buttons, compared without the shortcut mark.
    const char* si;
    const char* no;
    const char* ok;
};

class lingua_dei_dialoghi : public ciclo, public ::testing::WithParamInterface<caso_lingua> {};

TEST_P(lingua_dei_dialoghi, testi_e_pulsanti_nella_lingua_del_locale) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the language comes from the user default locale, not the environment";
#endif
    const auto caso = GetParam();
    // LC_ALL and LC_MESSAGES come before LANG in the order of the locale variables, so values from
    // the machine that runs the tests would hide the one under test.
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", caso.locale);
    // Must follow the change of environment and come before the dialogs are created, since they
    // take their texts when they are built.
    imposta_lingua(*QCoreApplication::instance());

    const QString senza_wpt = copia("solo_traccia.gpx", "solo_traccia.gpx");
    const QString gpx = copia("giro.gpx", "giro.gpx");
    // One flow that shows every text once: dialogs 0, 3 and 5 are file dialogs, 1 is the warning,
    // 2 the question after a stopped run, and 4 the question after a successful one.
    const auto esito = esegui_con_regia({scegli(senza_wpt), premi_ok(), premi_si(), scegli(gpx), premi_si(), annulla()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 6u);
    const auto& dialogo = esito.viste[0];
    EXPECT_EQ(dialogo.titolo, caso.seleziona);
    EXPECT_EQ(dialogo.filtri, std::vector<std::string>{caso.filtro});
    EXPECT_EQ(dialogo.etichetta_apri, caso.apri);

    const auto& avviso = esito.viste[1];
    verifica_avviso(avviso);
    EXPECT_EQ(avviso.titolo, caso.avviso_titolo);
    EXPECT_EQ(avviso.testo, caso.avviso_testo);
    EXPECT_EQ(avviso.etichette, std::vector<std::string>{caso.ok});

    verifica_domanda(esito.viste[2], caso.completato_titolo, caso.riprova);
    // Yes first, then No, as the buttons were sorted by value and not by label.
    EXPECT_EQ(esito.viste[2].etichette, (std::vector<std::string>{caso.si, caso.no}));

    const std::string radice = cartella.path().toStdString() + "/";
    verifica_domanda(esito.viste[4], caso.completato_titolo,
                     std::string(caso.completato_prima) + radice + "ORIGgiro.json\n" + radice + "RDPgiro.json" +
                         caso.completato_dopo);
    EXPECT_EQ(esito.viste[4].etichette, (std::vector<std::string>{caso.si, caso.no}));
    EXPECT_EQ(esito.viste[5].titolo, caso.seleziona);

    EXPECT_TRUE(esito.traccia.ends_with(std::string("\n") + caso.nessun_file + "\n")) << esito.traccia;
    // The trace of the conversion stays Italian in every language.
    EXPECT_TRUE(contiene(esito.traccia, "JSON creato: " + radice + "ORIGgiro.json\n")) << esito.traccia;
}

// The plain "C" locale names no language, and the expected texts for it are the English ones.
// Spanish is the row in which the OK button has a different label.
INSTANTIATE_TEST_SUITE_P(
    lingue, lingua_dei_dialoghi,
    ::testing::Values(
        caso_lingua{"italiano", "it_IT.UTF-8", "Seleziona file GPX", "File GPX (*.gpx)", "Apri",
                    "Nessun file selezionato.", "Waypoint non trovati",
                    "Conversione interrotta.\n\nNon è stato trovato alcun file .wpt nella stessa cartella del file "
                    "traccia.",
                    "Conversione completata", "File creato correttamente:\n\n", "\n\nVuoi convertire un altro file?",
                    "Vuoi selezionare un altro file?", "Sì", "No", "OK"},
        caso_lingua{"spagnolo", "es_ES.UTF-8", "Selecciona archivo GPX", "Archivo GPX (*.gpx)", "Abrir",
                    "Ningún archivo seleccionado.", "Waypoints no encontrados",
                    "Conversión interrumpida.\n\nNo se ha encontrado ningún archivo .wpt en la misma carpeta del "
                    "archivo de track.",
                    "Conversión completada", "Archivo creado correctamente:\n\n",
                    "\n\n¿Quieres convertir otro archivo?", "¿Quieres seleccionar otro archivo?", "Sí", "No", "Aceptar"},
        caso_lingua{"inglese_dal_locale_c", "C", "Select GPX file", "GPX file (*.gpx)", "Open", "No file selected.",
                    "Waypoints not found",
                    "Conversion stopped.\n\nNo .wpt file was found in the same folder as the track file.",
                    "Conversion completed", "File created successfully:\n\n",
                    "\n\nDo you want to convert another file?", "Do you want to select another file?", "Yes",
                    "No", "OK"}),
    [](const auto& info) { return std::string(info.param.nome); });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Read when the application object is created, so it must be set before that; the tests then
    // need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The file dialog keeps its history in the user's configuration folder: give it one of
    // its own, so that no run leaves anything behind or sees what an earlier one left.
    QTemporaryDir configurazione;
    // Declared ahead of the application object, the folder is also destroyed after it, so settings
    // saved on exit still find their place.
    qputenv("XDG_CONFIG_HOME", configurazione.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", configurazione.path().toLocal8Bit());
    // Forces Qt's own widget dialogs, whose child widgets the steps and registra look up by name.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // One application object serves all tests, as Qt allows a single one at a time; this is why
    // the fixture has to clean up translators.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
