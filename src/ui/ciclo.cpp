#include "ui/ciclo.h"
#include "ui/ciclo_prove.h"

#include "base/numeri.h"
#include "base/testo.h"
#include "conversione/conversione.h"
#include "output/disegno.h"
#include "output/roadbook.h"
#include "testi/messaggi.h"
#include "ui/finestre.h"
#include "ui/finestra_roadbook.h"
#include "ui/immagine.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSpacerItem>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QString>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <exception>
#include <mutex>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace gpxnotes {

std::function<void()> prima_della_conversione;
std::function<void(double)> ad_ogni_avanzamento;

namespace {

// The settings key of the folder of the file picked last.
const QString chiave_cartella = QStringLiteral("ultima_cartella");

// The longest a file dialog waits for the listing of its folder before it opens, so that it
// can open at the size its columns need.
constexpr int attesa_elenco_ms = 250;

// The width of the screen with the pointer, or 0 when there is none.
int larghezza_schermo_del_puntatore() {
    QScreen* schermo = schermo_del_puntatore();
    return schermo ? schermo->availableGeometry().width() : 0;
}

// A message box that centres itself once its own show handling has sized it, before the
// window system maps it.
class riquadro_messaggio final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* evento) override {
        QMessageBox::showEvent(evento);
        centra_sullo_schermo_del_puntatore(*this);
    }
};

// Makes the box at least as wide as its title needs. A message box computes its own width
// from its texts and ignores a minimum width; an empty item of that width in its grid,
// under everything else, is what it takes into account. Call after every other setting of
// the box, which may rebuild the grid.
void allarga_per_il_titolo(QMessageBox& box) {
    auto* griglia = qobject_cast<QGridLayout*>(box.layout());
    if (!griglia) return;
    int larghezza = larghezza_per_titolo(box.windowTitle().toStdString());
    if (const int schermo = larghezza_schermo_del_puntatore(); schermo > 0) larghezza = std::min(larghezza, schermo);
    griglia->addItem(new QSpacerItem(larghezza, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), griglia->rowCount(), 0,
                     1, griglia->columnCount());
}

// The details' text box, which a message box makes about six lines high: as high as
// righe_dettagli lines need, scrolling past them.
void allunga_i_dettagli(QMessageBox& box) {
    auto* testo = box.findChild<QTextEdit*>();
    if (!testo) return;
    const int margini = 2 * testo->frameWidth() + 2 * static_cast<int>(std::ceil(testo->document()->documentMargin()));
    testo->setFixedHeight(righe_dettagli * testo->fontMetrics().lineSpacing() + margini);
    testo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// A message box of the program; `prepara`, when given, adds to it before it shows.
QMessageBox::StandardButton chiedi(QWidget& radice, QMessageBox::Icon icona, const std::string& titolo,
                                   const std::string& testo, QMessageBox::StandardButtons pulsanti,
                                   const std::string& dettagli,
                                   const std::function<void(QMessageBox&)>& prepara = {}) {
    riquadro_messaggio box(icona, qs(titolo), qs(testo), pulsanti, &radice);
    // Names and paths in the text are never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (!dettagli.empty()) {
        box.setDetailedText(qs(dettagli));
        allunga_i_dettagli(box);
    }
    if (prepara) prepara(box);
    allarga_per_il_titolo(box);
    box.exec();
    return box.standardButton(box.clickedButton());
}

// The file dialog of the program: Qt's own, so that it can be placed and sized the same on
// every desktop. When it shows it widens itself, up to the screen's width, until the
// sidebar's entries and the list's columns fit (a long name up to about 40 characters), and
// centres itself.
class dialogo_file final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void showEvent(QShowEvent* evento) override {
        QFileDialog::showEvent(evento);
        allarga_per_le_colonne();
        centra_sullo_schermo_del_puntatore(*this);
    }

private:
    void allarga_per_le_colonne() {
        auto* elenco = findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* lato = findChild<QListView*>(QStringLiteral("sidebar"));
        auto* divisore = findChild<QSplitter*>(QStringLiteral("splitter"));
        if (!elenco || !lato || !divisore || divisore->count() != 2) return;
        const QAbstractItemView& vista = *elenco;  // sizeHintForColumn is public here
        const QHeaderView& testata = *elenco->header();
        int colonne = std::min(vista.sizeHintForColumn(0), 40 * elenco->fontMetrics().averageCharWidth());
        for (int i = 1; i < testata.count(); ++i) colonne += std::max(testata.sectionSizeHint(i), vista.sizeHintForColumn(i));
        colonne += elenco->verticalScrollBar()->sizeHint().width();
        const int barra = static_cast<const QAbstractItemView&>(*lato).sizeHintForColumn(0) + 2 * lato->frameWidth() +
                          lato->verticalScrollBar()->sizeHint().width();
        const int manca_elenco = std::max(0, colonne - elenco->viewport()->width());
        const int manca_barra = std::max(0, barra - lato->width());
        if (manca_elenco == 0 && manca_barra == 0) return;
        int larghezza = width() + manca_elenco + manca_barra;
        if (const int schermo = larghezza_schermo_del_puntatore(); schermo > 0) larghezza = std::min(larghezza, schermo);
        resize(larghezza, height());
        QList<int> parti = divisore->sizes();
        const int spazio = parti[0] + parti[1];
        parti[0] = std::min(std::max(parti[0], barra), spazio / 3);
        parti[1] = spazio - parti[0];
        divisore->setSizes(parti);
    }
};

