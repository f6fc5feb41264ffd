#include "ui/ciclo.h"

#include "base/testo.h"
#include "conversione/conversione.h"
#include "testi/messaggi.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QString>
#include <QTranslator>

#include <exception>
#include <ostream>
#include <utility>

namespace gpxnotes {

namespace {

QString qs(const std::string& testo) { return QString::fromStdString(testo); }

// Runs the conversion under the busy cursor. The cursor is the normal one while a
// warning of the run is open, and is restored however the run ends.
std::optional<documenti_scritti> converti_con_cursore_attesa(QWidget& radice, const std::string& file_gpx,
                                                             std::ostream& traccia) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Hands the closing of the file dialog and the new cursor to the window system before
    // the run blocks the thread: a long file must not leave a frozen dialog behind.
    QCoreApplication::processEvents();
    const avviso_fn avvisa = [&radice](const avviso& a) {
        QGuiApplication::restoreOverrideCursor();
        mostra_avviso(radice, t(a.chiave_titolo), t(a.chiave_testo));
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    };
    try {
        auto documenti = converti_file(file_gpx, avvisa, traccia);
        QGuiApplication::restoreOverrideCursor();
        return documenti;
    } catch (...) {
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
}

void segnala_errore(QWidget& radice, const errore_conversione& errore, std::ostream& traccia) {
    mostra_avviso(radice, t("error_title"), testo_errore(errore, LANG));
    traccia << "Errore: " << rendi_stampabile(testo_errore(errore, "it")) << '\n' << std::flush;
}

}  // namespace

bool carica_traduzioni_qt(QCoreApplication& app, std::string_view lingua) {
    if (lingua != "it" && lingua != "es") return false;
    const QString nome = QStringLiteral("qtbase_") + QString::fromUtf8(lingua.data(), static_cast<qsizetype>(lingua.size()));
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

std::optional<std::string> scegli_file_gpx(QWidget& radice) {
    const QString filtro = qs(t("file_gpx")) + QStringLiteral(" (*.gpx)");
    const QString file = QFileDialog::getOpenFileName(&radice, qs(t("select_gpx")), QString(), filtro);
    if (file.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(file).toStdString();
}

void mostra_avviso(QWidget& radice, const std::string& titolo, const std::string& testo) {
    QMessageBox::warning(&radice, qs(titolo), qs(testo), QMessageBox::Ok);
}

bool ask_new_or_close(QWidget& radice, const std::string& titolo, const std::string& messaggio) {
    return QMessageBox::question(&radice, qs(titolo), qs(messaggio), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

std::string testo_completato(const std::string& file_orig, const std::string& file_rdp) {
    return riempi_segnaposto(t("done_msg"), "file", file_orig + "\n" + file_rdp);
}

std::string converti_e_componi_domanda(QWidget& radice, const std::string& file_gpx, std::ostream& traccia) {
    try {
        const auto documenti = converti_con_cursore_attesa(radice, file_gpx, traccia);
        if (documenti) return testo_completato(documenti->file_orig, documenti->file_rdp);
    } catch (const errore_conversione& errore) {
        segnala_errore(radice, errore, traccia);
    } catch (const std::exception& eccezione) {
        segnala_errore(radice, errore_conversione("err_unexpected", {{"file", file_gpx}, {"dettaglio", eccezione.what()}}),
                       traccia);
    }
    return testo_riprova();
}

void esegui_ciclo(QWidget& radice, std::ostream& traccia) {
    // Between two dialogs no window is open; closing the last one must never end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    for (;;) {
        const auto file_gpx = scegli_file_gpx(radice);
        if (!file_gpx) {
            traccia << t("no_file") << '\n' << std::flush;
            return;
        }
        const std::string domanda = converti_e_componi_domanda(radice, *file_gpx, traccia);
        if (!ask_new_or_close(radice, t("done_title"), domanda)) return;
    }
}

}  // namespace gpxnotes
