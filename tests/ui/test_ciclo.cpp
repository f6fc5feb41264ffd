// The desktop loop driven through its real dialogs on Qt's offscreen platform: a timer finds
// each new modal dialog, records what it shows and acts on it once, as a user would.
#include "ui/ciclo.h"
#include "ui/ciclo_prove.h"
#include "ui/finestre.h"
#include "ui/argomenti.h"
#include "input/wpt.h"
#include "testi/messaggi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSettings>
#include <QShortcut>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QAbstractTextDocumentLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QXmlStreamReader>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace gpxnotes;

namespace {

// How long one flow may take before the watchdog closes every dialog and fails the test.
constexpr int durata_massima_ms = 20000;

// The pixels a dialog's frame centre may lie from the screen's centre: the rounding of an
// odd size.
constexpr int tolleranza_centro = 1;

enum class genere_modale { file, messaggio, avanzamento, immagine, roadbook, altro };

// One picture of the picture window, as it was drawn.
struct immagine_vista {
    std::string scheda;         // the tab's label, empty without tabs
    bool valida = false;        // its SVG renderer read the picture
    QSizeF proporzioni;         // the picture's viewBox
    QSize dimensione;           // the widget
    QRect disegnata;            // where the picture's white ground was drawn
    int pixel_rossi = 0;        // pixels of a far tie's red (and its distance's)
    int pixel_blu = 0;          // pixels of the reduced track's blue
    QSize dimensione_cambiata;  // the last one's, once the window was resized
    QRect disegnata_cambiata;
};

// One roadbook of the roadbook window, as its view showed it.
struct roadbook_visto {
    std::string scheda;          // the tab's label, empty without tabs
    bool pronto = false;         // its PDF read
    int pagine = 0;
    bool piu_pagine = false;     // the view shows all pages, one under the other
    std::string testo;           // the text of its first page
    QSizeF pagina;               // the first page's size in points
    double zoom = 0.0;           // the view's zoom as it opened
    QSize viewport;
};

// What one modal dialog showed when it opened.
struct modale_vista {
    genere_modale genere = genere_modale::altro;
    std::string titolo;
    std::string testo;                                  // message box: its text; progress window: its label
    QMessageBox::Icon icona = QMessageBox::NoIcon;
    std::vector<QMessageBox::StandardButton> pulsanti;  // sorted
    std::vector<std::string> etichette;                 // button texts by standard button, '&' removed
    std::string dettagli;                               // message box: the text behind Show Details
    std::string etichetta_dettagli;                     // message box: the Show Details button, '&' removed
    std::string etichetta_immagine;                     // message box: the Show Picture button, '&' removed
    std::string etichetta_roadbook;                     // message box: the Show Roadbook button, '&' removed
    std::vector<std::string> etichette_esportazioni;    // message box: the buttons under the details
    std::vector<immagine_vista> immagini;               // picture window: its pictures
    std::vector<roadbook_visto> roadbook;               // roadbook window: its roadbooks
    std::vector<std::string> filtri;                    // items of the file dialog's filter combo
    std::string etichetta_apri;                         // the file dialog's accept button, '&' removed
    bool file_esistente_singolo = false;                // file dialog: one existing file
    std::string cartella;                               // file dialog: the folder it opened in
    std::vector<std::string> colonne_tagliate;          // file dialog: columns or sidebar not shown whole
    bool barra_occupata = false;                        // progress window: a busy bar (range 0, 0)
    std::size_t pulsanti_presenti = 0;                  // progress window: buttons of any kind
    Qt::WindowFlags bottoni_del_titolo;                 // progress window: the title bar's buttons
    double quota_barra = -1.0;                          // progress window: the share its bar shows
    bool della_radice = false;
    bool radice_visibile = false;
    bool cursore_occupato = false;
    bool avanzamento_visibile = false;                  // a progress window was on screen meanwhile
    std::string traccia;                                // the trace written so far
    QRect cornice;                                      // the window with its frame
    QRect schermo;                                      // the available area of the screen with the pointer
    qint64 ms = 0;                                      // when it opened, from the start of the flow
};

// One step of a flow: acts on the modal it is given; false when it is not the expected kind.
struct passo {
    std::string nome;
    std::function<bool(QWidget&)> agisci;
    bool avanzamento = false;  // the step is for the progress window
};

struct esito_regia {
    std::vector<modale_vista> viste;
    std::vector<std::string> errori;
    std::string traccia;
    std::size_t passi_eseguiti = 0;
    std::size_t passi_previsti = 0;
    bool cursore_occupato_alla_fine = false;
    int comparse_avanzamento = 0;  // how many times a progress window was shown
};

// Holds the conversion runs at their start until a step lets them go (or the watchdog's
// time is up); it records the thread each run works on.
struct freno {
    std::mutex mutex;
    std::condition_variable segnale;
    bool rilasciato = false;
    std::thread::id filo_del_run;

    void tieni() {
        std::unique_lock blocco(mutex);
        filo_del_run = std::this_thread::get_id();
        segnale.wait_for(blocco, std::chrono::milliseconds(durata_massima_ms), [this] { return rilasciato; });
    }
    void rilascia() {
        {
            std::lock_guard blocco(mutex);
            rilasciato = true;
        }
        segnale.notify_all();
    }
};

// Counts the progress windows that are shown, however briefly.
class contatore_avanzamento : public QObject {
public:
    int comparse = 0;

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override {
        if (evento->type() == QEvent::Show && oggetto->objectName() == QLatin1String("avanzamento")) ++comparse;
        return false;
    }
};

std::string senza_mnemonico(QString testo) { return testo.remove(QLatin1Char('&')).toStdString(); }

bool avanzamento_visibile() {
    for (QWidget* finestra : QApplication::topLevelWidgets())
        if (finestra->objectName() == QLatin1String("avanzamento") && finestra->isVisible()) return true;
    return false;
}

QRect area_del_puntatore() {
    QScreen* schermo = QGuiApplication::screenAt(QCursor::pos());
    if (!schermo) schermo = QGuiApplication::primaryScreen();
    return schermo->availableGeometry();
}

// The file dialog's list and sidebar, checked against what their contents need: a name up to
// about 40 characters, the size, type and date columns and the sidebar's entries whole, and
// the columns within the list's width.
std::vector<std::string> colonne_tagliate(QFileDialog& dialogo) {
    std::vector<std::string> tagliate;
    auto* elenco = dialogo.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* lato = dialogo.findChild<QListView*>(QStringLiteral("sidebar"));
    if (!elenco || !lato) return {"list or sidebar missing"};
    const QAbstractItemView& vista = *elenco;
    const QHeaderView& testata = *elenco->header();
    int somma = 0;
    for (int i = 0; i < testata.count(); ++i) {
        int serve = std::max(testata.sectionSizeHint(i), vista.sizeHintForColumn(i));
        if (i == 0) serve = std::min(serve, 40 * elenco->fontMetrics().averageCharWidth());
        somma += testata.sectionSize(i);
        if (testata.sectionSize(i) < serve)
            tagliate.push_back(testata.model()->headerData(i, Qt::Horizontal).toString().toStdString() + ": " +
                               std::to_string(testata.sectionSize(i)) + " < " + std::to_string(serve));
    }
    if (somma > elenco->viewport()->width())
        tagliate.push_back("columns " + std::to_string(somma) + " > list " + std::to_string(elenco->viewport()->width()));
    const int serve_lato = static_cast<const QAbstractItemView&>(*lato).sizeHintForColumn(0);
    if (lato->viewport()->width() < serve_lato)
        tagliate.push_back("sidebar " + std::to_string(lato->viewport()->width()) + " < " + std::to_string(serve_lato));
    return tagliate;
}

// Draws the widget into an image and counts its pixels by colour; returns where its white
// pixels lie (the picture's ground).
QRect conta_pixel(QWidget& disegno, int& rossi, int& blu) {
    QRect bianchi;
    const QImage pixel = disegno.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixel.height(); ++y)
        for (int x = 0; x < pixel.width(); ++x) {
            const QColor c = pixel.pixelColor(x, y);
            if (c == Qt::white) bianchi |= QRect(x, y, 1, 1);
            if (c.red() > 2 * c.green() + 40 && c.red() > 2 * c.blue() + 40 && c.green() < 110) ++rossi;
            if (c.blue() > c.red() + 40 && c.blue() > c.green() + 20) ++blu;
        }
    return bianchi;
}

// The pictures of the picture window: each drawn into an image of its widget, whose pixels
// are counted by colour.
std::vector<immagine_vista> guarda_immagini(QWidget& finestra) {
    std::vector<immagine_vista> immagini;
    auto* schede = finestra.findChild<QTabWidget*>();
    QList<QWidget*> disegni = finestra.findChildren<QWidget*>(QStringLiteral("immagine"));
    if (schede) {  // in the tabs' order
        disegni.clear();
        for (int i = 0; i < schede->count(); ++i) disegni.append(schede->widget(i));
    }
    for (QWidget* disegno : disegni) {
        immagine_vista vista;
        if (schede) {  // shown as a click on its tab shows it
            schede->setCurrentWidget(disegno);
            QCoreApplication::processEvents();
            vista.scheda = schede->tabText(schede->indexOf(disegno)).toStdString();
        }
        if (auto* lettore = disegno->findChild<QSvgRenderer*>()) {
            vista.valida = lettore->isValid();
            vista.proporzioni = lettore->viewBoxF().size();
        }
        vista.dimensione = disegno->size();
        vista.disegnata = conta_pixel(*disegno, vista.pixel_rossi, vista.pixel_blu);
        immagini.push_back(vista);
    }
    // The window made wider and lower, as a user may make it: the picture keeps its
    // proportions.
    if (!immagini.empty()) {
        finestra.resize(finestra.width() + 300, finestra.height() - 100);
        QCoreApplication::processEvents();
        int rossi = 0, blu = 0;
        immagini.back().dimensione_cambiata = disegni.back()->size();
        immagini.back().disegnata_cambiata = conta_pixel(*disegni.back(), rossi, blu);
    }
    return immagini;
}

// The roadbooks of the roadbook window, in the tabs' order.
std::vector<roadbook_visto> guarda_roadbook(QWidget& finestra) {
    std::vector<roadbook_visto> visti;
    auto* schede = finestra.findChild<QTabWidget*>();
    QList<QPdfView*> viste = finestra.findChildren<QPdfView*>();
    if (schede) {
        viste.clear();
        for (int i = 0; i < schede->count(); ++i) viste.append(static_cast<QPdfView*>(schede->widget(i)));
    }
    for (QPdfView* v : viste) {
        roadbook_visto r;
        if (schede) r.scheda = schede->tabText(schede->indexOf(v)).toStdString();
        QPdfDocument* d = v->document();
        r.pronto = d && d->status() == QPdfDocument::Status::Ready;
        r.pagine = d ? d->pageCount() : 0;
        r.piu_pagine = v->pageMode() == QPdfView::PageMode::MultiPage;
        if (r.pagine > 0) {
            r.testo = d->getAllText(0).text().toStdString();
            r.pagina = d->pagePointSize(0);
        }
        r.zoom = v->zoomFactor();
        r.viewport = v->viewport()->size();
        visti.push_back(r);
    }
    return visti;
}

modale_vista registra(QWidget& modale, const QWidget& radice, const std::ostringstream& traccia,
                      const QElapsedTimer& orologio) {
    modale_vista vista;
    vista.titolo = modale.windowTitle().toStdString();
    vista.della_radice = modale.parentWidget() == &radice;
    vista.radice_visibile = radice.isVisible();
    vista.cursore_occupato = QGuiApplication::overrideCursor() != nullptr;
    vista.avanzamento_visibile = avanzamento_visibile();
    // The run writes only while no dialog of its own is open: reading here races with nothing.
    vista.traccia = traccia.str();
    vista.cornice = modale.frameGeometry();
    vista.schermo = area_del_puntatore();
    vista.ms = orologio.elapsed();
    if (auto* box = qobject_cast<QMessageBox*>(&modale)) {
        vista.genere = genere_modale::messaggio;
        vista.testo = box->text().toStdString();
        vista.icona = box->icon();
        vista.dettagli = box->detailedText().toStdString();
        for (QAbstractButton* pulsante : box->buttons()) {
            const auto standard = box->standardButton(pulsante);
            if (standard != QMessageBox::NoButton)
                vista.pulsanti.push_back(standard);
            else if (pulsante->objectName() == QLatin1String("mostra_immagine"))
                vista.etichetta_immagine = senza_mnemonico(pulsante->text());
            else if (pulsante->objectName() == QLatin1String("mostra_roadbook"))
                vista.etichetta_roadbook = senza_mnemonico(pulsante->text());
            else if (box->buttonRole(pulsante) == QMessageBox::ActionRole)
                vista.etichetta_dettagli = senza_mnemonico(pulsante->text());
        }
        for (const char* nome : {"salva_geojson", "salva_openrally", "salva_roadbook"})
            if (auto* pulsante = box->findChild<QPushButton*>(QLatin1String(nome)))
                vista.etichette_esportazioni.push_back(senza_mnemonico(pulsante->text()));
        std::sort(vista.pulsanti.begin(), vista.pulsanti.end());
        for (auto standard : vista.pulsanti) vista.etichette.push_back(senza_mnemonico(box->button(standard)->text()));
    } else if (auto* dialogo = qobject_cast<QFileDialog*>(&modale)) {
        vista.genere = genere_modale::file;
        vista.file_esistente_singolo =
            dialogo->fileMode() == QFileDialog::ExistingFile && dialogo->acceptMode() == QFileDialog::AcceptOpen;
        if (auto* combo = dialogo->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            for (int i = 0; i < combo->count(); ++i) vista.filtri.push_back(combo->itemText(i).toStdString());
        if (auto* pulsanti = dialogo->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            if (auto* apri = pulsanti->button(QDialogButtonBox::Open)) vista.etichetta_apri = senza_mnemonico(apri->text());
        vista.cartella = dialogo->directory().absolutePath().toStdString();
        vista.colonne_tagliate = colonne_tagliate(*dialogo);
    } else if (modale.objectName() == QLatin1String("finestra_immagine")) {
        vista.genere = genere_modale::immagine;
        vista.immagini = guarda_immagini(modale);
    } else if (modale.objectName() == QLatin1String("finestra_roadbook")) {
        vista.genere = genere_modale::roadbook;
        vista.roadbook = guarda_roadbook(modale);
    } else if (modale.objectName() == QLatin1String("avanzamento")) {
        vista.genere = genere_modale::avanzamento;
        if (auto* nome = modale.findChild<QLabel*>()) vista.testo = nome->text().toStdString();
        if (auto* barra = modale.findChild<QProgressBar*>()) {
            vista.barra_occupata = barra->minimum() == 0 && barra->maximum() == 0 && barra->isVisible();
            vista.quota_barra = barra->maximum() > barra->minimum()
                                    ? static_cast<double>(barra->value() - barra->minimum()) / (barra->maximum() - barra->minimum())
                                    : -1.0;
        }
        vista.pulsanti_presenti = static_cast<std::size_t>(modale.findChildren<QAbstractButton*>().size());
        for (QAbstractButton* pulsante : modale.findChildren<QAbstractButton*>())
            vista.etichette.push_back(senza_mnemonico(pulsante->text()));
        vista.bottoni_del_titolo = modale.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint |
                                                           Qt::WindowMinimizeButtonHint | Qt::WindowContextHelpButtonHint);
    }
    return vista;
}

void chiudi(QWidget& modale) {
    if (auto* dialogo = qobject_cast<QDialog*>(&modale)) dialogo->reject();
}

passo scegli(const QString& file) {
    return {"scegli " + file.toStdString(), [file](QWidget& modale) {
                auto* dialogo = qobject_cast<QFileDialog*>(&modale);
                auto* campo = dialogo ? dialogo->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
                if (!campo) return false;
                campo->setText(file);
                static_cast<QDialog*>(dialogo)->accept();
                return true;
            }};
}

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
                QAbstractButton* pulsante = box ? box->button(standard) : nullptr;
                if (!pulsante) return false;
                pulsante->click();
                return true;
            }};
}