// The file dialog's list without the OpenRally exports that the program writes
// (OPENRALLY<name>.gpx), which it never converts: they would stand beside each original. A
// name typed in full is still taken, and the run then says what it is. Sorting stays the
// file system model's own, folders first.
class senza_esportazioni final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void sort(int colonna, Qt::SortOrder ordine) override { sourceModel()->sort(colonna, ordine); }

protected:
    bool filterAcceptsRow(int riga, const QModelIndex& genitore) const override {
        const auto* file = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!file) return true;
        const QModelIndex voce = file->index(riga, 0, genitore);
        if (file->isDir(voce)) return true;
        const QString nome = file->fileName(voce);
        return !(nome.startsWith(QLatin1String("OPENRALLY")) && nome.endsWith(QLatin1String(".gpx"), Qt::CaseInsensitive));
    }
};

// Sizes, type and date always show whole; the name takes the rest of the width.
void imposta_colonne(QFileDialog& dialogo) {
    auto* elenco = dialogo.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!elenco) return;
    QHeaderView& testata = *elenco->header();
    testata.setStretchLastSection(false);
    testata.setSectionResizeMode(0, QHeaderView::Stretch);
    for (int i = 1; i < testata.count(); ++i) testata.setSectionResizeMode(i, QHeaderView::ResizeToContents);
}

// Waits, at most attesa_elenco_ms, until the dialog has listed the folder it opens in.
void attendi_elenco(QFileDialog& dialogo) {
    auto* modello = dialogo.findChild<QFileSystemModel*>();
    if (!modello) return;
    const QString cartella = dialogo.directory().absolutePath();
    QEventLoop attesa;
    QTimer::singleShot(attesa_elenco_ms, &attesa, &QEventLoop::quit);
    QObject::connect(modello, &QFileSystemModel::directoryLoaded, &attesa, [&](const QString& caricata) {
        if (QDir(caricata) == QDir(cartella)) attesa.quit();
    });
    attesa.exec();
}

// The small window shown while a long conversion works: the title, the file's name, a bar of
// the share done and a Cancel button. The title bar has a close button and no other; it,
// Escape and Cancel all cancel the run, which stops at its next piece.
class finestra_avanzamento final : public QDialog {
public:
    // The bar follows `millesimi` (thousandths of the run done, written by the run); cancelling
    // sets `annulla`.
    finestra_avanzamento(QWidget& radice, const std::string& file_gpx, const std::atomic<int>& millesimi,
                         std::atomic<bool>& annulla)
        : QDialog(&radice, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          millesimi_(millesimi), annulla_(annulla) {
        setObjectName(QStringLiteral("avanzamento"));
        setWindowTitle(qs(t("progress_title")));
        setWindowModality(Qt::ApplicationModal);
        auto* colonna = new QVBoxLayout(this);
        auto* nome = new QLabel(this);
        nome->setTextFormat(Qt::PlainText);
        nome->setText(nome->fontMetrics().elidedText(qs(nome_stampabile(file_gpx)), Qt::ElideMiddle,
                                                     50 * nome->fontMetrics().averageCharWidth()));
        colonna->addWidget(nome);
        barra_ = new QProgressBar(this);
        barra_->setRange(0, 1000);
        barra_->setValue(0);
        colonna->addWidget(barra_);
        attesa_ = new QLabel(this);
        attesa_->setObjectName(QStringLiteral("attesa"));
        attesa_->setTextFormat(Qt::PlainText);
        attesa_->setWordWrap(true);
        attesa_->hide();
        colonna->addWidget(attesa_);
        auto* pulsanti = new QDialogButtonBox(this);
        annulla_pulsante_ = pulsanti->addButton(qs(t("progress_cancel")), QDialogButtonBox::RejectRole);
        connect(pulsanti, &QDialogButtonBox::rejected, this, &QDialog::reject);
        colonna->addWidget(pulsanti);
        setMinimumWidth(std::max(larghezza_per_titolo(windowTitle().toStdString()), 45 * fontMetrics().averageCharWidth()));
        aggiorna_.setInterval(50);
        connect(&aggiorna_, &QTimer::timeout, this, [this] { barra_->setValue(millesimi_.load()); });
    }

    // The run waits for another conversion's lock on its output folder: says so under the
    // bar, the window shown at once. Cancel still stops it.
    void mostra_attesa(const std::string& cartella) {
        attesa_->setText(qs(riempi_segnaposti(t("wait_lock"), {{"cartella", rendi_stampabile(cartella)}})));
        attesa_->show();
        show();
    }

    // Escape, the title bar's close button and Cancel: the run is asked to stop; the window
    // stays until it has.
    void reject() override {
        if (annulla_.exchange(true)) return;
        annulla_pulsante_->setEnabled(false);
        annulla_pulsante_->setText(qs(t("progress_cancelling")));
    }

protected:
    void showEvent(QShowEvent* evento) override {
        QDialog::showEvent(evento);
        barra_->setValue(millesimi_.load());
        aggiorna_.start();
        centra_sullo_schermo_del_puntatore(*this);
    }
    void hideEvent(QHideEvent* evento) override {
        aggiorna_.stop();
        QDialog::hideEvent(evento);
    }
    void closeEvent(QCloseEvent* evento) override {
        evento->ignore();
        reject();
    }

private:
    const std::atomic<int>& millesimi_;
    std::atomic<bool>& annulla_;
    QProgressBar* barra_ = nullptr;
    QLabel* attesa_ = nullptr;
    QPushButton* annulla_pulsante_ = nullptr;
    QTimer aggiorna_;
};

// A run of one file on the conversion's thread, with its trace and its observer:
// converti_file, or the writing of more outputs of a record kept.
using esecuzione = std::function<std::optional<documenti_scritti>(std::ostream&, osservatore_conversione&)>;

// How the desktop program watches a run from the conversion's thread: the bar, the cancel,
// the run's warnings and its wait for a folder shown from the GUI thread, and what it left
// alone in its output folder gathered for the details.
class osservatore_dialoghi final : public osservatore_conversione {
public:
    osservatore_dialoghi(std::atomic<int>& millesimi, std::atomic<bool>& annulla, finestra_avanzamento& finestra,
                         std::function<void(const avviso&)> mostra)
        : millesimi_(millesimi), annulla_(annulla), finestra_(finestra), mostra_(std::move(mostra)) {}