passo premi_si() { return premi(QMessageBox::Yes, "Yes"); }
passo premi_no() { return premi(QMessageBox::No, "No"); }
passo premi_ok() { return premi(QMessageBox::Ok, "OK"); }

// The progress window of a held run: lets the run go on.
passo lascia_andare(freno& f) {
    return {"lascia andare il run", [&f](QWidget& modale) {
                if (modale.objectName() != QLatin1String("avanzamento")) return false;
                f.rilascia();
                return true;
            }, true};
}

// Runs `azione` (the loop, unless told otherwise) on a fresh hidden root window while the
// steps answer its dialogs in turn. Each modal dialog is met once, when it first becomes the
// active one.
esito_regia esegui_con_regia(
    std::vector<passo> passi,
    const std::function<void(QWidget&, std::ostream&)>& azione = [](QWidget& radice, std::ostream& traccia) {
        esegui_ciclo(radice, traccia);
    }) {
    esito_regia esito;
    esito.passi_previsti = passi.size();
    QWidget radice;
    std::ostringstream traccia;
    bool scaduto = false;
    std::vector<QPointer<QWidget>> visti;
    QElapsedTimer orologio;
    orologio.start();
    contatore_avanzamento contatore;
    QCoreApplication::instance()->installEventFilter(&contatore);

    QTimer sonda;
    sonda.setInterval(10);
    QObject::connect(&sonda, &QTimer::timeout, [&] {
        QWidget* modale = QApplication::activeModalWidget();
        if (!modale) return;
        if (scaduto) {
            chiudi(*modale);
            return;
        }
        if (std::find(visti.begin(), visti.end(), modale) != visti.end()) return;
        visti.emplace_back(modale);
        // On a loaded machine a run may last past the progress window's delay though no
        // step waits for that window: it is passed over, and the run goes on by itself.
        if (modale->objectName() == QLatin1String("avanzamento") &&
            (esito.passi_eseguiti == passi.size() || !passi[esito.passi_eseguiti].avanzamento))
            return;
        QTimer::singleShot(0, modale, [&, modale] {
            esito.viste.push_back(registra(*modale, radice, traccia, orologio));
            if (esito.passi_eseguiti == passi.size()) {
                esito.errori.push_back("dialogo inatteso: " + modale->windowTitle().toStdString());
                chiudi(*modale);
                return;
            }
            const passo& attuale = passi[esito.passi_eseguiti++];
            if (!attuale.agisci(*modale)) {
                esito.errori.push_back(attuale.nome + ": trovato " + modale->windowTitle().toStdString());
                chiudi(*modale);
            }
        });
    });
    QTimer guardia;
    guardia.setSingleShot(true);
    QObject::connect(&guardia, &QTimer::timeout, [&] {
        scaduto = true;
        esito.errori.push_back("tempo scaduto");
    });
    sonda.start();
    guardia.start(durata_massima_ms);

    azione(radice, traccia);

    QCoreApplication::instance()->removeEventFilter(&contatore);
    esito.traccia = traccia.str();
    esito.cursore_occupato_alla_fine = QGuiApplication::overrideCursor() != nullptr;
    esito.comparse_avanzamento = contatore.comparse;
    return esito;
}

// What holds for every flow: all steps done and nothing else asked; every dialog owned by
// the never-shown root window and centred on the screen with the pointer; the normal cursor
// whenever a dialog of the program's questions is open and at the end, the busy one with the
// progress window; a file dialog with its columns whole; a message box and the progress
// window as wide as their title needs.
void verifica_regia(const esito_regia& esito) {
    EXPECT_TRUE(esito.errori.empty()) << ::testing::PrintToString(esito.errori);
    EXPECT_EQ(esito.passi_eseguiti, esito.passi_previsti);
    for (const auto& vista : esito.viste) {
        EXPECT_TRUE(vista.della_radice) << vista.titolo;
        EXPECT_FALSE(vista.radice_visibile) << vista.titolo;
        EXPECT_EQ(vista.cursore_occupato, vista.genere == genere_modale::avanzamento) << vista.titolo;
        EXPECT_NEAR(vista.cornice.center().x(), vista.schermo.center().x(), tolleranza_centro) << vista.titolo;
        EXPECT_NEAR(vista.cornice.center().y(), vista.schermo.center().y(), tolleranza_centro) << vista.titolo;
        EXPECT_TRUE(vista.colonne_tagliate.empty()) << vista.titolo << ": "
                                                    << ::testing::PrintToString(vista.colonne_tagliate);
        if (vista.genere != genere_modale::file) {
            EXPECT_GE(vista.cornice.width(), larghezza_per_titolo(vista.titolo)) << vista.titolo;
        }
    }
    EXPECT_FALSE(esito.cursore_occupato_alla_fine);
}

void verifica_avviso(const modale_vista& vista) {
    EXPECT_EQ(vista.genere, genere_modale::messaggio);
    EXPECT_EQ(vista.icona, QMessageBox::Warning);
    EXPECT_EQ(vista.pulsanti, std::vector<QMessageBox::StandardButton>{QMessageBox::Ok});
    EXPECT_FALSE(vista.avanzamento_visibile);
}

void verifica_domanda(const modale_vista& vista, const std::string& titolo, const std::string& testo) {
    EXPECT_EQ(vista.genere, genere_modale::messaggio);
    EXPECT_EQ(vista.icona, QMessageBox::Question);
    EXPECT_EQ(vista.pulsanti, (std::vector<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No}));
    EXPECT_EQ(vista.titolo, titolo);
    EXPECT_EQ(vista.testo, testo);
    EXPECT_FALSE(vista.avanzamento_visibile);
}

bool contiene(const std::string& testo, const std::string& parte) { return testo.find(parte) != std::string::npos; }

std::vector<std::string> righe_che_iniziano(const std::string& testo, const std::string& inizio) {
    std::vector<std::string> righe;
    std::istringstream flusso(testo);
    for (std::string riga; std::getline(flusso, riga);)
        if (riga.starts_with(inizio)) righe.push_back(riga);
    return righe;
}

// The paths as the command line hands them to the loop.
std::vector<std::string> come_argomenti(const QStringList& percorsi) {
    std::vector<std::string> file;
    for (const QString& percorso : percorsi) file.push_back(percorso.toStdString());
    return file;
}

// The middle of the screen that is not the primary one (the tests run with two).
QPoint centro_dello_schermo_secondario() {
    const auto schermi = QGuiApplication::screens();
    for (QScreen* schermo : schermi)
        if (schermo != QGuiApplication::primaryScreen()) return schermo->geometry().center();
    return QGuiApplication::primaryScreen()->geometry().center();
}

// The settings file of the program under the tests' settings folder (see main).
QString file_impostazioni();

class ciclo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cartella.isValid());
        ASSERT_TRUE(casa.isValid());
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        cartella_di_prima = QDir::currentPath();
        // The working folder is the test folder: a cancelled run must leave it untouched.
        QDir::setCurrent(cartella.path());
        casa_di_prima = qgetenv("HOME");
        qputenv("HOME", casa.path().toLocal8Bit());
        QSettings().clear();
        QSettings().sync();
        // Every dialog must open where the pointer is; by default it is on the screen where a
        // dialog placed by the toolkit alone would not go.
        QCursor::setPos(centro_dello_schermo_secondario());
        LANG = "en";
    }

    void TearDown() override {
        prima_della_conversione = {};
        ad_ogni_avanzamento = {};
        QSettings().clear();
        qputenv("HOME", casa_di_prima);
        QDir::setCurrent(cartella_di_prima);
        qDeleteAll(QCoreApplication::instance()->findChildren<QTranslator*>());
        LANG = "en";
    }

    // Copies a fixture into the test folder (optionally into a subfolder) and returns its path.
    QString copia(const QString& fixture, const QString& destinazione) {
        const QString percorso = cartella.filePath(destinazione);
        QDir().mkpath(QFileInfo(percorso).path());
        EXPECT_TRUE(QFile::copy(QStringLiteral(DATI_TEST "/") + fixture, percorso)) << fixture.toStdString();
        return percorso;
    }

    QStringList contenuto(const QString& sottocartella = QString()) const {
        return QDir(cartella.filePath(sottocartella))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Holds the runs until the progress window is met.
    void frena(freno& f) {
        prima_della_conversione = [&f] { f.tieni(); };
    }

    QTemporaryDir cartella;
    QTemporaryDir casa;  // HOME of the test
    QString cartella_di_prima;
    QByteArray casa_di_prima;
};

TEST_F(ciclo, annullare_il_dialogo_chiude_senza_scrivere_nulla) {
    copia("giro.gpx", "giro.gpx");
    const auto esito = esegui_con_regia({annulla()});
    verifica_regia(esito);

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
    const char* nome;
    const char* sottocartella;
    const char* file;
};

class conversione_riuscita : public ciclo, public ::testing::WithParamInterface<caso_percorso> {};

TEST_P(conversione_riuscita, la_domanda_mostra_i_due_percorsi_e_no_chiude) {
    const auto caso = GetParam();
    const QString sottocartella = QString::fromUtf8(caso.sottocartella);
    const QString nome = QString::fromUtf8(caso.file);
    const QString gpx = copia("giro.gpx", sottocartella.isEmpty() ? nome : sottocartella + "/" + nome);
    const QString base = QFileInfo(nome).completeBaseName();
    const QString orig = QFileInfo(gpx).path() + "/ORIG" + base + ".json";
    const QString rdp = QFileInfo(gpx).path() + "/RDP" + base + ".json";

    const auto esito = esegui_con_regia({scegli(gpx), premi_no()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 2u);
    verifica_domanda(esito.viste[1], "Conversion completed",
                     "File created successfully:\n\n" + orig.toStdString() + "\n" + rdp.toStdString() +
                         "\n\nDo you want to convert another file?");
    EXPECT_TRUE(QFileInfo(orig).isFile()) << orig.toStdString();
    EXPECT_TRUE(QFileInfo(rdp).isFile()) << rdp.toStdString();
    EXPECT_TRUE(contiene(esito.traccia, "JSON creato: " + orig.toStdString() + "\n")) << esito.traccia;
    EXPECT_TRUE(contiene(esito.traccia, "JSON creato: " + rdp.toStdString() + "\n")) << esito.traccia;
    EXPECT_FALSE(contiene(esito.traccia, "No file selected.")) << esito.traccia;
    EXPECT_EQ(esito.viste[1].dettagli,
              "ORIG length: 0.37 km\nRDP length: 0.28 km\nNotes: 2\nNo waypoint farther than 200 m from the track.");
    EXPECT_EQ(esito.viste[1].etichetta_dettagli, "Show Details...");
    // A run of a few milliseconds: the busy cursor alone, never the progress window. A loaded
    // machine may stretch the run past the window's delay; the run lasted less than the time
    // from the file dialog to the question, and only when that is under the delay is the window
    // sure to stay hidden.
    if (esito.viste[1].ms - esito.viste[0].ms < ritardo_avanzamento_ms * 95 / 100 - 1) {
        EXPECT_EQ(esito.comparse_avanzamento, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(percorsi, conversione_riuscita,
                         ::testing::Values(caso_percorso{"ascii", "", "giro.gpx"},
                                           caso_percorso{"lettere_non_ascii", "Escursión à Zürich 山道", "tappa ñ.gpx"}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(ciclo, run_interrotto_avvisa_poi_chiede_se_riprovare_e_si_riapre_il_dialogo) {
    const QString gpx = copia("solo_traccia.gpx", "solo_traccia.gpx");
    const auto esito = esegui_con_regia({scegli(gpx), premi_ok(), premi_si(), annulla()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 4u);
    verifica_avviso(esito.viste[1]);
    EXPECT_EQ(esito.viste[1].titolo, "Waypoints not found");
    EXPECT_EQ(esito.viste[1].testo, gpx.toStdString() +
                                        ": Conversion stopped.\n\nNo .wpt file was found in the same folder as the track file.");
    // The warning opens while the run waits for it: the run had traced the input, and traces
    // the stop only once the warning is closed.
    EXPECT_TRUE(contiene(esito.viste[1].traccia, "TIPO INPUT: solo_traccia\n")) << esito.viste[1].traccia;
    EXPECT_FALSE(contiene(esito.viste[1].traccia, "Conversione interrotta")) << esito.viste[1].traccia;
    EXPECT_TRUE(esito.viste[2].dettagli.empty()) << esito.viste[2].dettagli;
    verifica_domanda(esito.viste[2], "Conversion completed", "Do you want to select another file?");
    EXPECT_EQ(esito.viste[3].genere, genere_modale::file);
    EXPECT_TRUE(contiene(esito.traccia, "Conversione interrotta: ")) << esito.traccia;
    EXPECT_TRUE(esito.traccia.ends_with("\nNo file selected.\n")) << esito.traccia;
    EXPECT_EQ(contenuto(), QStringList{"solo_traccia.gpx"});
}

TEST_F(ciclo, si_porta_a_una_seconda_conversione) {
    const QString primo = copia("giro.gpx", "primo.gpx");
    const QString secondo = copia("giro.gpx", "secondo.gpx");
    const auto esito = esegui_con_regia({scegli(primo), premi_si(), scegli(secondo), premi_no()});
    verifica_regia(esito);

    const std::string radice = cartella.path().toStdString() + "/";
    ASSERT_EQ(esito.viste.size(), 4u);
    EXPECT_EQ(esito.viste[2].genere, genere_modale::file);
    verifica_domanda(esito.viste[1], "Conversion completed",
                     "File created successfully:\n\n" + radice + "ORIGprimo.json\n" + radice +
                         "RDPprimo.json\n\nDo you want to convert another file?");
    verifica_domanda(esito.viste[3], "Conversion completed",
                     "File created successfully:\n\n" + radice + "ORIGsecondo.json\n" + radice +
                         "RDPsecondo.json\n\nDo you want to convert another file?");
    EXPECT_EQ(contenuto(), (QStringList{"ORIGprimo.json", "ORIGsecondo.json", "RDPprimo.json", "RDPsecondo.json",
                                        "primo.gpx", "secondo.gpx"}));
    EXPECT_EQ(righe_che_iniziano(esito.traccia, "JSON creato: ").size(), 4u) << esito.traccia;
}

// A file that cannot be converted: how the folder is prepared, the file chosen, and the name
// that the warning must mention.
struct caso_errore {
    const char* nome;
    const char* fixture;
    const char* cartella_di_ostacolo;  // a folder created where the program needs a file, or ""
    const char* nome_nel_testo;
    bool ostacolo_troppo_grande = false;  // the obstacle is a file larger than a companion may be
};

class file_non_convertibile : public ciclo, public ::testing::WithParamInterface<caso_errore> {};

TEST_P(file_non_convertibile, avvisa_traccia_una_riga_e_chiede_se_riprovare) {
    const auto caso = GetParam();
    const QString gpx = copia(caso.fixture, caso.fixture);
    if (caso.ostacolo_troppo_grande) {
        QFile grande(cartella.filePath(caso.cartella_di_ostacolo));
        ASSERT_TRUE(grande.open(QIODevice::WriteOnly));
        ASSERT_TRUE(grande.resize(static_cast<qint64>(DIMENSIONE_MASSIMA_WPT) + 1));  // sparse: no disk used
    } else if (*caso.cartella_di_ostacolo) {
        ASSERT_TRUE(QDir(cartella.path()).mkdir(caso.cartella_di_ostacolo));
    }
    const QStringList prima = contenuto();

    const auto esito = esegui_con_regia({scegli(gpx), premi_ok(), premi_si(), annulla()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 4u);
    const auto& avviso = esito.viste[1];
    verifica_avviso(avviso);
    EXPECT_EQ(avviso.titolo, testo_in("en", "error_title"));
    EXPECT_TRUE(contiene(avviso.testo, caso.nome_nel_testo)) << avviso.testo;
    EXPECT_LE(std::count(avviso.testo.begin(), avviso.testo.end(), '\n'), 1) << avviso.testo;
    // The program is still running: the retry question, then the file dialog again.
    verifica_domanda(esito.viste[2], "Conversion completed", "Do you want to select another file?");
    EXPECT_EQ(esito.viste[3].genere, genere_modale::file);
    EXPECT_EQ(righe_che_iniziano(esito.traccia, "Errore: ").size(), 1u) << esito.traccia;
    EXPECT_FALSE(contiene(esito.traccia, "JSON creato")) << esito.traccia;
    EXPECT_TRUE(esito.traccia.ends_with("\nNo file selected.\n")) << esito.traccia;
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
// The program's language taken, as at start-up, from a locale named only by LANG.
void usa_locale(const char* locale) {
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", locale);
    imposta_lingua(*QCoreApplication::instance());
}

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
    const char* completato_prima;
    const char* completato_dopo;
    const char* riprova;
    const char* si;
    const char* no;
    const char* ok;
    const char* dettagli;  // of giro.gpx
    const char* mostra_dettagli;
};

class lingua_dei_dialoghi : public ciclo, public ::testing::WithParamInterface<caso_lingua> {};

TEST_P(lingua_dei_dialoghi, testi_e_pulsanti_nella_lingua_del_locale) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the language comes from the user default locale, not the environment";
#endif
    const auto caso = GetParam();
    usa_locale(caso.locale);

    const QString senza_wpt = copia("solo_traccia.gpx", "solo_traccia.gpx");
    const QString gpx = copia("giro.gpx", "giro.gpx");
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
    EXPECT_EQ(avviso.testo, senza_wpt.toStdString() + ": " + caso.avviso_testo);
    EXPECT_EQ(avviso.etichette, std::vector<std::string>{caso.ok});

    verifica_domanda(esito.viste[2], caso.completato_titolo, caso.riprova);
    EXPECT_EQ(esito.viste[2].etichette, (std::vector<std::string>{caso.si, caso.no}));

    const std::string radice = cartella.path().toStdString() + "/";
    verifica_domanda(esito.viste[4], caso.completato_titolo,
                     std::string(caso.completato_prima) + radice + "ORIGgiro.json\n" + radice + "RDPgiro.json" +
                         caso.completato_dopo);
    EXPECT_EQ(esito.viste[4].etichette, (std::vector<std::string>{caso.si, caso.no}));
    EXPECT_EQ(esito.viste[4].dettagli, caso.dettagli);
    EXPECT_EQ(esito.viste[4].etichetta_dettagli, caso.mostra_dettagli);
    EXPECT_EQ(esito.viste[5].titolo, caso.seleziona);

    EXPECT_TRUE(esito.traccia.ends_with(std::string("\n") + caso.nessun_file + "\n")) << esito.traccia;
    // The trace of the conversion stays Italian in every language.
    EXPECT_TRUE(contiene(esito.traccia, "JSON creato: " + radice + "ORIGgiro.json\n")) << esito.traccia;
}

INSTANTIATE_TEST_SUITE_P(
    lingue, lingua_dei_dialoghi,
    ::testing::Values(
        caso_lingua{"italiano", "it_IT.UTF-8", "Seleziona file GPX", "File GPX (*.gpx)", "Apri",
                    "Nessun file selezionato.", "Waypoint non trovati",
                    "Conversione interrotta.\n\nNon è stato trovato alcun file .wpt nella stessa cartella del file "
                    "traccia.",
                    "Conversione completata", "File creato correttamente:\n\n", "\n\nVuoi convertire un altro file?",
                    "Vuoi selezionare un altro file?", "Sì", "No", "OK",
                    "Lunghezza ORIG: 0.37 km\nLunghezza RDP: 0.28 km\nNote: 2\n"
                    "Nessun waypoint a più di 200 m dalla traccia.",
                    "Mostra dettagli..."},
        caso_lingua{"spagnolo", "es_ES.UTF-8", "Selecciona archivo GPX", "Archivo GPX (*.gpx)", "Abrir",
                    "Ningún archivo seleccionado.", "Waypoints no encontrados",
                    "Conversión interrumpida.\n\nNo se ha encontrado ningún archivo .wpt en la misma carpeta del "
                    "archivo de track.",
                    "Conversión completada", "Archivo creado correctamente:\n\n",
                    "\n\n¿Quieres convertir otro archivo?", "¿Quieres seleccionar otro archivo?", "Sí", "No", "Aceptar",
                    "Longitud ORIG: 0.37 km\nLongitud RDP: 0.28 km\nNotas: 2\nNingún waypoint a más de 200 m del track.",
                    "Mostrar los detalles..."},
        caso_lingua{"inglese_dal_locale_c", "C", "Select GPX file", "GPX file (*.gpx)", "Open", "No file selected.",
                    "Waypoints not found",
                    "Conversion stopped.\n\nNo .wpt file was found in the same folder as the track file.",
                    "Conversion completed", "File created successfully:\n\n",
                    "\n\nDo you want to convert another file?", "Do you want to select another file?", "Yes",
                    "No", "OK",
                    "ORIG length: 0.37 km\nRDP length: 0.28 km\nNotes: 2\nNo waypoint farther than 200 m from the track.",
                    "Show Details..."}),
    [](const auto& info) { return std::string(info.param.nome); });

// The boxes of the desktop program in one language: each names its file before its text,
// as the batch converter's lines do, and the question's details name every file with what
// became of it.
struct caso_scatole {
    const char* nome;
    const char* locale;
    const char* senza_wpt_titolo;
    const char* senza_wpt_testo;
    const char* wpt_non_validi_titolo;
    const char* wpt_non_validi_testo;
    const char* forma_inizio;  // the start of the line form in the details, before the .wpt file
    const char* forma_dopo;    // what follows the file
    const char* errore_titolo;
    const char* errore_inizio;
    const char* esportazione_titolo;
    const char* esportazione_testo;
    const char* convertito;    // the words after a file's name in the question's details
    const char* fermato;
    const char* fallito;
    const char* saltato;
};

class scatole_nella_lingua : public ciclo, public ::testing::WithParamInterface<caso_scatole> {};

TEST_P(scatole_nella_lingua, ognuna_nomina_il_suo_file) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the language comes from the user default locale, not the environment";
#endif
    const auto caso = GetParam();
    usa_locale(caso.locale);
    const QString senza_wpt = copia("solo_traccia.gpx", "solo_traccia.gpx");
    const QString altra_forma = copia("solo_traccia.gpx", "forma/solo_traccia.gpx");
    const QString wpt = cartella.filePath(QStringLiteral("forma/solo_traccia.wpt"));
    {
        QFile file(wpt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("name,lat,lon\nWPT1,45.0,9.0\n");
    }
    const QString rotto = copia("rotto.gpx", "rotto.gpx");
    // An OpenRally export as a run writes it.
    const QString originale = copia("giro.gpx", "esportato/giro.gpx");
    opzioni_conversione opzioni;
    opzioni.scrittori = scrittori_per({.documenti = true, .openrally = true});
    std::ostream nulla(nullptr);
    ASSERT_TRUE(converti_file(originale.toStdString(), nulla, opzioni));
    const QString esportazione = cartella.filePath(QStringLiteral("esportato/OPENRALLYgiro.gpx"));
    const QString gpx = copia("giro.gpx", "giro.gpx");
    const std::vector<std::string> file = come_argomenti({senza_wpt, altra_forma, rotto, esportazione, gpx});

    const auto esito = esegui_con_regia({premi_ok(), premi_ok(), premi_ok(), premi_ok(), premi_no()},
                                        [&](QWidget& radice, std::ostream& traccia) { esegui_ciclo(radice, traccia, file); });
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) verifica_avviso(esito.viste[i]);
    EXPECT_EQ(esito.viste[0].titolo, caso.senza_wpt_titolo);
    EXPECT_EQ(esito.viste[0].testo, senza_wpt.toStdString() + ": " + caso.senza_wpt_testo);
    EXPECT_TRUE(esito.viste[0].dettagli.empty()) << esito.viste[0].dettagli;
    EXPECT_EQ(esito.viste[1].titolo, caso.wpt_non_validi_titolo);
    EXPECT_EQ(esito.viste[1].testo, altra_forma.toStdString() + ": " + caso.wpt_non_validi_testo);
    // The line form it reads, behind Show Details.
    EXPECT_TRUE(esito.viste[1].dettagli.starts_with(caso.forma_inizio + wpt.toStdString() + caso.forma_dopo))
        << esito.viste[1].dettagli;
    EXPECT_TRUE(contiene(esito.viste[1].dettagli, "(W  WPT12 A 46.1N 7.5W)")) << esito.viste[1].dettagli;
    EXPECT_EQ(esito.viste[2].titolo, caso.errore_titolo);
    EXPECT_TRUE(esito.viste[2].testo.starts_with(rotto.toStdString() + ": " + caso.errore_inizio)) << esito.viste[2].testo;
    EXPECT_EQ(esito.viste[3].titolo, caso.esportazione_titolo);
    EXPECT_EQ(esito.viste[3].testo, esportazione.toStdString() + ": " + caso.esportazione_testo);

    const std::string& dettagli = esito.viste[4].dettagli;
    std::vector<std::string> intestazioni;
    for (const char* nome : {"solo_traccia.gpx: ", "rotto.gpx: ", "OPENRALLYgiro.gpx: ", "giro.gpx: "})
        for (const std::string& riga : righe_che_iniziano(dettagli, nome)) intestazioni.push_back(riga);
    EXPECT_EQ(intestazioni, (std::vector<std::string>{std::string("solo_traccia.gpx: ") + caso.fermato,
                                                      std::string("solo_traccia.gpx: ") + caso.fermato,
                                                      std::string("rotto.gpx: ") + caso.fallito,
                                                      std::string("OPENRALLYgiro.gpx: ") + caso.saltato,
                                                      std::string("giro.gpx: ") + caso.convertito}))
        << dettagli;
    // Nothing was written beside the export.
    EXPECT_EQ(contenuto("esportato"), (QStringList{"OPENRALLYgiro.gpx", "ORIGgiro.json", "RDPgiro.json", "giro.gpx"}));
}

INSTANTIATE_TEST_SUITE_P(
    lingue, scatole_nella_lingua,
    ::testing::Values(
        caso_scatole{"italiano", "it_IT.UTF-8", "Waypoint non trovati",
                     "Conversione interrotta.\n\nNon è stato trovato alcun file .wpt nella stessa cartella del file "
                     "traccia.",
                     "Waypoint non validi",
                     "Conversione interrotta.\n\nIl file .wpt trovato non contiene waypoint validi.", "In ",
                     " una riga di waypoint è W NOME CAMPO LATITUDINE LONGITUDINE", "Errore di conversione",
                     "Non è un XML valido: ", "Esportazione di gpxnotes",
                     "È un file GPX OpenRally scritto da gpxnotes, non una traccia da convertire: saltato; si "
                     "converte il file GPX da cui è stato fatto.",
                     "convertito", "interrotto", "non riuscito", "saltato"},
        caso_scatole{"spagnolo", "es_ES.UTF-8", "Waypoints no encontrados",
                     "Conversión interrumpida.\n\nNo se ha encontrado ningún archivo .wpt en la misma carpeta del "
                     "archivo de track.",
                     "Waypoints no válidos",
                     "Conversión interrumpida.\n\nEl archivo .wpt encontrado no contiene waypoints válidos.", "En ",
                     " una línea de waypoint es W NOMBRE CAMPO LATITUD LONGITUD", "Error de conversión",
                     "No es un XML válido: ", "Exportación de gpxnotes",
                     "Es un archivo GPX OpenRally escrito por gpxnotes, no un track para convertir: se omite; se "
                     "convierte el archivo GPX del que se hizo.",
                     "convertido", "interrumpido", "fallido", "omitido"},
        caso_scatole{"inglese", "C", "Waypoints not found",
                     "Conversion stopped.\n\nNo .wpt file was found in the same folder as the track file.",
                     "Invalid waypoints", "Conversion stopped.\n\nThe .wpt file found does not contain valid waypoints.",
                     "In ", " a waypoint line reads W NAME FIELD LATITUDE LONGITUDE", "Conversion error",
                     "Not well-formed XML: ", "An export of gpxnotes",
                     "An OpenRally GPX file that gpxnotes wrote, not a track to convert: skipped; convert the GPX "
                     "file it was made from.",
                     "converted", "stopped", "failed", "skipped"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A run held at its start: the progress window appears after the delay, on top of nothing
// else, with the busy cursor; letting the run go closes it and the question follows.
struct caso_avanzamento {
    const char* nome;
    const char* locale;
    const char* titolo;
    const char* annulla;
};

class run_lento : public ciclo, public ::testing::WithParamInterface<caso_avanzamento> {};

TEST_P(run_lento, mostra_la_finestra_di_avanzamento_poi_la_domanda) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the language comes from the user default locale, not the environment";
#endif
    const auto caso = GetParam();
    usa_locale(caso.locale);
    const QString gpx = copia("giro.gpx", "giro.gpx");
    freno f;
    frena(f);

    const auto esito = esegui_con_regia({scegli(gpx), lascia_andare(f), premi_no()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 3u);
    const auto& avanzamento = esito.viste[1];
    EXPECT_EQ(avanzamento.genere, genere_modale::avanzamento);
    EXPECT_EQ(avanzamento.titolo, caso.titolo);
    EXPECT_EQ(avanzamento.testo, "giro.gpx");
    // A bar of the share done, not a busy one; one button, Cancel; of the title bar's
    // buttons only the close one, which cancels too.
    EXPECT_FALSE(avanzamento.barra_occupata);
    EXPECT_EQ(avanzamento.quota_barra, 0.0);  // held before it reads anything
    EXPECT_EQ(avanzamento.pulsanti_presenti, 1u);
    EXPECT_EQ(avanzamento.etichette, std::vector<std::string>{caso.annulla});
    EXPECT_EQ(avanzamento.bottoni_del_titolo, Qt::WindowFlags(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(avanzamento.cursore_occupato);
    // Not at once: after the delay, which a coarse timer may shorten by 5 %.
    EXPECT_GE(avanzamento.ms - esito.viste[0].ms, ritardo_avanzamento_ms * 95 / 100 - 1);
    EXPECT_EQ(esito.comparse_avanzamento, 1);
    // The run worked on a thread of its own while this one kept the window alive.
    EXPECT_NE(f.filo_del_run, std::this_thread::get_id());

    EXPECT_EQ(esito.viste[2].genere, genere_modale::messaggio);
    EXPECT_EQ(esito.viste[2].icona, QMessageBox::Question);
    EXPECT_FALSE(esito.viste[2].avanzamento_visibile);
    EXPECT_FALSE(esito.viste[2].dettagli.empty());
    EXPECT_EQ(righe_che_iniziano(esito.traccia, "JSON creato: ").size(), 2u) << esito.traccia;
    EXPECT_TRUE(QFileInfo(cartella.filePath("ORIGgiro.json")).isFile());
}

INSTANTIATE_TEST_SUITE_P(lingue, run_lento,
                         ::testing::Values(caso_avanzamento{"italiano", "it_IT.UTF-8", "Conversione in corso", "Annulla"},
                                           caso_avanzamento{"spagnolo", "es_ES.UTF-8", "Conversión en curso", "Cancelar"},
                                           caso_avanzamento{"inglese", "en_GB.UTF-8", "Converting", "Cancel"}),
                         [](const auto& info) { return std::string(info.param.nome); });

// How a person cancels from the progress window.
enum class modo_di_annullare { pulsante, esc, chiusura };

// The progress window of a held run: cancels it the given way, then lets the run go on.
passo annulla_il_run(freno& f, modo_di_annullare modo) {
    return {"annulla il run", [&f, modo](QWidget& modale) {
                if (modale.objectName() != QLatin1String("avanzamento")) return false;
                if (modo == modo_di_annullare::pulsante) {
                    auto* pulsante = modale.findChild<QPushButton*>();
                    if (!pulsante) return false;
                    pulsante->click();
                } else if (modo == modo_di_annullare::esc) {
                    QKeyEvent tasto(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(&modale, &tasto);
                } else {
                    modale.close();
                }
                f.rilascia();
                return true;
            }, true};
}

class annullare : public ciclo, public ::testing::WithParamInterface<modo_di_annullare> {};

// A run held while its temporary files are being written: cancelling stops it at its next
// piece, the old documents stay as they were, no temporary file is left, and the retry
// question follows.
TEST_P(annullare, ferma_il_run_lascia_i_vecchi_documenti_e_nessun_temporaneo) {
    const QString gpx = copia("giro.gpx", "giro.gpx");
    for (const char* nome : {"ORIGgiro.json", "RDPgiro.json"}) {
        QFile vecchio(cartella.filePath(QString::fromLatin1(nome)));
        ASSERT_TRUE(vecchio.open(QIODevice::WriteOnly));
        vecchio.write(QByteArray("vecchio ") + nome);
    }
    freno f;
    QStringList durante;
    bool tenuto = false;
    ad_ogni_avanzamento = [&](double) {
        if (tenuto) return;
        const QStringList ora = contenuto();
        if (!std::any_of(ora.begin(), ora.end(), [](const QString& n) { return n.startsWith(".gpxnotes-"); })) return;
        tenuto = true;
        durante = ora;
        f.tieni();
    };

    const auto esito = esegui_con_regia({scegli(gpx), annulla_il_run(f, GetParam()), premi_ok(), premi_no()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 4u);
    EXPECT_EQ(esito.viste[1].genere, genere_modale::avanzamento);
    // Held while writing: the whole file read, the bar past the reading's share.
    EXPECT_GE(esito.viste[1].quota_barra, QUOTA_LETTURA);
    EXPECT_LT(esito.viste[1].quota_barra, 1.0);
    // The next box says that the conversion was cancelled, and of which file; then the question.
    EXPECT_EQ(esito.viste[2].titolo, "Conversion cancelled");
    EXPECT_EQ(esito.viste[2].icona, QMessageBox::Information);
    EXPECT_EQ(esito.viste[2].testo, gpx.toStdString() + ": Conversion cancelled: nothing was written for this file.");
    EXPECT_FALSE(esito.viste[2].avanzamento_visibile);
    verifica_domanda(esito.viste[3], "Conversion completed", "Do you want to select another file?");
    EXPECT_TRUE(tenuto) << "the run was never held while writing";
    EXPECT_EQ(contenuto(), (QStringList{"ORIGgiro.json", "RDPgiro.json", "giro.gpx"})) << durante.join(' ').toStdString();
    for (const char* nome : {"ORIGgiro.json", "RDPgiro.json"}) {
        QFile vecchio(cartella.filePath(QString::fromLatin1(nome)));
        ASSERT_TRUE(vecchio.open(QIODevice::ReadOnly));
        EXPECT_EQ(vecchio.readAll(), QByteArray("vecchio ") + nome);
    }
    EXPECT_EQ(righe_che_iniziano(esito.traccia, "Conversione annullata.").size(), 1u) << esito.traccia;
    EXPECT_TRUE(righe_che_iniziano(esito.traccia, "JSON creato").empty()) << esito.traccia;
}

INSTANTIATE_TEST_SUITE_P(modi, annullare,
                         ::testing::Values(modo_di_annullare::pulsante, modo_di_annullare::esc,
                                           modo_di_annullare::chiusura),
                         [](const auto& info) {
                             switch (info.param) {
                             case modo_di_annullare::pulsante: return std::string("pulsante");
                             case modo_di_annullare::esc: return std::string("esc");
                             case modo_di_annullare::chiusura: return std::string("chiusura");
                             }
                             return std::string();
                         });

// The progress window of a run waiting for its folder's lock: once it says so, what it says
// goes to `detto`, and Cancel is pressed.
passo annulla_durante_l_attesa(std::string& detto) {
    return {"annulla durante l'attesa", [&detto](QWidget& modale) {
                if (modale.objectName() != QLatin1String("avanzamento")) return false;
                auto* controllo = new QTimer(&modale);
                controllo->setInterval(20);
                QObject::connect(controllo, &QTimer::timeout, &modale, [&detto, &modale, controllo] {
                    auto* attesa = modale.findChild<QLabel*>(QStringLiteral("attesa"));
                    if (!attesa || !attesa->isVisible()) return;
                    controllo->stop();
                    detto = attesa->text().toStdString();
                    if (auto* pulsante = modale.findChild<QPushButton*>()) pulsante->click();
                });
                controllo->start();
                return true;
            }, true};
}

// Another process holds the output folder's lock: the progress window says that the run
// waits for another conversion there, and Cancel ends the wait with nothing written.
TEST_F(ciclo, un_run_che_attende_la_cartella_lo_dice_e_si_puo_annullare) {
    const QString gpx = copia("giro.gpx", "giro.gpx");
    const int tenuta = ::open(QFile::encodeName(cartella.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(tenuta, 0);
    ASSERT_EQ(::flock(tenuta, LOCK_EX), 0);
    std::string detto;

    const auto esito = esegui_con_regia({scegli(gpx), annulla_durante_l_attesa(detto), premi_ok(), premi_no()});
    ::close(tenuta);
    verifica_regia(esito);

    EXPECT_EQ(detto, "Waiting for another conversion in " + QDir(cartella.path()).absolutePath().toStdString() + "…");
    ASSERT_EQ(esito.viste.size(), 4u);
    EXPECT_EQ(esito.viste[2].titolo, "Conversion cancelled");
    verifica_domanda(esito.viste[3], "Conversion completed", "Do you want to select another file?");
    EXPECT_EQ(contenuto(), QStringList{"giro.gpx"});
    EXPECT_EQ(righe_che_iniziano(esito.traccia, "Conversione annullata.").size(), 1u) << esito.traccia;
}

TEST_F(ciclo, un_avviso_durante_un_run_lento_si_apre_al_posto_della_finestra_di_avanzamento) {
    const QString gpx = copia("solo_traccia.gpx", "solo_traccia.gpx");
    freno f;
    frena(f);

    const auto esito = esegui_con_regia({scegli(gpx), lascia_andare(f), premi_ok(), premi_si(), annulla()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 5u);
    EXPECT_EQ(esito.viste[1].genere, genere_modale::avanzamento);
    const auto& avviso = esito.viste[2];
    verifica_avviso(avviso);
    EXPECT_EQ(avviso.titolo, "Waypoints not found");
    // The run is waiting for the warning to be closed.
    EXPECT_TRUE(contiene(avviso.traccia, "TIPO INPUT: solo_traccia\n")) << avviso.traccia;
    EXPECT_FALSE(contiene(avviso.traccia, "Conversione interrotta")) << avviso.traccia;
    verifica_domanda(esito.viste[3], "Conversion completed", "Do you want to select another file?");
    EXPECT_EQ(esito.viste[4].genere, genere_modale::file);
    EXPECT_EQ(esito.comparse_avanzamento, 1);
    EXPECT_NE(f.filo_del_run, std::this_thread::get_id());
    EXPECT_EQ(righe_che_iniziano(esito.traccia, "Conversione interrotta: ").size(), 1u) << esito.traccia;
    EXPECT_EQ(contenuto(), QStringList{"solo_traccia.gpx"});
}

TEST_F(ciclo, un_errore_durante_un_run_lento_avvisa_e_traccia_una_riga) {
    const QString gpx = copia("rotto.gpx", "rotto.gpx");
    freno f;
    frena(f);

    const auto esito = esegui_con_regia({scegli(gpx), lascia_andare(f), premi_ok(), premi_no()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 4u);
    EXPECT_EQ(esito.viste[1].genere, genere_modale::avanzamento);
    verifica_avviso(esito.viste[2]);
    EXPECT_EQ(esito.viste[2].titolo, "Conversion error");
    EXPECT_TRUE(contiene(esito.viste[2].testo, "rotto.gpx")) << esito.viste[2].testo;
    verifica_domanda(esito.viste[3], "Conversion completed", "Do you want to select another file?");
    EXPECT_EQ(righe_che_iniziano(esito.traccia, "Errore: ").size(), 1u) << esito.traccia;
    EXPECT_TRUE(esito.traccia.ends_with("\n")) << esito.traccia;
    EXPECT_EQ(contenuto(), QStringList{"rotto.gpx"});
}

// Where the pointer is, and the screen every dialog must be centred on.
struct caso_schermo {
    const char* nome;
    int x, y;
    const char* schermo;
};

class schermo_del_puntatore : public ciclo, public ::testing::WithParamInterface<caso_schermo> {};

TEST_P(schermo_del_puntatore, ogni_dialogo_si_apre_al_centro_di_quello_schermo) {
    const auto caso = GetParam();
    QCursor::setPos(caso.x, caso.y);
    QRect atteso;
    for (QScreen* schermo : QGuiApplication::screens())
        if (schermo->name() == QLatin1String(caso.schermo)) atteso = schermo->availableGeometry();
    ASSERT_FALSE(atteso.isEmpty()) << caso.schermo;
    const QString senza_wpt = copia("solo_traccia.gpx", "solo_traccia.gpx");
    const QString gpx = copia("giro.gpx", "giro.gpx");
    freno f;
    frena(f);

    const auto esito = esegui_con_regia(
        {scegli(senza_wpt), lascia_andare(f), premi_ok(), premi_si(), scegli(gpx), premi_si(), annulla()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 7u);
    for (const auto& vista : esito.viste) {
        EXPECT_EQ(vista.schermo, atteso) << vista.titolo;
        EXPECT_TRUE(atteso.contains(vista.cornice)) << vista.titolo;
        EXPECT_NEAR(vista.cornice.center().x(), atteso.center().x(), tolleranza_centro) << vista.titolo;
        EXPECT_NEAR(vista.cornice.center().y(), atteso.center().y(), tolleranza_centro) << vista.titolo;
    }
}

INSTANTIATE_TEST_SUITE_P(schermi, schermo_del_puntatore,
                         ::testing::Values(caso_schermo{"destro", 1500, 200, "destro"},
                                           caso_schermo{"sinistro", 100, 700, "sinistro"},
                                           caso_schermo{"angolo_del_destro", 2300, 899, "destro"}),
                         [](const auto& info) { return std::string(info.param.nome); });

// A title and a text: the box must show the whole title.
struct caso_titolo {
    const char* nome;
    const char* titolo;
    const char* testo;
    const char* dettagli;
};

class larghezza_del_titolo : public ciclo, public ::testing::WithParamInterface<caso_titolo> {};

TEST_P(larghezza_del_titolo, il_riquadro_e_largo_quanto_il_titolo_richiede) {
    const auto caso = GetParam();
    const auto esito = esegui_con_regia({premi_si()}, [&](QWidget& radice, std::ostream&) {
        ask_new_or_close(radice, caso.titolo, caso.testo, caso.dettagli);
    });
    verifica_regia(esito);  // at least larghezza_per_titolo

    ASSERT_EQ(esito.viste.size(), 1u);
    // What a title bar needs at the least, whatever the program's own margin: the title in
    // bold and four squares a line high (the window's icon and three buttons).
    QFont grassetto = QApplication::font();
    grassetto.setBold(true);
    const QFontMetrics misura(grassetto);
    EXPECT_GE(esito.viste[0].cornice.width(), misura.horizontalAdvance(QString::fromUtf8(caso.titolo)) + 4 * misura.height());
    EXPECT_EQ(esito.viste[0].dettagli, caso.dettagli);
}

INSTANTIATE_TEST_SUITE_P(
    titoli, larghezza_del_titolo,
    ::testing::Values(
        caso_titolo{"domanda_breve_in_italiano", "Conversione completata", "Vuoi selezionare un altro file?", ""},
        caso_titolo{"testo_di_una_parola", "Conversión completada", "¿Sí?", ""},
        caso_titolo{"con_i_dettagli", "Conversione completata", "Sì?", "Note: 2"},
        caso_titolo{"titolo_lungo", "Waypoints no encontrados en la carpeta del archivo de track", "OK?", ""}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(ciclo, la_finestra_di_avanzamento_e_larga_quanto_il_suo_titolo) {
    LANG = "it";
    EXPECT_GE(larghezza_per_titolo(t("progress_title")), 0);
    const QString gpx = copia("giro.gpx", "giro.gpx");
    freno f;
    frena(f);
    const auto esito = esegui_con_regia({scegli(gpx), lascia_andare(f), premi_no()});
    verifica_regia(esito);  // the progress window at least larghezza_per_titolo
    ASSERT_EQ(esito.viste.size(), 3u);
    EXPECT_EQ(esito.viste[1].titolo, "Conversione in corso");
}

TEST_F(ciclo, nella_stessa_esecuzione_il_dialogo_riapre_nella_cartella_dell_ultimo_file) {
    const QString primo = copia("giro.gpx", "andata/primo.gpx");
    const QString secondo = copia("giro.gpx", "ritorno/secondo.gpx");
    const auto esito = esegui_con_regia({scegli(primo), premi_si(), scegli(secondo), premi_si(), annulla()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 5u);
    EXPECT_EQ(esito.viste[0].cartella, casa.path().toStdString());
    EXPECT_EQ(esito.viste[2].cartella, cartella.filePath("andata").toStdString());
    EXPECT_EQ(esito.viste[4].cartella, cartella.filePath("ritorno").toStdString());
}

// The program started on files, as a file manager's "Open with" starts it: no file dialog
// first, every file converted in turn with its own dialogs, then one question.
TEST_F(ciclo, dati_due_file_li_converte_entrambi_poi_chiede_e_si_apre_la_cartella_dell_ultimo) {
    const QString primo = copia("giro.gpx", "andata/primo.gpx");
    const QString secondo = copia("lontano.gpx", "ritorno/secondo.gpx");
    const std::vector<std::string> file = {primo.toStdString(), secondo.toStdString()};
    const auto esito = esegui_con_regia({premi_si(), annulla()}, [&](QWidget& radice, std::ostream& traccia) {
        esegui_ciclo(radice, traccia, file);
    });
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 2u);
    const std::string andata = cartella.filePath("andata").toStdString() + "/";
    const std::string ritorno = cartella.filePath("ritorno").toStdString() + "/";
    verifica_domanda(esito.viste[0], "Conversion completed",
                     "File created successfully:\n\n" + andata + "ORIGprimo.json\n" + andata + "RDPprimo.json\n" +
                         ritorno + "ORIGsecondo.json\n" + ritorno + "RDPsecondo.json\n\n"
                         "secondo.gpx: 1 waypoint of 3 is farther than 200 m from the track.\n\n"
                         "Do you want to convert another file?");
    EXPECT_EQ(esito.viste[0].dettagli,
              "primo.gpx: converted\nORIG length: 0.37 km\nRDP length: 0.28 km\nNotes: 2\n"
              "No waypoint farther than 200 m from the track.\n\n"
              "secondo.gpx: converted\nORIG length: 0.37 km\nRDP length: 0.37 km\nNotes: 3\n"
              "Waypoints farther than 200 m from the track:\n- Rifugio Città: 8.6 km");
    // Both converted before the question, the first before the second.
    const auto creati = righe_che_iniziano(esito.viste[0].traccia, "JSON creato: ");
    EXPECT_EQ(creati, (std::vector<std::string>{"JSON creato: " + andata + "ORIGprimo.json",
                                                "JSON creato: " + andata + "RDPprimo.json",
                                                "JSON creato: " + ritorno + "ORIGsecondo.json",
                                                "JSON creato: " + ritorno + "RDPsecondo.json"}))
        << esito.viste[0].traccia;
    EXPECT_EQ(esito.viste[1].genere, genere_modale::file);
    EXPECT_EQ(esito.viste[1].cartella, cartella.filePath("ritorno").toStdString());
    EXPECT_EQ(contenuto("andata"), (QStringList{"ORIGprimo.json", "RDPprimo.json", "primo.gpx"}));
    EXPECT_EQ(contenuto("ritorno"), (QStringList{"ORIGsecondo.json", "RDPsecondo.json", "secondo.gpx"}));
    // The next start opens in that folder too.
    EXPECT_EQ(cartella_iniziale(), cartella.filePath("ritorno").toStdString());
}

// Files given that stop, convert, cannot be converted, are cancelled and come after the
// cancel: each one's box names it, the next file is still converted until the cancel, and the
// question's details say what became of each, in the order given.
TEST_F(ciclo, dati_piu_file_gli_avvisi_di_ognuno_poi_una_domanda) {
    const QString senza_wpt = copia("solo_traccia.gpx", "solo_traccia.gpx");
    const QString rotto = copia("rotto.gpx", "rotto.gpx");
    const QString gpx = copia("giro.gpx", "giro.gpx");
    const QString annullato = copia("giro.gpx", "annullato.gpx");
    const QString dopo = copia("giro.gpx", "dopo.gpx");
    const std::vector<std::string> cinque = come_argomenti({senza_wpt, gpx, rotto, annullato, dopo});
    // The fourth run is held, for its progress window to cancel it.
    freno f;
    int run = 0;
    prima_della_conversione = [&] {
        if (++run == 4) f.tieni();
    };
    const auto esito = esegui_con_regia(
        {premi_ok(), premi_ok(), annulla_il_run(f, modo_di_annullare::pulsante), premi_ok(), premi_no()},
        [&](QWidget& radice, std::ostream& traccia) { esegui_ciclo(radice, traccia, cinque); });
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 5u);
    verifica_avviso(esito.viste[0]);
    EXPECT_EQ(esito.viste[0].titolo, "Waypoints not found");
    EXPECT_TRUE(esito.viste[0].testo.starts_with(senza_wpt.toStdString() + ": Conversion stopped.")) << esito.viste[0].testo;
    verifica_avviso(esito.viste[1]);
    EXPECT_EQ(esito.viste[1].titolo, "Conversion error");
    EXPECT_TRUE(esito.viste[1].testo.starts_with(rotto.toStdString() + ": Not well-formed XML: ")) << esito.viste[1].testo;
    EXPECT_EQ(esito.viste[2].genere, genere_modale::avanzamento);
    EXPECT_EQ(esito.viste[3].titolo, "Conversion cancelled");
    EXPECT_EQ(esito.viste[3].testo, annullato.toStdString() +
                                        ": Conversion cancelled: nothing was written for this file.\n\n"
                                        "1 file given after it was not converted.");
    const std::string radice = cartella.path().toStdString() + "/";
    verifica_domanda(esito.viste[4], "Conversion completed",
                     "File created successfully:\n\n" + radice + "ORIGgiro.json\n" + radice +
                         "RDPgiro.json\n\nDo you want to convert another file?");
    EXPECT_EQ(esito.viste[4].dettagli,
              "solo_traccia.gpx: stopped\n"
              "Conversion stopped. No .wpt file was found in the same folder as the track file.\n\n"
              "giro.gpx: converted\n"
              "ORIG length: 0.37 km\nRDP length: 0.28 km\nNotes: 2\nNo waypoint farther than 200 m from the track.\n\n"
              "rotto.gpx: failed\n" + esito.viste[1].testo.substr(rotto.size() + 2) + "\n\n"
              "annullato.gpx: cancelled\n\n"
              "dopo.gpx: not converted, after the cancel");
    EXPECT_EQ(contenuto(), (QStringList{"ORIGgiro.json", "RDPgiro.json", "annullato.gpx", "dopo.gpx", "giro.gpx",
                                        "rotto.gpx", "solo_traccia.gpx"}));

    // None converted: the question asks to pick another file, with the same details.
    prima_della_conversione = {};
    const std::vector<std::string> nessuno = come_argomenti({senza_wpt, rotto});
    const auto fallito = esegui_con_regia({premi_ok(), premi_ok(), premi_si(), annulla()},
                                          [&](QWidget& radice, std::ostream& traccia) {
                                              esegui_ciclo(radice, traccia, nessuno);
                                          });
    verifica_regia(fallito);
    ASSERT_EQ(fallito.viste.size(), 4u);
    verifica_domanda(fallito.viste[2], "Conversion completed", "Do you want to select another file?");
    EXPECT_TRUE(fallito.viste[2].dettagli.starts_with("solo_traccia.gpx: stopped\n")) << fallito.viste[2].dettagli;
    EXPECT_TRUE(contiene(fallito.viste[2].dettagli, "\n\nrotto.gpx: failed\n")) << fallito.viste[2].dettagli;
    EXPECT_EQ(fallito.viste[3].genere, genere_modale::file);
}

// The command line of the desktop program.
struct caso_argomenti {
    const char* nome;
    std::vector<std::string> parole;
    richiesta_desktop cosa;
    std::vector<std::string> file;
    std::string opzione;
};

class argomenti_del_programma : public ::testing::TestWithParam<caso_argomenti> {};

TEST_P(argomenti_del_programma, si_leggono) {
    const auto& caso = GetParam();
    const argomenti_desktop a = leggi_argomenti_desktop(caso.parole);
    EXPECT_EQ(a.cosa, caso.cosa);
    if (caso.cosa == richiesta_desktop::avvia) {
        EXPECT_EQ(a.file, caso.file);
    }
    if (caso.cosa == richiesta_desktop::sbagliata) {
        EXPECT_EQ(a.opzione, caso.opzione);
    }
}

INSTANTIATE_TEST_SUITE_P(
    righe, argomenti_del_programma,
    ::testing::Values(
        caso_argomenti{"nessuna", {}, richiesta_desktop::avvia, {}, ""},
        caso_argomenti{"due_file", {"a.gpx", "/b/c d.gpx"}, richiesta_desktop::avvia, {"a.gpx", "/b/c d.gpx"}, ""},
        caso_argomenti{"trattino_solo", {"-"}, richiesta_desktop::avvia, {"-"}, ""},
        caso_argomenti{"dopo_il_separatore", {"--", "--help", "-x.gpx"}, richiesta_desktop::avvia, {"--help", "-x.gpx"}, ""},
        caso_argomenti{"aiuto", {"a.gpx", "--help"}, richiesta_desktop::aiuto, {}, ""},
        caso_argomenti{"aiuto_corto", {"-h"}, richiesta_desktop::aiuto, {}, ""},
        caso_argomenti{"aiuto_prima_di_un_errore", {"--boh", "-h"}, richiesta_desktop::aiuto, {}, ""},
        caso_argomenti{"versione", {"--version", "a.gpx"}, richiesta_desktop::versione, {}, ""},
        caso_argomenti{"aiuto_prima_della_versione", {"--version", "--help"}, richiesta_desktop::aiuto, {}, ""},
        caso_argomenti{"sconosciuta", {"a.gpx", "--boh", "-q"}, richiesta_desktop::sbagliata, {}, "--boh"},
        caso_argomenti{"corta_sconosciuta", {"-q"}, richiesta_desktop::sbagliata, {}, "-q"}),
    [](const auto& info) { return std::string(info.param.nome); });

// Whether the program has a display to go to: the environment's variables (name=value; a
// name alone is set and empty) and its words.
struct caso_schermo_assente {
    const char* nome;
    std::vector<std::string> ambiente;
    std::vector<std::string> parole;
    bool manca;
};

class schermo_assente : public ::testing::TestWithParam<caso_schermo_assente> {};

TEST_P(schermo_assente, si_riconosce) {
#if defined(_WIN32) || defined(__APPLE__)
    GTEST_SKIP() << "no X11 or Wayland display is looked for here";
#endif
    const auto& caso = GetParam();
    std::map<std::string, std::string> valori;
    for (const std::string& v : caso.ambiente) {
        const std::size_t uguale = v.find('=');
        valori[v.substr(0, uguale)] = uguale == std::string::npos ? "" : v.substr(uguale + 1);
    }
    const auto variabile = [&](const char* nome) -> const char* {
        const auto v = valori.find(nome);
        return v == valori.end() ? nullptr : v->second.c_str();
    };
    EXPECT_EQ(manca_lo_schermo(caso.parole, variabile), caso.manca);
}

INSTANTIATE_TEST_SUITE_P(
    ambienti, schermo_assente,
    ::testing::Values(
        caso_schermo_assente{"nessuna_variabile", {"HOME=/tmp"}, {"a.gpx"}, true},
        caso_schermo_assente{"variabili_vuote", {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {}, true},
        caso_schermo_assente{"x11", {"DISPLAY=:0"}, {"a.gpx"}, false},
        caso_schermo_assente{"wayland", {"WAYLAND_DISPLAY=wayland-0"}, {}, false},
        caso_schermo_assente{"piattaforma_scelta", {"QT_QPA_PLATFORM=offscreen"}, {}, false},
        caso_schermo_assente{"piattaforma_tra_le_parole", {}, {"--platform", "offscreen", "a.gpx"}, false},
        caso_schermo_assente{"un_file_che_si_chiama_come_l_opzione", {}, {"--", "-platformx"}, true}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(ciclo, anche_dopo_un_file_non_convertibile_riapre_nella_sua_cartella) {
    const QString rotto = copia("rotto.gpx", "guasti/rotto.gpx");
    const auto esito = esegui_con_regia({scegli(rotto), premi_ok(), premi_si(), annulla()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 4u);
    EXPECT_EQ(esito.viste[3].cartella, cartella.filePath("guasti").toStdString());
}

TEST_F(ciclo, tra_due_esecuzioni_riapre_nella_cartella_ricordata) {
    const QString gpx = copia("giro.gpx", "tracce/giro.gpx");
    const auto prima = esegui_con_regia({scegli(gpx), premi_no()});
    verifica_regia(prima);

    // The folder is on disk, in the program's own settings file.
    QFile impostazioni(file_impostazioni());
    ASSERT_TRUE(impostazioni.open(QIODevice::ReadOnly)) << file_impostazioni().toStdString();
    const QString scritto = QString::fromUtf8(impostazioni.readAll());
    impostazioni.close();
    EXPECT_TRUE(scritto.contains(QStringLiteral("ultima_cartella=") + cartella.filePath("tracce")))
        << scritto.toStdString();

    const auto dopo = esegui_con_regia({annulla()});
    verifica_regia(dopo);
    ASSERT_EQ(dopo.viste.size(), 1u);
    EXPECT_EQ(dopo.viste[0].cartella, cartella.filePath("tracce").toStdString());
}

TEST_F(ciclo, una_cartella_ricordata_da_un_altra_esecuzione_e_la_prima_aperta) {
    ASSERT_TRUE(QDir(cartella.path()).mkdir("di_ieri"));
    {
        QSettings impostazioni(file_impostazioni(), QSettings::IniFormat);
        impostazioni.setValue("ultima_cartella", cartella.filePath("di_ieri"));
    }
    const auto esito = esegui_con_regia({annulla()});
    verifica_regia(esito);
    ASSERT_EQ(esito.viste.size(), 1u);
    EXPECT_EQ(esito.viste[0].cartella, cartella.filePath("di_ieri").toStdString());
}

TEST_F(ciclo, senza_una_cartella_ricordata_che_esista_parte_dalla_cartella_di_casa) {
    for (const QString& ricordata : {QString(), cartella.filePath("sparita"), cartella.filePath("un_file.gpx")}) {
        if (!ricordata.isEmpty()) copia("giro.gpx", "un_file.gpx");
        {
            QSettings impostazioni(file_impostazioni(), QSettings::IniFormat);
            impostazioni.clear();
            if (!ricordata.isEmpty()) impostazioni.setValue("ultima_cartella", ricordata);
        }
        const auto esito = esegui_con_regia({annulla()});
        verifica_regia(esito);
        ASSERT_EQ(esito.viste.size(), 1u);
        EXPECT_EQ(esito.viste[0].cartella, casa.path().toStdString()) << ricordata.toStdString();
        QFile::remove(cartella.filePath("un_file.gpx"));
    }
}

// The file dialog, once its list holds `atteso`: the names the list shows go to `nomi`, and
// the dialog is cancelled.
passo leggi_l_elenco(const QString& atteso, QStringList& nomi) {
    return {"leggi l'elenco", [atteso, &nomi](QWidget& modale) {
                auto* dialogo = qobject_cast<QFileDialog*>(&modale);
                auto* elenco = dialogo ? dialogo->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
                if (!elenco) return false;
                auto* controllo = new QTimer(dialogo);
                controllo->setInterval(20);
                QObject::connect(controllo, &QTimer::timeout, dialogo, [atteso, &nomi, dialogo, elenco, controllo] {
                    QStringList visti;
                    const QAbstractItemModel& modello = *elenco->model();
                    for (int riga = 0; riga < modello.rowCount(elenco->rootIndex()); ++riga)
                        visti.append(modello.index(riga, 0, elenco->rootIndex()).data().toString());
                    if (!visti.contains(atteso)) return;
                    controllo->stop();
                    nomi = visti;
                    dialogo->reject();
                });
                controllo->start();
                return true;
            }};
}

// The OpenRally exports beside the originals are not listed; a folder so named is.
TEST_F(ciclo, il_dialogo_non_elenca_le_esportazioni_openrally) {
    const QString gpx = copia("giro.gpx", "giro.gpx");
    copia("giro.gpx", "OPENRALLYgiro.gpx");
    copia("giro.gpx", "OPENRALLYaltro.GPX");
    copia("giro.gpx", "openrally_mio.gpx");
    ASSERT_TRUE(QDir(cartella.path()).mkdir(QStringLiteral("OPENRALLYcartella.gpx")));
    ricorda_cartella(gpx.toStdString());
    QStringList nomi;
    const auto esito = esegui_con_regia({leggi_l_elenco(QStringLiteral("giro.gpx"), nomi)});
    verifica_regia(esito);
    nomi.sort();
    EXPECT_EQ(nomi, (QStringList{"OPENRALLYcartella.gpx", "giro.gpx", "openrally_mio.gpx"})) << nomi.join(' ').toStdString();
}

TEST_F(ciclo, le_colonne_del_dialogo_si_vedono_intere) {
    // A size that needs its whole column ("358.0 KiB"), a long name, a folder.
    const QString pieno = cartella.filePath("Escursione lunga della giornata 1.gpx");
    {
        QFile file(pieno);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(366592, 'x')), 366592);
    }
    ASSERT_TRUE(QDir(cartella.path()).mkdir("Tracce dell'anno scorso"));
    copia("giro.gpx", "giro.gpx");
    for (const char* locale : {"it_IT.UTF-8", "es_ES.UTF-8", "C"}) {
        usa_locale(locale);
        {
            QSettings impostazioni(file_impostazioni(), QSettings::IniFormat);
            impostazioni.setValue("ultima_cartella", cartella.path());
        }
        const auto esito = esegui_con_regia({annulla()});
        verifica_regia(esito);  // the columns and the sidebar whole
        ASSERT_EQ(esito.viste.size(), 1u);
        EXPECT_EQ(esito.viste[0].cartella, cartella.path().toStdString());
        qDeleteAll(QCoreApplication::instance()->findChildren<QTranslator*>());
    }
}

// The details of the completion question: both lengths, the notes, and the waypoints farther
// than 200 m in notes order, to a tenth of a metre; one at 200 m to the tenth is not far.
struct caso_dettagli {
    const char* lingua;
    const char* con_lontani;
    const char* senza_lontani;
};

class dettagli_della_domanda : public ::testing::TestWithParam<caso_dettagli> {
protected:
    void TearDown() override { LANG = "en"; }
};

// The record of a run for the details: each waypoint that far north of the one track point,
// at 0° 0°, along its meridian, and tied to it; the documents of the lengths given.
documenti_scritti documenti_di(double km_orig, double km_rdp, const std::vector<std::pair<std::string, double>>& posti) {
    const double gradi_al_metro = 180.0 / (std::numbers::pi * 6371000.0);
    auto c = std::make_shared<corsa>();
    aggiungi_punto(c->dati.track, 0.0, 0.0);
    for (const auto& [nome, metri] : posti) {
        c->waypoints.aggiungi(metri * gradi_al_metro, 0.0, nome);
        c->notes_orig.aggiungi({.idx = 0});
    }
    c->km_orig = km_orig;
    c->rdp.km = km_rdp;
    c->limite_m = DISTANZA_MASSIMA_M;
    componi_corsa(*c);
    documenti_scritti d;
    d.record = c;
    return d;
}

TEST_P(dettagli_della_domanda, nella_lingua_dei_dialoghi) {
    const auto caso = GetParam();
    LANG = caso.lingua;
    // The last but one is far and named by its note; Sella, 200 m to the tenth, is not far; a
    // name that looks like a placeholder is shown as it is.
    EXPECT_EQ(testo_dettagli(documenti_di(12.35, 12.3, {{"WPT1", 0.0}, {"Rifugio Città", 8584.248}, {"{metri}", 250.0},
                                                         {"Sella", 200.04}, {"", 200.5}, {"WPT5", 0.0}})),
              caso.con_lontani);
    EXPECT_EQ(testo_dettagli(documenti_di(12.35, 0.0, {{"WPT1", 0.0}, {"WPT2", 10.0}})), caso.senza_lontani);
}

INSTANTIATE_TEST_SUITE_P(
    lingue, dettagli_della_domanda,
    ::testing::Values(
        caso_dettagli{"it",
                      "Lunghezza ORIG: 12.35 km\nLunghezza RDP: 12.3 km\nNote: 6\n"
                      "Waypoint a più di 200 m dalla traccia:\n- Rifugio Città: 8.6 km\n- {metri}: 250.0 m\n"
                      "- [nota 5]: 200.5 m",
                      "Lunghezza ORIG: 12.35 km\nLunghezza RDP: 0.0 km\nNote: 2\n"
                      "Nessun waypoint a più di 200 m dalla traccia."},
        caso_dettagli{"es",
                      "Longitud ORIG: 12.35 km\nLongitud RDP: 12.3 km\nNotas: 6\n"
                      "Waypoints a más de 200 m del track:\n- Rifugio Città: 8.6 km\n- {metri}: 250.0 m\n"
                      "- [nota 5]: 200.5 m",
                      "Longitud ORIG: 12.35 km\nLongitud RDP: 0.0 km\nNotas: 2\n"
                      "Ningún waypoint a más de 200 m del track."},
        caso_dettagli{"en",
                      "ORIG length: 12.35 km\nRDP length: 12.3 km\nNotes: 6\n"
                      "Waypoints farther than 200 m from the track:\n- Rifugio Città: 8.6 km\n- {metri}: 250.0 m\n"
                      "- [note 5]: 200.5 m",
                      "ORIG length: 12.35 km\nRDP length: 0.0 km\nNotes: 2\n"
                      "No waypoint farther than 200 m from the track."}),
    [](const auto& info) { return std::string(info.param.lingua); });

TEST_F(ciclo, i_dettagli_nominano_il_waypoint_lontano_dalla_traccia) {
    const QString gpx = copia("lontano.gpx", "lontano.gpx");
    const auto esito = esegui_con_regia({scegli(gpx), premi_no()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 2u);
    const std::string radice = cartella.path().toStdString() + "/";
    verifica_domanda(esito.viste[1], "Conversion completed",
                     "File created successfully:\n\n" + radice + "ORIGlontano.json\n" + radice +
                         "RDPlontano.json\n\n1 waypoint of 3 is farther than 200 m from the track.\n\n"
                         "Do you want to convert another file?");
    EXPECT_EQ(esito.viste[1].dettagli,
              "ORIG length: 0.37 km\nRDP length: 0.37 km\nNotes: 3\n"
              "Waypoints farther than 200 m from the track:\n- Rifugio Città: 8.6 km");
}


// The question's Show Details button: its action button that is neither Show Picture nor
// Show Roadbook.
QAbstractButton* pulsante_dettagli(QMessageBox& box) {
    for (QAbstractButton* pulsante : box.buttons())
        if (box.buttonRole(pulsante) == QMessageBox::ActionRole &&
            pulsante->objectName() != QLatin1String("mostra_immagine") &&
            pulsante->objectName() != QLatin1String("mostra_roadbook"))
            return pulsante;
    return nullptr;
}

// Opens the question's details and lets the box take its new size.
void apri_dettagli(QMessageBox& box) {
    QAbstractButton* dettagli = pulsante_dettagli(box);
    ASSERT_NE(dettagli, nullptr);
    dettagli->click();
    QCoreApplication::processEvents();
}

void clicca(QWidget& dove, const char* nome) {
    auto* pulsante = dove.findChild<QPushButton*>(QLatin1String(nome));
    ASSERT_NE(pulsante, nullptr) << nome;
    ASSERT_TRUE(pulsante->isVisible()) << nome;
    pulsante->click();
}

// A step on the completion question: `azione` acts on it while it is open (the dialogs it
// opens are the next steps'), then the question must still be open, and No answers it.
passo sulla_domanda(std::string nome, std::function<void(QMessageBox&)> azione) {
    return {std::move(nome), [azione](QWidget& modale) {
                auto* box = qobject_cast<QMessageBox*>(&modale);
                if (!box || !box->button(QMessageBox::No)) return false;
                azione(*box);
                EXPECT_TRUE(box->isVisible()) << "the question was closed";
                box->button(QMessageBox::No)->click();
                return true;
            }};
}

// The picture window: closed with its Close button.
passo chiudi_immagine() {
    return {"chiudi l'immagine", [](QWidget& modale) {
                auto* pulsanti = modale.findChild<QDialogButtonBox*>();
                QAbstractButton* chiudi = pulsanti ? pulsanti->button(QDialogButtonBox::Close) : nullptr;
                if (modale.objectName() != QLatin1String("finestra_immagine") || !chiudi) return false;
                chiudi->click();
                return true;
            }};
}

QByteArray leggi(const QString& percorso) {
    QFile file(percorso);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

TEST_F(ciclo, la_domanda_mostra_l_immagine_e_resta_aperta) {
    const QString gpx = copia("lontano.gpx", "lontano.gpx");
    const auto esito = esegui_con_regia(
        {scegli(gpx), sulla_domanda("mostra l'immagine", [](QMessageBox& box) { clicca(box, "mostra_immagine"); }),
         chiudi_immagine()});
    verifica_regia(esito);  // the picture window too: the root's, centred, as wide as its title

    ASSERT_EQ(esito.viste.size(), 3u);
    EXPECT_EQ(esito.viste[1].etichetta_immagine, "Show Picture...");
    EXPECT_EQ(esito.viste[1].etichetta_dettagli, "Show Details...");
    const auto& finestra = esito.viste[2];
    EXPECT_EQ(finestra.genere, genere_modale::immagine);
    EXPECT_EQ(finestra.titolo, "Picture of the notes");
    EXPECT_TRUE(finestra.schermo.contains(finestra.cornice));
    ASSERT_EQ(finestra.immagini.size(), 1u);
    const auto& immagine = finestra.immagini[0];
    EXPECT_TRUE(immagine.valida);
    EXPECT_EQ(immagine.scheda, "");
    // An upright picture, drawn over at least half the screen's height, its proportions kept,
    // in the middle of its place.
    ASSERT_GT(immagine.proporzioni.height(), immagine.proporzioni.width());
    const QRect& disegnata = immagine.disegnata;
    EXPECT_GE(disegnata.height(), finestra.schermo.height() / 2);
    const double proporzioni = immagine.proporzioni.width() / immagine.proporzioni.height();
    for (const auto& [dove, dimensione] : {std::pair{disegnata, immagine.dimensione},
                                           std::pair{immagine.disegnata_cambiata, immagine.dimensione_cambiata}}) {
        EXPECT_NEAR(double(dove.width()) / dove.height(), proporzioni, 0.02);
        EXPECT_NEAR(dove.center().x(), dimensione.width() / 2, 2);
        EXPECT_NEAR(dove.center().y(), dimensione.height() / 2, 2);
        EXPECT_TRUE(dove.width() >= dimensione.width() - 2 || dove.height() >= dimensione.height() - 2);
    }
    EXPECT_NE(immagine.dimensione_cambiata, immagine.dimensione);
    // Drawn: the reduced track in blue, the far waypoint's tie and distance in red.
    EXPECT_GT(immagine.pixel_blu, 100);
    EXPECT_GT(immagine.pixel_rossi, 0);
    // Only the documents are written.
    EXPECT_EQ(contenuto(), (QStringList{"ORIGlontano.json", "RDPlontano.json", "lontano.gpx"}));
}

TEST_F(ciclo, con_piu_file_l_immagine_di_ognuno_in_una_scheda) {
    const QString primo = copia("giro.gpx", "primo.gpx");
    const QString secondo = copia("lontano.gpx", "secondo.gpx");
    const std::vector<std::string> file = {primo.toStdString(), secondo.toStdString()};
    const auto esito = esegui_con_regia(
        {sulla_domanda("mostra le immagini", [](QMessageBox& box) { clicca(box, "mostra_immagine"); }), chiudi_immagine()},
        [&](QWidget& radice, std::ostream& traccia) { esegui_ciclo(radice, traccia, file); });
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 2u);
    const auto& immagini = esito.viste[1].immagini;
    ASSERT_EQ(immagini.size(), 2u);
    EXPECT_EQ(immagini[0].scheda, "primo.gpx");
    EXPECT_EQ(immagini[1].scheda, "secondo.gpx");
    for (const auto& immagine : immagini) {
        EXPECT_TRUE(immagine.valida) << immagine.scheda;
        EXPECT_GT(immagine.pixel_blu, 100) << immagine.scheda;
    }
    EXPECT_EQ(immagini[0].pixel_rossi, 0);  // giro.gpx has no far waypoint
    EXPECT_GT(immagini[1].pixel_rossi, 0);
}

// Ctrl and a notch of the wheel (`gradi`, 120 a notch) over `area`, at its centre.
void rotella(QWidget& area, int gradi, Qt::KeyboardModifiers tasti = Qt::ControlModifier) {
    const QPointF centro(area.width() / 2.0, area.height() / 2.0);
    QWheelEvent evento(centro, area.mapToGlobal(centro), QPoint(), QPoint(0, gradi), Qt::NoButton, tasti, Qt::NoScrollPhase,
                       false);
    QCoreApplication::sendEvent(&area, &evento);
    QCoreApplication::processEvents();
}

// The window's shortcut for `tasto`, as a press of the key sets it off.
void premi_tasto(QWidget& finestra, const QKeySequence& tasto) {
    for (QShortcut* scorciatoia : finestra.findChildren<QShortcut*>())
        if (scorciatoia->key() == tasto) {
            emit scorciatoia->activated();
            QCoreApplication::processEvents();
            return;
        }
    ADD_FAILURE() << "no shortcut " << tasto.toString().toStdString();
}

// A window of the question's that is met once, `guarda` acting on it, then closed with its
// Close button.
passo sulla_finestra(const char* nome, std::function<void(QWidget&)> guarda) {
    return {std::string("guarda ") + nome, [nome, guarda](QWidget& modale) {
                auto* pulsanti = modale.findChild<QDialogButtonBox*>();
                QAbstractButton* chiudi = pulsanti ? pulsanti->button(QDialogButtonBox::Close) : nullptr;
                if (modale.objectName() != QLatin1String(nome) || !chiudi) return false;
                guarda(modale);
                chiudi->click();
                return true;
            }};
}

// The picture window zooms with Ctrl and the wheel and with + and −, scrolling once larger
// than its place, and 0 fits the picture again; the wheel alone does not zoom.
TEST_F(ciclo, l_immagine_si_ingrandisce_con_la_rotella_e_i_tasti) {
    const QString gpx = copia("lontano.gpx", "lontano.gpx");
    std::vector<QSize> misure;  // the picture's widget after each step
    bool scorre = false;
    const auto esito = esegui_con_regia(
        {scegli(gpx), sulla_domanda("mostra l'immagine", [](QMessageBox& box) { clicca(box, "mostra_immagine"); }),
         sulla_finestra("finestra_immagine", [&](QWidget& finestra) {
             auto* area = finestra.findChild<QScrollArea*>();
             auto* disegno = finestra.findChild<QWidget*>(QStringLiteral("immagine"));
             ASSERT_TRUE(area && disegno);
             const auto misura = [&] { misure.push_back(disegno->size()); };
             misura();
             rotella(*area->viewport(), 120, Qt::NoModifier);
             misura();
             rotella(*area->viewport(), 120);
             misura();
             scorre = area->verticalScrollBar()->maximum() > 0;
             premi_tasto(finestra, QKeySequence(Qt::Key_Plus));
             misura();
             premi_tasto(finestra, QKeySequence(Qt::Key_Minus));
             misura();
             premi_tasto(finestra, QKeySequence(Qt::Key_0));
             misura();
         })});
    verifica_regia(esito);
    ASSERT_EQ(misure.size(), 6u);
    const QSize adatta = misure[0];
    EXPECT_EQ(misure[1], adatta);  // no Ctrl: no zoom
    // The picture is upright: its height is what fits, and grows by a step each time.
    const double alto = adatta.height();
    EXPECT_NEAR(misure[2].height(), alto * PASSO_ZOOM, 2.0);
    EXPECT_NEAR(misure[3].height(), alto * PASSO_ZOOM * PASSO_ZOOM, 2.0);
    EXPECT_NEAR(misure[4].height(), alto * PASSO_ZOOM, 2.0);
    EXPECT_EQ(misure[5], adatta);
    EXPECT_TRUE(scorre);
}

// Show Roadbook opens the roadbook of the conversion in a window of its own, made from the
// run's record and written nowhere: its page fits the view as it opens, as tall as most of
// the screen, and zooms with Ctrl and the wheel and with + and −, 0 fitting it again.
TEST_F(ciclo, la_domanda_mostra_il_roadbook_e_resta_aperta) {
    const QString gpx = copia("lontano.gpx", "lontano.gpx");
    std::vector<double> zoom;
    const auto esito = esegui_con_regia(
        {scegli(gpx), sulla_domanda("mostra il roadbook", [](QMessageBox& box) { clicca(box, "mostra_roadbook"); }),
         sulla_finestra("finestra_roadbook", [&](QWidget& finestra) {
             auto* vista = finestra.findChild<QPdfView*>();
             ASSERT_NE(vista, nullptr);
             zoom.push_back(vista->zoomFactor());
             rotella(*vista->viewport(), 120);
             zoom.push_back(vista->zoomFactor());
             premi_tasto(finestra, QKeySequence(Qt::Key_Plus));
             zoom.push_back(vista->zoomFactor());
             premi_tasto(finestra, QKeySequence(Qt::Key_Minus));
             zoom.push_back(vista->zoomFactor());
             rotella(*vista->viewport(), -240);  // not below the fit
             zoom.push_back(vista->zoomFactor());
             premi_tasto(finestra, QKeySequence(Qt::CTRL | Qt::Key_Plus));
             premi_tasto(finestra, QKeySequence(Qt::Key_0));
             zoom.push_back(vista->zoomFactor());
         })});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 3u);
    EXPECT_EQ(esito.viste[1].etichetta_roadbook, "Show Roadbook...");
    const auto& finestra = esito.viste[2];
    EXPECT_EQ(finestra.genere, genere_modale::roadbook);
    EXPECT_EQ(finestra.titolo, "Roadbook");
    EXPECT_TRUE(finestra.schermo.contains(finestra.cornice));
    EXPECT_GE(finestra.cornice.height(), finestra.schermo.height() * 8 / 10);
    ASSERT_EQ(finestra.roadbook.size(), 1u);
    const roadbook_visto& r = finestra.roadbook[0];
    EXPECT_TRUE(r.pronto);
    EXPECT_EQ(r.pagine, 1);
    EXPECT_TRUE(r.piu_pagine);
    EXPECT_NEAR(r.pagina.width(), 148 / 25.4 * 72, 0.5);  // A5
    EXPECT_NEAR(r.pagina.height(), 210 / 25.4 * 72, 0.5);
    for (const char* parola : {"lontano", "Rifugio Città", "CAP", "Page 1 of 1", "Notes: 3"})
        EXPECT_TRUE(contiene(r.testo, parola)) << parola << " in " << r.testo;
    // The page as the view draws it fits the view, and fills its height.
    const double punti = QGuiApplication::primaryScreen()->logicalDotsPerInch() / 72.0;
    const QSizeF pagina = r.pagina * punti * r.zoom;
    EXPECT_LE(pagina.height(), r.viewport.height());
    EXPECT_LE(pagina.width(), r.viewport.width());
    EXPECT_GE(pagina.height(), r.viewport.height() * 0.9);
    ASSERT_EQ(zoom.size(), 6u);
    EXPECT_NEAR(zoom[0], r.zoom, 1e-9);
    EXPECT_NEAR(zoom[1], zoom[0] * PASSO_ZOOM, 1e-9);
    EXPECT_NEAR(zoom[2], zoom[0] * PASSO_ZOOM * PASSO_ZOOM, 1e-9);
    EXPECT_NEAR(zoom[3], zoom[1], 1e-9);
    EXPECT_NEAR(zoom[4], zoom[0], 1e-9);
    EXPECT_NEAR(zoom[5], zoom[0], 1e-9);
    // Nothing is written for it.
    EXPECT_EQ(contenuto(), (QStringList{"ORIGlontano.json", "RDPlontano.json", "lontano.gpx"}));
}

// Save Roadbook writes ROADBOOK<name>.pdf beside the documents from the run's record, in the
// dialogs' language, and lists it with the files saved.
TEST_F(ciclo, dalla_domanda_si_salva_il_roadbook) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the language comes from the user default locale, not the environment";
#endif
    usa_locale("it_IT.UTF-8");
    const QString gpx = copia("giro.gpx", "giro.gpx");
    QString salvati;
    const auto esito = esegui_con_regia({scegli(gpx), sulla_domanda("salva il roadbook", [&](QMessageBox& box) {
                                             apri_dettagli(box);
                                             clicca(box, "salva_roadbook");
                                             if (auto* elenco = box.findChild<QLabel*>(QStringLiteral("salvati")))
                                                 salvati = elenco->isVisible() ? elenco->text() : QString();
                                         })});
    verifica_regia(esito);
    EXPECT_EQ(salvati, QStringLiteral("File salvati:\nROADBOOKgiro.pdf"));
    EXPECT_EQ(contenuto(), (QStringList{"ORIGgiro.json", "RDPgiro.json", "ROADBOOKgiro.pdf", "giro.gpx"}));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(cartella.filePath("ROADBOOKgiro.pdf")), QPdfDocument::Error::None);
    EXPECT_EQ(pdf.pageCount(), 1);
    const std::string testo = pdf.getAllText(0).text().toStdString();
    for (const char* parola : {"giro", "Pagina 1 di 1", "Note: 2", "Distanza:"})
        EXPECT_TRUE(contiene(testo, parola)) << parola << " in " << testo;
    EXPECT_EQ(righe_che_iniziano(esito.traccia, "PDF roadbook creato: "),
              std::vector<std::string>{"PDF roadbook creato: " + cartella.filePath("ROADBOOKgiro.pdf").toStdString()});
}

// A far waypoint in the question's own text, the buttons of the picture and the exports,
// and the words of the picture, in the language of the locale.
struct caso_lontani {
    const char* nome;
    const char* locale;
    const char* titolo;
    const char* testo_dopo_i_file;  // from the line after the documents to the end
    const char* mostra_immagine;
    const char* mostra_roadbook;
    std::vector<std::string> esportazioni;
    std::vector<std::string> parole_immagine;  // in the picture's SVG text
};

class lontani_nella_lingua : public ciclo, public ::testing::WithParamInterface<caso_lontani> {};

TEST_P(lontani_nella_lingua, la_domanda_dice_quanti_e_il_limite) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the language comes from the user default locale, not the environment";
#endif
    const auto caso = GetParam();
    usa_locale(caso.locale);
    const QString gpx = copia("lontano.gpx", "lontano.gpx");
    domanda chiesta;
    const auto esito = esegui_con_regia({premi_no()}, [&](QWidget& radice, std::ostream& traccia) {
        chiesta = converti_e_componi_domanda(radice, {gpx.toStdString()}, traccia);
        chiedi_dopo_la_conversione(radice, chiesta, traccia);
    });
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 1u);
    const auto& vista = esito.viste[0];
    EXPECT_EQ(vista.titolo, caso.titolo);
    const std::string rdp = cartella.path().toStdString() + "/RDPlontano.json";
    const auto dopo = vista.testo.find(rdp);
    ASSERT_NE(dopo, std::string::npos) << vista.testo;
    EXPECT_EQ(vista.testo.substr(dopo + rdp.size()), caso.testo_dopo_i_file);
    EXPECT_TRUE(contiene(vista.dettagli, "- Rifugio Città: 8.6 km")) << vista.dettagli;
    EXPECT_EQ(vista.etichetta_immagine, caso.mostra_immagine);
    EXPECT_EQ(vista.etichetta_roadbook, caso.mostra_roadbook);
    EXPECT_EQ(vista.etichette_esportazioni, caso.esportazioni);
    ASSERT_EQ(chiesta.convertiti.size(), 1u);
    const std::string& svg = chiesta.convertiti[0].testo_anteprima;
    for (const std::string& parola : caso.parole_immagine) EXPECT_TRUE(contiene(svg, parola)) << parola;
}

INSTANTIATE_TEST_SUITE_P(
    lingue, lontani_nella_lingua,
    ::testing::Values(
        caso_lontani{"italiano", "it_IT.UTF-8", "Conversione completata",
                     "\n\n1 waypoint su 3 è a più di 200 m dalla traccia.\n\nVuoi convertire un altro file?",
                     "Mostra immagine...", "Mostra roadbook...", {"Salva GeoJSON", "Salva GPX OpenRally", "Salva roadbook (PDF)"},
                     {">traccia completa<", ">legame lontano<", "8.6 km dalla traccia"}},
        caso_lontani{"spagnolo", "es_ES.UTF-8", "Conversión completada",
                     "\n\n1 waypoint de 3 está a más de 200 m del track.\n\n¿Quieres convertir otro archivo?",
                     "Mostrar la imagen...", "Mostrar el roadbook...",
                     {"Guardar GeoJSON", "Guardar GPX OpenRally", "Guardar roadbook (PDF)"},
                     {">track completo<", ">enlace lejano<", "8.6 km del track"}},
        caso_lontani{"inglese", "C", "Conversion completed",
                     "\n\n1 waypoint of 3 is farther than 200 m from the track.\n\nDo you want to convert another file?",
                     "Show Picture...", "Show Roadbook...", {"Save GeoJSON", "Save OpenRally GPX", "Save Roadbook (PDF)"},
                     {">full track<", ">far tie<", "8.6 km from the track"}}),
    [](const auto& info) { return std::string(info.param.nome); });

// The details of a file with many far waypoints: every one listed, ten lines and more in
// view, the rest behind a scroll bar.
TEST_F(ciclo, i_dettagli_elencano_ogni_waypoint_lontano_e_scorrono) {
    QString gpx;
    {
        QFile giro(QStringLiteral(DATI_TEST "/giro.gpx"));
        ASSERT_TRUE(giro.open(QIODevice::ReadOnly));
        QString testo = QString::fromUtf8(giro.readAll());
        QString lontani;
        for (int i = 1; i <= 20; ++i)
            lontani += QStringLiteral("  <wpt lat=\"%1\" lon=\"9.0026\"><name>Lontano %2</name></wpt>\n")
                           .arg(45.0100 + 0.001 * i, 0, 'f', 4)
                           .arg(i, 2, 10, QLatin1Char('0'));
        testo.replace(QStringLiteral("  <trk>"), lontani + QStringLiteral("  <trk>"));
        gpx = cartella.filePath("molti.gpx");
        QFile file(gpx);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testo.toUtf8());
    }
    int righe_in_vista = 0;
    const auto esito = esegui_con_regia({scegli(gpx), sulla_domanda("apri i dettagli", [&](QMessageBox& box) {
                                             apri_dettagli(box);
                                             auto* testo = box.findChild<QTextEdit*>();
                                             ASSERT_NE(testo, nullptr);
                                             ASSERT_TRUE(testo->isVisible());
                                             const QTextDocument& documento = *testo->document();
                                             const int altezza = testo->viewport()->height();
                                             for (QTextBlock riga = documento.begin(); riga.isValid(); riga = riga.next())
                                                 if (documento.documentLayout()->blockBoundingRect(riga).bottom() <= altezza)
                                                     ++righe_in_vista;
                                             EXPECT_GT(testo->verticalScrollBar()->maximum(), 0);
                                             EXPECT_TRUE(area_del_puntatore().contains(box.frameGeometry()));
                                         })});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 2u);
    EXPECT_TRUE(contiene(esito.viste[1].testo, "\n\n20 waypoints of 22 are farther than 200 m from the track.\n\n"))
        << esito.viste[1].testo;
    for (int i = 1; i <= 20; ++i) {
        const std::string nome = "- Lontano " + std::string(i < 10 ? "0" : "") + std::to_string(i) + ": ";
        EXPECT_TRUE(contiene(esito.viste[1].dettagli, nome)) << nome;
    }
    EXPECT_GE(righe_in_vista, 10);
}

TEST_F(ciclo, dalla_domanda_si_salvano_geojson_e_gpx_openrally) {
    const QString gpx = copia("giro.gpx", "giro.gpx");
    QByteArray orig, rdp;
    QString salvati;
    const auto esito = esegui_con_regia({scegli(gpx), sulla_domanda("salva le esportazioni", [&](QMessageBox& box) {
                                             orig = leggi(cartella.filePath("ORIGgiro.json"));
                                             rdp = leggi(cartella.filePath("RDPgiro.json"));
                                             apri_dettagli(box);
                                             clicca(box, "salva_geojson");
                                             clicca(box, "salva_openrally");
                                             clicca(box, "salva_geojson");  // again: the same files
                                             if (auto* elenco = box.findChild<QLabel*>(QStringLiteral("salvati")))
                                                 salvati = elenco->isVisible() ? elenco->text() : QString();
                                         })});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 2u);
    EXPECT_EQ(salvati, QStringLiteral("Files saved:\nORIGgiro.geojson\nRDPgiro.geojson\nOPENRALLYgiro.gpx"));
    EXPECT_EQ(contenuto(), (QStringList{"OPENRALLYgiro.gpx", "ORIGgiro.geojson", "ORIGgiro.json", "RDPgiro.geojson",
                                        "RDPgiro.json", "giro.gpx"}));
    EXPECT_FALSE(orig.isEmpty());
    EXPECT_EQ(leggi(cartella.filePath("ORIGgiro.json")), orig);
    EXPECT_EQ(leggi(cartella.filePath("RDPgiro.json")), rdp);
    // Each GeoJSON file a FeatureCollection: the track and the two notes.
    for (const char* nome : {"ORIGgiro.geojson", "RDPgiro.geojson"}) {
        QJsonParseError errore;
        const QJsonDocument json = QJsonDocument::fromJson(leggi(cartella.filePath(nome)), &errore);
        ASSERT_EQ(errore.error, QJsonParseError::NoError) << nome << ": " << errore.errorString().toStdString();
        EXPECT_EQ(json.object().value("type").toString(), QStringLiteral("FeatureCollection")) << nome;
        const QJsonArray elementi = json.object().value("features").toArray();
        ASSERT_EQ(elementi.size(), 3) << nome;
        EXPECT_EQ(elementi[0].toObject().value("geometry").toObject().value("type").toString(),
                  QStringLiteral("MultiLineString"));
    }
    // The OpenRally GPX well-formed, a waypoint a note.
    QXmlStreamReader xml(leggi(cartella.filePath("OPENRALLYgiro.gpx")));
    int wpt = 0;
    QString radice;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            if (radice.isEmpty()) radice = xml.name().toString();
            if (xml.name() == QLatin1String("wpt")) ++wpt;
        }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(radice, QStringLiteral("gpx"));
    EXPECT_EQ(wpt, 2);
    const std::string radice_file = cartella.path().toStdString() + "/";
    EXPECT_EQ(righe_che_iniziano(esito.traccia, "GeoJSON creato: "),
              (std::vector<std::string>{"GeoJSON creato: " + radice_file + "ORIGgiro.geojson",
                                        "GeoJSON creato: " + radice_file + "RDPgiro.geojson",
                                        "GeoJSON creato: " + radice_file + "ORIGgiro.geojson",
                                        "GeoJSON creato: " + radice_file + "RDPgiro.geojson"}));
    EXPECT_EQ(righe_che_iniziano(esito.traccia, "GPX OpenRally creato: ").size(), 1u) << esito.traccia;
}

// A track-only file whose waypoints come from the only .wpt file of its folder, named
// otherwise: the details say where the waypoints came from; from a .wpt file named like the
// GPX file, they need not.
TEST_F(ciclo, i_dettagli_dicono_da_quale_file_wpt_vengono_i_waypoint) {
    const QString gpx = copia("solo_traccia.gpx", "solo_traccia.gpx");
    const QString wpt = cartella.filePath("altro giro.wpt");
    {
        QFile file(wpt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("W WPT1 A 45.0000N 9.0000E x\nW WPT2 A 45.0014N 9.0013E x\n");
    }
    const auto esito = esegui_con_regia({scegli(gpx), premi_no()});
    verifica_regia(esito);
    ASSERT_EQ(esito.viste.size(), 2u);
    EXPECT_EQ(esito.viste[1].dettagli,
              "ORIG length: 0.19 km\nRDP length: 0.19 km\nNotes: 2\nNo waypoint farther than 200 m from the track.\n\n"
              "The waypoints come from " + wpt.toStdString() +
                  ", the only .wpt file in the folder, though it is not named like the GPX file.");
    // Named like the GPX file: chosen by its name, and nothing to say.
    ASSERT_TRUE(QFile::rename(wpt, cartella.filePath("solo_traccia.wpt")));
    const auto per_nome = esegui_con_regia({scegli(gpx), premi_no()});
    ASSERT_EQ(per_nome.viste.size(), 2u);
    EXPECT_FALSE(contiene(per_nome.viste[1].dettagli, ".wpt")) << per_nome.viste[1].dettagli;
}

// An export held at its start: its progress window shows over the question, which takes no
// click until the export is done.
TEST_F(ciclo, mentre_si_scrive_un_esportazione_la_domanda_attende) {
    const QString gpx = copia("giro.gpx", "giro.gpx");
    freno f;
    bool abilitata_durante = true;
    const auto esito = esegui_con_regia(
        {scegli(gpx), sulla_domanda("salva il GeoJSON",
                                    [&](QMessageBox& box) {
                                        apri_dettagli(box);
                                        frena(f);
                                        clicca(box, "salva_geojson");
                                        EXPECT_TRUE(box.isEnabled());
                                    }),
         {"guarda la domanda, poi lascia andare l'esportazione", [&](QWidget& modale) {
              if (modale.objectName() != QLatin1String("avanzamento")) return false;
              for (QWidget* finestra : QApplication::topLevelWidgets())
                  if (auto* box = qobject_cast<QMessageBox*>(finestra); box && box->isVisible())
                      abilitata_durante = box->isEnabled();
              f.rilascia();
              return true;
          }, true}});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 3u);
    EXPECT_EQ(esito.viste[2].genere, genere_modale::avanzamento);
    EXPECT_FALSE(abilitata_durante);
    EXPECT_TRUE(QFileInfo(cartella.filePath("RDPgiro.geojson")).isFile());
}

// What an OpenRally GPX cannot hold: a warning in the user's language, nothing written for
// it, the documents as they were, and the question still open.
struct caso_errore_esportazione {
    const char* nome;
    const char* locale;
    const char* titolo;
    const char* testo;  // after the file's path and ": "
};

class errore_di_esportazione : public ciclo, public ::testing::WithParamInterface<caso_errore_esportazione> {};

TEST_P(errore_di_esportazione, avvisa_e_i_documenti_restano) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the language comes from the user default locale, not the environment";
#endif
    const auto caso = GetParam();
    usa_locale(caso.locale);
    const QString gpx = copia("polo.gpx", "polo.gpx");
    QByteArray orig, rdp;
    bool salvati_visibili = true;
    const auto esito = esegui_con_regia({scegli(gpx), sulla_domanda("salva il GPX OpenRally", [&](QMessageBox& box) {
                                             orig = leggi(cartella.filePath("ORIGpolo.json"));
                                             rdp = leggi(cartella.filePath("RDPpolo.json"));
                                             apri_dettagli(box);
                                             clicca(box, "salva_openrally");
                                             auto* elenco = box.findChild<QLabel*>(QStringLiteral("salvati"));
                                             salvati_visibili = elenco && elenco->isVisible();
                                         }),
                                         premi_ok()});
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 3u);
    const auto& avviso = esito.viste[2];
    verifica_avviso(avviso);
    EXPECT_EQ(avviso.titolo, caso.titolo);
    EXPECT_EQ(avviso.testo, gpx.toStdString() + ": " + caso.testo);
    EXPECT_FALSE(salvati_visibili);
    EXPECT_EQ(contenuto(), (QStringList{"ORIGpolo.json", "RDPpolo.json", "polo.gpx"}));
    EXPECT_FALSE(orig.isEmpty());
    EXPECT_EQ(leggi(cartella.filePath("ORIGpolo.json")), orig);
    EXPECT_EQ(leggi(cartella.filePath("RDPpolo.json")), rdp);
    EXPECT_EQ(righe_che_iniziano(esito.traccia, "Errore: ").size(), 1u) << esito.traccia;
}

INSTANTIATE_TEST_SUITE_P(
    lingue, errore_di_esportazione,
    ::testing::Values(
        caso_errore_esportazione{"italiano", "it_IT.UTF-8", "Esportazione non riuscita",
                                 "GPX OpenRally non scritto: il punto a latitudine 95.5, longitudine 7.0 è fuori dai "
                                 "limiti del GPX (latitudine da -90 a 90, longitudine da -180 a meno di 180); i "
                                 "documenti sono stati scritti."},
        caso_errore_esportazione{"spagnolo", "es_ES.UTF-8", "Exportación fallida",
                                 "GPX OpenRally no escrito: el punto de latitud 95.5, longitud 7.0 está fuera de los "
                                 "límites de GPX (latitud de -90 a 90, longitud de -180 a menos de 180); los documentos "
                                 "se han escrito."},
        caso_errore_esportazione{"inglese", "C", "Export failed",
                                 "OpenRally GPX not written: the point at latitude 95.5, longitude 7.0 lies outside "
                                 "what GPX allows (latitude -90 to 90, longitude -180 to below 180); the documents were "
                                 "written."}),
    [](const auto& info) { return std::string(info.param.nome); });

// What the question with many files showed: the lines of its list of documents, whether they
// scroll, and whether the question lay within the screen, before and after its details open.
struct domanda_lunga {
    bool con_elenco = false;
    std::string elenco;
    bool scorre = false;
    bool nello_schermo = false;
    bool nello_schermo_con_i_dettagli = false;
};

passo guarda_la_domanda_lunga(domanda_lunga& vista) {
    return sulla_domanda("guarda l'elenco", [&vista](QMessageBox& box) {
        auto* elenco = box.findChild<QPlainTextEdit*>(QStringLiteral("elenco_documenti"));
        vista.nello_schermo = area_del_puntatore().contains(box.frameGeometry());
        if (elenco) {
            vista.con_elenco = elenco->isVisible();
            vista.elenco = elenco->toPlainText().toStdString();
            vista.scorre = elenco->verticalScrollBar()->maximum() > 0;
        }
        apri_dettagli(box);
        vista.nello_schermo_con_i_dettagli = area_del_puntatore().contains(box.frameGeometry());
    });
}

// Up to file_nel_testo files the question's text names every document; one more, and the
// text sums them up, the documents listed in a box of their own under it.
TEST_F(ciclo, oltre_pochi_file_la_domanda_li_riassume_in_una_riga) {
    for (const std::size_t quanti : {file_nel_testo, file_nel_testo + 1}) {
        const QString sotto = QStringLiteral("n%1").arg(quanti);
        QStringList percorsi;
        std::string documenti;
        for (std::size_t i = 0; i < quanti; ++i) {
            percorsi.append(copia("giro.gpx", sotto + QStringLiteral("/tappa%1.gpx").arg(i)));
            const std::string radice = cartella.filePath(sotto).toStdString() + "/";
            documenti += (i ? "\n" : "") + radice + "ORIGtappa" + std::to_string(i) + ".json\n" + radice + "RDPtappa" +
                         std::to_string(i) + ".json";
        }
        const std::vector<std::string> file = come_argomenti(percorsi);
        domanda_lunga vista;
        const auto esito = esegui_con_regia({guarda_la_domanda_lunga(vista)}, [&](QWidget& radice, std::ostream& traccia) {
            esegui_ciclo(radice, traccia, file);
        });
        verifica_regia(esito);
        ASSERT_EQ(esito.viste.size(), 1u) << quanti;
        if (quanti <= file_nel_testo) {
            verifica_domanda(esito.viste[0], "Conversion completed",
                             "File created successfully:\n\n" + documenti + "\n\nDo you want to convert another file?");
            EXPECT_FALSE(vista.con_elenco) << quanti;
        } else {
            verifica_domanda(esito.viste[0], "Conversion completed",
                             std::to_string(quanti) + " files converted successfully; their documents are listed below."
                                                      "\n\nDo you want to convert another file?");
            EXPECT_TRUE(vista.con_elenco) << quanti;
            EXPECT_EQ(vista.elenco, documenti) << quanti;
        }
        EXPECT_TRUE(vista.nello_schermo) << quanti;
    }
}

// 500 files given: the question says how many were converted and how many of them have far
// waypoints; the list of their documents, and the far waypoints' lines after them, scrolls;
// the question stays within the screen, its details open too.
TEST_F(ciclo, con_molti_file_l_elenco_scorre_e_la_domanda_sta_nello_schermo) {
    constexpr int quanti = 500;
    constexpr int lontano = 7;  // the one file with a far waypoint
    QStringList percorsi;
    std::string documenti;
    const std::string radice = cartella.path().toStdString() + "/";
    for (int i = 0; i < quanti; ++i) {
        const QString nome = QStringLiteral("tappa%1").arg(i, 3, 10, QLatin1Char('0'));
        percorsi.append(copia(i == lontano ? "lontano.gpx" : "giro.gpx", nome + QStringLiteral(".gpx")));
        documenti += radice + "ORIG" + nome.toStdString() + ".json\n" + radice + "RDP" + nome.toStdString() + ".json\n";
    }
    const std::vector<std::string> file = come_argomenti(percorsi);
    domanda_lunga vista;
    const auto esito = esegui_con_regia({guarda_la_domanda_lunga(vista)}, [&](QWidget& radice_dialoghi, std::ostream& traccia) {
        esegui_ciclo(radice_dialoghi, traccia, file);
    });
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 1u);
    verifica_domanda(esito.viste[0], "Conversion completed",
                     "500 files converted successfully; their documents are listed below.\n"
                     "1 of them has waypoints farther than 200 m from the track.\n\n"
                     "Do you want to convert another file?");
    EXPECT_LE(esito.viste[0].cornice.height(), esito.viste[0].schermo.height());
    EXPECT_TRUE(vista.nello_schermo);
    EXPECT_TRUE(vista.nello_schermo_con_i_dettagli);
    EXPECT_TRUE(vista.con_elenco);
    EXPECT_TRUE(vista.scorre);
    EXPECT_EQ(vista.elenco, documenti + "\ntappa007.gpx: 1 waypoint of 3 is farther than 200 m from the track.");
}

// Names with a right-to-left override, a line break and markup in them: the progress
// window, an error's warning, the question, its details and the picture's tabs show them as
// the batch converter does, the invisible characters as escapes, and never as markup.
TEST_F(ciclo, nomi_e_percorsi_si_mostrano_stampabili) {
    const QString rovescio = copia("giro.gpx", QString::fromUtf8("ab\xE2\x80\xAE" "cd.gpx"));
    const QString a_capo = cartella.filePath(QStringLiteral("riga\nnuova.gpx"));
    {
        QFile fonte(QStringLiteral(DATI_TEST "/lontano.gpx"));
        ASSERT_TRUE(fonte.open(QIODevice::ReadOnly));
        QByteArray testo = fonte.readAll();
        testo.replace("Rifugio Città", "Rifugio\xE2\x80\xAE Città");
        QFile file(a_capo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testo);
    }
    const QString rotto = copia("rotto.gpx", QString::fromUtf8("<i>rotto\xE2\x80\xAE.gpx"));
    const std::vector<std::string> file = come_argomenti({rovescio, a_capo, rotto});
    freno f;
    frena(f);
    bool avviso_semplice = false;
    const passo leggi_l_avviso = {"leggi l'avviso", [&](QWidget& modale) {
                                      auto* box = qobject_cast<QMessageBox*>(&modale);
                                      if (!box || !box->button(QMessageBox::Ok)) return false;
                                      avviso_semplice = box->textFormat() == Qt::PlainText;
                                      box->button(QMessageBox::Ok)->click();
                                      return true;
                                  }};
    const auto esito = esegui_con_regia(
        {lascia_andare(f), leggi_l_avviso,
         sulla_domanda("mostra le immagini", [](QMessageBox& box) { clicca(box, "mostra_immagine"); }), chiudi_immagine()},
        [&](QWidget& radice, std::ostream& traccia) { esegui_ciclo(radice, traccia, file); });
    verifica_regia(esito);

    ASSERT_EQ(esito.viste.size(), 4u);
    const std::string radice = cartella.path().toStdString() + "/";
    EXPECT_EQ(esito.viste[0].genere, genere_modale::avanzamento);
    EXPECT_EQ(esito.viste[0].testo, "ab\\u202ecd.gpx");
    verifica_avviso(esito.viste[1]);
    EXPECT_TRUE(esito.viste[1].testo.starts_with(radice + "<i>rotto\\u202e.gpx: Not well-formed XML: "))
        << esito.viste[1].testo;
    EXPECT_TRUE(avviso_semplice) << "the warning's text is read as markup";
    verifica_domanda(esito.viste[2], "Conversion completed",
                     "File created successfully:\n\n" + radice + "ORIGab\\u202ecd.json\n" + radice +
                         "RDPab\\u202ecd.json\n" + radice + "ORIGriga\\x0anuova.json\n" + radice +
                         "RDPriga\\x0anuova.json\n\nriga\\x0anuova.gpx: 1 waypoint of 3 is farther than 200 m from "
                         "the track.\n\nDo you want to convert another file?");
    EXPECT_EQ(esito.viste[2].dettagli,
              "ab\\u202ecd.gpx: converted\nORIG length: 0.37 km\nRDP length: 0.28 km\nNotes: 2\n"
              "No waypoint farther than 200 m from the track.\n\n"
              "riga\\x0anuova.gpx: converted\nORIG length: 0.37 km\nRDP length: 0.37 km\nNotes: 3\n"
              "Waypoints farther than 200 m from the track:\n- Rifugio\\u202e Città: 8.6 km\n\n"
              "<i>rotto\\u202e.gpx: failed\nNot well-formed XML: no element found (line 8, column 1).");
    ASSERT_EQ(esito.viste[3].immagini.size(), 2u);
    EXPECT_EQ(esito.viste[3].immagini[0].scheda, "ab\\u202ecd.gpx");
    EXPECT_EQ(esito.viste[3].immagini[1].scheda, "riga\\x0anuova.gpx");
}

}  // namespace

namespace {

QString cartella_impostazioni;

// Two screens side by side, the primary on the left; the windows get a frame of a few
// pixels, as under a window manager.
constexpr const char* schermi_di_prova = R"({
  "windowFrameMargins": true,
  "screens": [
    {"name": "sinistro", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "destro", "x": 1024, "y": 0, "width": 1280, "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]
})";

QString file_impostazioni() { return cartella_impostazioni + QStringLiteral("/gpxnotes/gpxnotes.conf"); }

}  // namespace

// The desktop id the program gives itself is the name of the launcher it installs.
TEST(nome_programma, e_quello_del_lanciatore) {
    const QString nome = QGuiApplication::desktopFileName();
    EXPECT_FALSE(nome.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(DATI_PROGRAMMA "/") + nome + QStringLiteral(".desktop")))
        << nome.toStdString();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Qt's own dialogs keep their history in the user's configuration folder, the program its
    // settings: give both folders of their own, so that no run leaves anything behind or sees
    // what an earlier one left.
    QTemporaryDir configurazione;
    if (!configurazione.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", configurazione.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", configurazione.path().toLocal8Bit());
    cartella_impostazioni = configurazione.filePath(QStringLiteral("impostazioni"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, cartella_impostazioni);
    const QString schermi = configurazione.filePath(QStringLiteral("schermi.json"));
    {
        QFile file(schermi);
        if (!file.open(QIODevice::WriteOnly) || file.write(schermi_di_prova) < 0) return 1;
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + schermi).toLocal8Bit());
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    imposta_nome_programma();
    return RUN_ALL_TESTS();
}