    void avvisa(const avviso& a) override { mostra_(a); }
    void avanza(double quota) override {
        millesimi_.store(static_cast<int>(quota * 1000));
        if (ad_ogni_avanzamento) ad_ogni_avanzamento(quota);
    }
    bool annullata() override { return annulla_.load(std::memory_order_relaxed); }
    void in_attesa(const std::string& cartella) override {
        finestra_avanzamento* f = &finestra_;
        QMetaObject::invokeMethod(f, [f, cartella] { f->mostra_attesa(cartella); }, Qt::QueuedConnection);
    }
    void avvisa_cartella(const avviso_cartella& a) override {
        const std::lock_guard<std::mutex> l(guardia_);
        cartella_.push_back({a.chiave, a.campi, false});
    }

    // What was left alone in the output folder, as more of what the run found.
    std::vector<rilievo> rilievi_cartella() {
        const std::lock_guard<std::mutex> l(guardia_);
        return std::move(cartella_);
    }

private:
    std::atomic<int>& millesimi_;
    std::atomic<bool>& annulla_;
    finestra_avanzamento& finestra_;
    std::function<void(const avviso&)> mostra_;
    std::mutex guardia_;
    std::vector<rilievo> cartella_;
};

// What a run of one file told the user, for the details of several files: how it went (a
// details_file_ key) and, for a file not converted, why, as its warning or error said it.
struct racconto_run {
    std::string_view esito = "details_file_converted";
    std::string motivo;
};

// The text of a run's warning, in the current language, the output it names filled in; and
// what it adds for the details (its chiave_spiegazione), or empty.
std::string testo_avviso(const avviso& a) {
    return riempi_segnaposti(t(a.chiave_testo), {{"documento", rendi_stampabile(a.documento)}});
}
std::string spiegazione_avviso(const avviso& a) {
    if (a.chiave_spiegazione.empty()) return {};
    return riempi_segnaposti(t(a.chiave_spiegazione), {{"documento", rendi_stampabile(a.documento)}});
}

// A warning of a run: its file, then its text, as an error's box names its file; what the
// run adds to it behind Show Details.
void mostra_avviso_della_conversione(QWidget& radice, const avviso& a) {
    mostra_avviso(radice, t(a.chiave_titolo), rendi_stampabile(a.file) + ": " + testo_avviso(a), spiegazione_avviso(a));
}

// Runs `esegui` on a thread of its own while this thread keeps the screen alive: the
// busy cursor at once, the progress window once the run has worked for
// ritardo_avanzamento_ms. A warning of the run is shown from here, with the normal cursor and
// without the progress window, while the run waits for it to be closed. An exception of the
// run (conversione_annullata after a cancel) is thrown again here.
std::optional<documenti_scritti> converti_in_sottofondo(QWidget& radice, const std::string& file_gpx,
                                                        std::ostream& traccia, const esecuzione& esegui,
                                                        racconto_run* racconto) {
    std::atomic<int> millesimi{0};
    std::atomic<bool> annulla{false};
    finestra_avanzamento avanzamento(radice, file_gpx, millesimi, annulla);
    QTimer ritardo;
    ritardo.setSingleShot(true);
    ritardo.setInterval(ritardo_avanzamento_ms);
    QObject::connect(&ritardo, &QTimer::timeout, &avanzamento, &QWidget::show);
    QEventLoop attesa;

    osservatore_dialoghi osservatore(millesimi, annulla, avanzamento, [&](const avviso& a) {
        QMetaObject::invokeMethod(
            &attesa,
            [&] {
                ritardo.stop();
                avanzamento.hide();
                QGuiApplication::restoreOverrideCursor();
                mostra_avviso_della_conversione(radice, a);
                if (racconto) {
                    racconto->esito = a.esportazione_propria ? "details_file_skipped" : "details_file_stopped";
                    racconto->motivo = su_una_riga(testo_avviso(a));
                    if (const std::string altro = spiegazione_avviso(a); !altro.empty()) racconto->motivo += "\n" + altro;
                }
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
                ritardo.start();
            },
            Qt::BlockingQueuedConnection);
    });

    std::optional<documenti_scritti> documenti;
    std::exception_ptr errore;
    // The thread first: when it cannot be made, nothing is yet on screen. What it hands to
    // this thread waits for attesa.exec().
    std::thread lavoro([&] {
        try {
            if (prima_della_conversione) prima_della_conversione();
            documenti = esegui(traccia, osservatore);
        } catch (...) {
            errore = std::current_exception();
        }
        QMetaObject::invokeMethod(&attesa, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ritardo.start();
    attesa.exec();
    lavoro.join();
    ritardo.stop();
    avanzamento.hide();
    QGuiApplication::restoreOverrideCursor();
    if (errore) std::rethrow_exception(errore);
    if (documenti)
        for (rilievo& r : osservatore.rilievi_cartella()) documenti->rilievi.push_back(std::move(r));
    return documenti;
}

// A warning titled `chiave_titolo` with the error's text, its fields printable, and its
// trace line in Italian. Returns the text without the name of `file_gpx`, for the details
// that name it already.
std::string segnala_errore(QWidget& radice, const errore_conversione& errore, std::ostream& traccia,
                           std::string_view chiave_titolo = "error_title", const std::string& file_gpx = {}) {
    errore_conversione stampabile = errore;
    stampabile.campi = campi_stampabili(errore.campi);
    mostra_avviso(radice, t(chiave_titolo), testo_errore(stampabile, LANG));
    traccia << "Errore: " << rendi_stampabile(testo_errore(errore, "it")) << '\n' << std::flush;
    return testo_errore(stampabile, LANG, rendi_stampabile(file_gpx));
}

// Runs one file with its dialogs: what `esegui` made, or nothing after a stop or an error,
// which the user has been told of already in a warning titled `chiave_titolo`, or after the
// user cancelled the run (then after the trace line "Conversione annullata."). `racconto`,
// when given, gets how it went.
std::optional<documenti_scritti> converti_con_i_dialoghi(QWidget& radice, const std::string& file_gpx,
                                                         std::ostream& traccia, const esecuzione& esegui,
                                                         std::string_view chiave_titolo = "error_title",
                                                         racconto_run* racconto = nullptr) {
    racconto_run scartato;
    racconto_run& r = racconto ? *racconto : scartato;
    r = {"details_file_stopped", {}};  // until a warning says why, or the run is done
    try {
        std::optional<documenti_scritti> d = converti_in_sottofondo(radice, file_gpx, traccia, esegui, &r);
        if (d) r = {};
        return d;
    } catch (const conversione_annullata&) {
        traccia << "Conversione annullata.\n" << std::flush;
        r = {"details_file_cancelled", {}};
    } catch (const errore_conversione& errore) {
        r = {"details_file_failed", segnala_errore(radice, errore, traccia, chiave_titolo, file_gpx)};
    } catch (const std::exception& eccezione) {
        r = {"details_file_failed",
             segnala_errore(radice, errore_conversione("err_unexpected", {{"file", file_gpx}, {"dettaglio", eccezione.what()}}),
                            traccia, chiave_titolo, file_gpx)};
    }
    return std::nullopt;
}

// Converts one file with its dialogs, and makes its picture, in the words of the dialogs,
// on the conversion's thread; how it went goes to `racconto`.
std::optional<file_convertito> converti_un_file(QWidget& radice, const std::string& file_gpx, std::ostream& traccia,
                                                racconto_run& racconto) {
    std::string disegno;
    const std::string lingua = LANG;
    const esecuzione esegui = [&](std::ostream& t, osservatore_conversione& o) {
        std::optional<documenti_scritti> d = converti_file(file_gpx, t, opzioni_conversione{}, o);
        if (d) disegno = anteprima_di(*d->record, parole_anteprima(lingua));
        return d;
    };
    std::optional<documenti_scritti> d = converti_con_i_dialoghi(radice, file_gpx, traccia, esegui, "error_title", &racconto);
    if (!d) return std::nullopt;
    return file_convertito{file_gpx, std::move(*d), std::move(disegno)};
}

// The details of several files given: for each, in their order, its name and what became of
// it, then the details of one converted, or why one was not, a blank line between two
// files. `racconti` go with the files given, the first `convertiti` with the files converted
// in their order; a file after a cancel was never run.
std::string dettagli_di_piu_file(const std::vector<std::string>& file_gpx, const std::vector<racconto_run>& racconti,
                                 const std::vector<file_convertito>& convertiti) {
    std::string dettagli;
    std::size_t convertito = 0;
    for (std::size_t i = 0; i < file_gpx.size(); ++i) {
        const racconto_run r = i < racconti.size() ? racconti[i] : racconto_run{"details_file_not_reached", {}};
        if (!dettagli.empty()) dettagli += "\n\n";
        dettagli += riempi_segnaposti(t(r.esito), {{"file", nome_stampabile(file_gpx[i])}});
        if (r.esito == "details_file_converted" && convertito < convertiti.size())
            dettagli += "\n" + testo_dettagli(convertiti[convertito++].documenti);
        else if (!r.motivo.empty())
            dettagli += "\n" + r.motivo;
    }
    return dettagli;
}

// After a cancel: a box that says so and names the file, and how many of the files given
// after it were left as they are; then the question follows.
void mostra_annullamento(QWidget& radice, const std::string& file_gpx, std::size_t rimasti) {
    std::string testo = rendi_stampabile(file_gpx) + ": " + t("cancelled_msg");
    if (rimasti > 0) testo += "\n\n" + testo_contato("cancelled_rest", rimasti, LANG);
    chiedi(radice, QMessageBox::Information, t("cancelled_title"), testo, QMessageBox::Ok, {});
}

// What the run found about the input (the companion .wpt file chosen without the GPX file's
// name, and the like), a line each after a line break.
std::string righe_rilievi(const documenti_scritti& documenti) {
    std::string righe;
    for (const rilievo& r : documenti.rilievi)
        righe += "\n" + testo_con_campi(r.chiave, campi_stampabili(r.campi), LANG);
    return righe;
}

// The testo_lontani lines of the files converted, each after a line break and, when there
// are several files, its file's name.
std::string righe_lontani(const std::vector<file_convertito>& convertiti) {
    std::string righe;
    for (const auto& [file_gpx, documenti, disegno] : convertiti) {
        const std::string riga = testo_lontani(documenti);
        if (!riga.empty()) righe += "\n" + (convertiti.size() > 1 ? nome_stampabile(file_gpx) + ": " : "") + riga;
    }
    return righe;
}

// The outputs the question saves beside the documents, one a button.
enum class esportazione { geojson, openrally, roadbook };

// Writes one export, the GeoJSON files, the OpenRally GPX or the roadbook, of each file
// converted beside its documents, from the record of its run: the GPX file is not read again,
// so the exports match the documents shown even when it has changed or gone since. Returns
// the files written.
std::vector<std::string> esporta(QWidget& radice, const std::vector<file_convertito>& convertiti, esportazione e,
                                 std::ostream& traccia) {
    opzioni_conversione opzioni;
    opzioni.scrittori = scrittori_per({.documenti = false,
                                       .geojson = e == esportazione::geojson,
                                       .openrally = e == esportazione::openrally,
                                       .roadbook = e == esportazione::roadbook,
                                       .parole_roadbook = parole_roadbook(LANG)});
    std::vector<std::string> scritti;
    for (const file_convertito& f : convertiti) {
        const corsa& record = *f.documenti.record;
        const esecuzione esegui = [&](std::ostream& t, osservatore_conversione& o) {
            return scrivi_uscite(record, t, opzioni, o);
        };
        const auto esito = converti_con_i_dialoghi(radice, f.file_gpx, traccia, esegui, "export_error_title");
        if (!esito) continue;
        for (const errore_conversione& e : esito->non_scritti) segnala_errore(radice, e, traccia, "export_error_title");
        scritti.insert(scritti.end(), esito->file.begin(), esito->file.end());
    }
    return scritti;
}

// Adds the names of `scritti` to the list of the files saved, each once.
void elenca_salvati(QLabel& elenco, const std::vector<std::string>& scritti) {
    QStringList righe = elenco.text().isEmpty() ? QStringList{qs(t("export_saved"))} : elenco.text().split('\n');
    for (const std::string& file : scritti) {
        const QString nome = qs(nome_stampabile(file));
        if (!righe.contains(nome)) righe.append(nome);
    }
    if (righe.size() < 2) return;
    elenco.setText(righe.join('\n'));
    elenco.show();
}

// Under the details' text: the buttons that save the exports, and the list of the files
// saved. Enter still answers the question.
void aggiungi_esportazioni(QMessageBox& box, QWidget& radice, const std::vector<file_convertito>& convertiti,
                           std::ostream& traccia) {
    auto* testo = box.findChild<QTextEdit*>();
    auto* colonna = testo && testo->parentWidget() ? qobject_cast<QBoxLayout*>(testo->parentWidget()->layout()) : nullptr;
    if (!colonna) return;
    auto* salvati = new QLabel;
    salvati->setObjectName(QStringLiteral("salvati"));
    salvati->setTextFormat(Qt::PlainText);
    salvati->setTextInteractionFlags(Qt::TextSelectableByMouse);
    salvati->hide();
    auto* riga = new QHBoxLayout;
    struct pulsante_esportazione {
        esportazione e;
        const char* testo;
        QString nome;
    };
    for (const auto& [e, testo, nome] : {pulsante_esportazione{esportazione::geojson, "export_geojson", QStringLiteral("salva_geojson")},
                                         pulsante_esportazione{esportazione::openrally, "export_openrally", QStringLiteral("salva_openrally")},
                                         pulsante_esportazione{esportazione::roadbook, "export_roadbook", QStringLiteral("salva_roadbook")}}) {
        auto* pulsante = new QPushButton(qs(t(testo)));
        pulsante->setObjectName(nome);
        pulsante->setAutoDefault(false);
        // While the exports are written the question takes no click: the run keeps the screen
        // alive, and a second export or an answer must wait for it.
        QObject::connect(pulsante, &QPushButton::clicked, &box, [&box, &radice, &convertiti, &traccia, e = e, salvati] {
            box.setEnabled(false);
            const std::vector<std::string> scritti = esporta(radice, convertiti, e, traccia);
            box.setEnabled(true);
            elenca_salvati(*salvati, scritti);
        });
        riga->addWidget(pulsante);
    }
    riga->addStretch();
    colonna->addLayout(riga);
    colonna->addWidget(salvati);
}

// The lines of `elenco` in a box of their own under the box's text, where a message box puts
// its informative text (which the question has none of): as wide as the longest line needs
// and righe_dettagli lines high, within two thirds of the screen's width and a quarter of its
// height; more lines, or longer ones, scroll.
void aggiungi_elenco(QMessageBox& box, const std::string& elenco) {
    auto* griglia = qobject_cast<QGridLayout*>(box.layout());
    auto* testo = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const int posto = griglia && testo ? griglia->indexOf(testo) : -1;
    if (posto < 0) return;
    int riga = 0, colonna = 0, alte = 0, larghe = 0;
    griglia->getItemPosition(posto, &riga, &colonna, &alte, &larghe);
    auto* righe = new QPlainTextEdit(&box);
    righe->setObjectName(QStringLiteral("elenco_documenti"));
    righe->setReadOnly(true);
    righe->setLineWrapMode(QPlainTextEdit::NoWrap);
    righe->setPlainText(qs(elenco));
    const QFontMetrics misura = righe->fontMetrics();
    int piu_lunga = 0;
    for (const QString& r : righe->toPlainText().split(QLatin1Char('\n')))
        piu_lunga = std::max(piu_lunga, misura.horizontalAdvance(r));
    const int margini = 2 * righe->frameWidth() + 2 * static_cast<int>(std::ceil(righe->document()->documentMargin()));
    const int barra = righe->verticalScrollBar()->sizeHint().width();
    const int quante = std::min(righe_dettagli, righe->blockCount());
    int larghezza = piu_lunga + margini + barra;
    int altezza = quante * misura.lineSpacing() + margini + righe->horizontalScrollBar()->sizeHint().height();
    if (QScreen* schermo = schermo_del_puntatore()) {
        const QRect area = schermo->availableGeometry();
        larghezza = std::min(larghezza, area.width() * 2 / 3);
        altezza = std::min(altezza, area.height() / 4);
    }
    righe->setMinimumWidth(larghezza);
    righe->setFixedHeight(altezza);
    griglia->addWidget(righe, riga + alte, colonna, 1, larghe);
}

// A button among the question's own that opens a window and leaves the question open. A
// message box closes on every button of its row but its Show Details, so the row no longer
// hears it.
void aggiungi_pulsante_finestra(QMessageBox& box, const char* testo, const QString& nome, std::function<void()> apri) {
    QPushButton* pulsante = box.addButton(qs(t(testo)), QMessageBox::ActionRole);
    pulsante->setObjectName(nome);
    if (auto* fila = box.findChild<QDialogButtonBox*>()) QObject::disconnect(pulsante, &QAbstractButton::clicked, fila, nullptr);
    QObject::connect(pulsante, &QAbstractButton::clicked, &box, std::move(apri));
}

// The Show Picture and Show Roadbook buttons.
void aggiungi_pulsanti_finestre(QMessageBox& box, QWidget& radice, const std::vector<file_convertito>& convertiti) {
    if (std::any_of(convertiti.begin(), convertiti.end(), [](const file_convertito& f) { return !f.testo_anteprima.empty(); }))
        aggiungi_pulsante_finestra(box, "show_picture", QStringLiteral("mostra_immagine"),
                                   [&radice, &convertiti] { mostra_immagini(radice, convertiti); });
    aggiungi_pulsante_finestra(box, "show_roadbook", QStringLiteral("mostra_roadbook"), [&radice, &convertiti] {
        // Without the drawing module there are no pages to show: a warning says why.
        const file_convertito& primo = convertiti.front();
        if (const std::optional<errore_conversione> senza =
                senza_disegno(primo.file_gpx, percorso_uscita(*primo.documenti.record, USCITA_ROADBOOK)))
            mostra_avviso(radice, t("export_error_title"), testo_errore(*senza, LANG));
        else
            mostra_roadbook(radice, convertiti);
    });
}

}  // namespace

void imposta_nome_programma() {
    QCoreApplication::setOrganizationName(QStringLiteral("gpxnotes"));
    QCoreApplication::setApplicationName(QStringLiteral("gpxnotes"));
    // Ties the windows to the launcher and its icon on desktops that match them by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.gpxnotes.gpxnotes"));
}

bool carica_traduzioni_qt(QCoreApplication& app, std::string_view lingua) {
    if (lingua != "it" && lingua != "es") return false;
    const QString nome = QStringLiteral("qtbase_") + qs(lingua);
    auto* traduttore = new QTranslator(&app);
    // Qt's own folder first; a self-contained installation keeps the catalogues beside
    // the program.
    for (const QString& cartella : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                    QCoreApplication::applicationDirPath() + QStringLiteral("/translations")}) {
        if (traduttore->load(nome, cartella)) {
            app.installTranslator(traduttore);
            return true;
        }
    }
    delete traduttore;
    return false;
}

void imposta_lingua(QCoreApplication& app) {
    LANG = rileva_lingua();
    carica_traduzioni_qt(app, LANG);
}

std::string cartella_iniziale() {
    const QString ricordata = QSettings().value(chiave_cartella).toString();
    if (!ricordata.isEmpty() && QFileInfo(ricordata).isDir()) return ricordata.toStdString();
    return QDir::homePath().toStdString();
}

void ricorda_cartella(const std::string& file_gpx) {
    QSettings().setValue(chiave_cartella, QFileInfo(qs(file_gpx)).absolutePath());
}

std::optional<std::string> scegli_file_gpx(QWidget& radice, const std::string& cartella) {
    const QString filtro = qs(t("file_gpx")) + QStringLiteral(" (*.gpx)");
    dialogo_file dialogo(&radice, qs(t("select_gpx")), qs(cartella), filtro);
    dialogo.setOption(QFileDialog::DontUseNativeDialog);
    dialogo.setProxyModel(new senza_esportazioni(&dialogo));
    dialogo.setFileMode(QFileDialog::ExistingFile);
    dialogo.setAcceptMode(QFileDialog::AcceptOpen);
    imposta_colonne(dialogo);
    attendi_elenco(dialogo);
    if (dialogo.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList scelti = dialogo.selectedFiles();
    if (scelti.isEmpty() || scelti.front().isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(scelti.front()).toStdString();
}

void mostra_avviso(QWidget& radice, const std::string& titolo, const std::string& testo, const std::string& dettagli) {
    chiedi(radice, QMessageBox::Warning, titolo, testo, QMessageBox::Ok, dettagli);
}

bool ask_new_or_close(QWidget& radice, const std::string& titolo, const std::string& messaggio,
                      const std::string& dettagli) {
    return chiedi(radice, QMessageBox::Question, titolo, messaggio, QMessageBox::Yes | QMessageBox::No, dettagli) ==
           QMessageBox::Yes;
}

int larghezza_per_titolo(std::string_view titolo) {
    QFont carattere = QApplication::font();
    carattere.setBold(true);
    const QFontMetrics misura(carattere);
    // The icon and three buttons of a title bar are each about a line high, with gaps.
    return misura.horizontalAdvance(qs(titolo)) + 8 * misura.height();
}

std::string testo_dettagli(const documenti_scritti& documenti) {
    const corsa& c = *documenti.record;
    const std::string soglia = testo_limite(c.limite_m);
    std::string testo = riempi_segnaposti(t("details_km_orig"), {{"km", testo_numero(c.km_orig)}}) + "\n" +
                        riempi_segnaposti(t("details_km_rdp"), {{"km", testo_numero(c.rdp.km)}}) + "\n" +
                        riempi_segnaposti(t("details_notes"), {{"numero", testo_intero(c.notes_orig.size())}}) + "\n";
    std::string lontani;
    elenca_lontani(c, [&](const waypoint_lontano& d) {
        const std::string nome = nome_waypoint(cita_valore(nome_lontano(c, d)), d.numero, LANG);
        lontani += "\n" + riempi_segnaposti(t("details_far_item"), {{"nome", nome}, {"distanza", testo_distanza(d.metri)}});
    });
    testo += lontani.empty() ? riempi_segnaposti(t("details_far_none"), {{"metri", soglia}})
                             : riempi_segnaposti(t("details_far"), {{"metri", soglia}}) + lontani;
    if (const std::string rilievi = righe_rilievi(documenti); !rilievi.empty()) testo += "\n" + rilievi;
    return testo;
}

std::string testo_lontani(const documenti_scritti& documenti) {
    const std::size_t lontani = documenti.quanti_lontani;
    if (lontani == 0) return {};
    const corsa& c = *documenti.record;
    return riempi_segnaposti(testo_contato("done_far", static_cast<unsigned long long>(lontani), LANG),
                             {{"totale", testo_intero(waypoint_misurati(c))}, {"metri", testo_limite(c.limite_m)}});
}

domanda converti_e_componi_domanda(QWidget& radice, const std::vector<std::string>& file_gpx, std::ostream& traccia) {
    std::vector<file_convertito> convertiti;
    std::vector<racconto_run> racconti;
    // A cancel ends the run and leaves the files after it as they are.
    for (std::size_t i = 0; i < file_gpx.size(); ++i) {
        racconti.emplace_back();
        if (std::optional<file_convertito> f = converti_un_file(radice, file_gpx[i], traccia, racconti.back()))
            convertiti.push_back(std::move(*f));
        if (racconti.back().esito == "details_file_cancelled") {
            mostra_annullamento(radice, file_gpx[i], file_gpx.size() - i - 1);
            break;
        }
    }
    std::string dettagli_di_tutti = file_gpx.size() > 1 ? dettagli_di_piu_file(file_gpx, racconti, convertiti) : "";
    if (convertiti.empty()) return {t("retry_msg"), std::move(dettagli_di_tutti), {}};
    // Every document written, each on its own line; then, after a blank line, the far
    // waypoints, before the question.
    std::string elenco;
    for (const file_convertito& f : convertiti)
        for (const std::string& documento : f.documenti.file)
            elenco += (elenco.empty() ? "" : "\n") + rendi_stampabile(documento);
    if (const std::string lontani = righe_lontani(convertiti); !lontani.empty()) elenco += "\n" + lontani;
    std::string dettagli = file_gpx.size() > 1 ? std::move(dettagli_di_tutti) : testo_dettagli(convertiti.front().documenti);
    if (convertiti.size() <= file_nel_testo)
        return {riempi_segnaposti(t("done_msg"), {{"file", elenco}}), std::move(dettagli), std::move(convertiti)};
    // Many files: how many, and how many of them have far waypoints; the lines apart.
    std::string testo = testo_contato("done_many", convertiti.size(), LANG);
    const auto con_lontani = static_cast<unsigned long long>(std::count_if(
        convertiti.begin(), convertiti.end(), [](const file_convertito& f) { return f.documenti.quanti_lontani > 0; }));
    if (con_lontani > 0)
        testo += "\n" + riempi_segnaposti(testo_contato("done_many_far", con_lontani, LANG),
                                           {{"metri", testo_limite(convertiti.front().documenti.record->limite_m)}});
    testo += "\n\n" + t("done_ask");
    return {std::move(testo), std::move(dettagli), std::move(convertiti), std::move(elenco)};
}

bool chiedi_dopo_la_conversione(QWidget& radice, const domanda& d, std::ostream& traccia) {
    const auto prepara = [&](QMessageBox& box) {
        if (!d.elenco.empty()) aggiungi_elenco(box, d.elenco);
        if (d.convertiti.empty()) return;
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        aggiungi_pulsanti_finestre(box, radice, d.convertiti);
        aggiungi_esportazioni(box, radice, d.convertiti, traccia);
    };
    return chiedi(radice, QMessageBox::Question, t("done_title"), d.testo, QMessageBox::Yes | QMessageBox::No,
                  d.dettagli, prepara) == QMessageBox::Yes;
}

void esegui_ciclo(QWidget& radice, std::ostream& traccia, const std::vector<std::string>& file_dati) {
    // Between two dialogs no window is open; closing the last one must never end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    std::string cartella = cartella_iniziale();
    std::vector<std::string> da_convertire = file_dati;
    for (;;) {
        if (da_convertire.empty()) {
            const auto scelto = scegli_file_gpx(radice, cartella);
            if (!scelto) {
                traccia << t("no_file") << '\n' << std::flush;
                return;
            }
            da_convertire = {*scelto};
        }
        cartella = QFileInfo(qs(da_convertire.back())).absolutePath().toStdString();
        ricorda_cartella(da_convertire.back());
        const domanda d = converti_e_componi_domanda(radice, da_convertire, traccia);
        da_convertire.clear();
        // done_title after a stop or an error too: the documented question, known by that title.
        if (!chiedi_dopo_la_conversione(radice, d, traccia)) return;
    }
}

}  // namespace gpxnotes
