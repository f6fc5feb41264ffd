#include "ui/finestra_roadbook.h"

#include "output/roadbook.h"
#include "testi/messaggi.h"
#include "ui/finestre.h"

#include <QBuffer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPdfView>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace gpxnotes {

namespace {

// The most a view enlarges a page against its size at fit.
constexpr double ZOOM_MASSIMO = 8.0;

// One roadbook: its PDF, read from memory, in a view of all its pages one under the other,
// zoomed in its own steps from the zoom that fits a page in the view.
class vista_roadbook final : public QPdfView {
public:
    vista_roadbook(const std::string& pdf, QWidget* genitore)
        : QPdfView(genitore), byte_(QByteArray::fromStdString(pdf)), memoria_(&byte_), documento_(this) {
        setObjectName(QStringLiteral("roadbook"));
        memoria_.open(QIODevice::ReadOnly);
        documento_.load(&memoria_);
        setDocument(&documento_);
        setPageMode(PageMode::MultiPage);
        setZoomMode(ZoomMode::Custom);
    }

    // A page's size at zoom 1, in pixels, as the view draws it.
    QSizeF pagina() const {
        const double punti = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInch() / 72.0 : 1.0;
        return documento_.pageCount() > 0 ? documento_.pagePointSize(0) * punti : QSizeF(1, 1);
    }

    // The zoom at which a whole page fits the view.
    double zoom_adatto() const {
        // The viewport without the scroll bars a zoom shows, less the vertical one that a
        // roadbook of several pages always has.
        const QMargins m = documentMargins();
        const QSize posto = maximumViewportSize() - QSize(verticalScrollBar()->sizeHint().width(), 0);
        const QSizeF spazio(posto.width() - m.left() - m.right(), posto.height() - m.top() - m.bottom());
        const QSizeF p = pagina();
        return std::max(0.01, std::min(spazio.width() / p.width(), spazio.height() / p.height()));
    }

    // Fits a page in the view, now and as it is resized, until zoomed.
    void adatta() {
        adattata_ = true;
        setZoomFactor(zoom_adatto());
    }

    // Zooms by `fattore` about `dove` (a point of the viewport), between the zoom that fits a
    // page and ZOOM_MASSIMO times it.
    void zooma(double fattore, QPointF dove) {
        const double adatto = zoom_adatto();
        const double nuovo = std::clamp(zoomFactor() * fattore, adatto, adatto * ZOOM_MASSIMO);
        if (nuovo == zoomFactor()) return;
        const double scala = nuovo / zoomFactor();
        const QPointF punto(horizontalScrollBar()->value() + dove.x(), verticalScrollBar()->value() + dove.y());
        adattata_ = false;
        setZoomFactor(nuovo);
        horizontalScrollBar()->setValue(static_cast<int>(punto.x() * scala - dove.x()));
        verticalScrollBar()->setValue(static_cast<int>(punto.y() * scala - dove.y()));
    }

protected:
    void resizeEvent(QResizeEvent* evento) override {
        QPdfView::resizeEvent(evento);
        if (adattata_) setZoomFactor(zoom_adatto());
    }

private:
    QByteArray byte_;
    QBuffer memoria_;
    QPdfDocument documento_;
    bool adattata_ = true;
};

// The window of mostra_roadbook.
class finestra_roadbook final : public QDialog {
public:
    finestra_roadbook(QWidget& radice, const std::vector<file_convertito>& convertiti) : QDialog(&radice) {
        setObjectName(QStringLiteral("finestra_roadbook"));
        setWindowTitle(qs(t("roadbook_title")));
        setSizeGripEnabled(true);
        auto* colonna = new QVBoxLayout(this);
        schede_ = convertiti.size() > 1 ? new QTabWidget(this) : nullptr;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        for (const file_convertito& f : convertiti) {
            auto* vista = new vista_roadbook(roadbook_del_file(f), this);
            viste_.push_back(vista);
            zoom_con_la_rotella(*vista->viewport(), [vista](double fattore, QPointF dove) { vista->zooma(fattore, dove); });
            if (schede_) schede_->addTab(vista, qs(nome_stampabile(f.file_gpx)));
            else colonna->addWidget(vista);
        }
        if (schede_) colonna->addWidget(schede_);
        QGuiApplication::restoreOverrideCursor();
        zoom_con_i_tasti(
            *this,
            [this](double fattore) {
                vista_roadbook* v = attuale();
                if (v) v->zooma(fattore, QPointF(v->viewport()->width() / 2.0, v->viewport()->height() / 2.0));
            },
            [this] {
                if (vista_roadbook* v = attuale()) v->adatta();
            });
        auto* pulsanti = new QDialogButtonBox(QDialogButtonBox::Close, this);
        QObject::connect(pulsanti, &QDialogButtonBox::rejected, this, &QDialog::reject);
        colonna->addWidget(pulsanti);
        resize(dimensione_iniziale());
    }

protected:
    void showEvent(QShowEvent* evento) override {
        QDialog::showEvent(evento);
        centra_sullo_schermo_del_puntatore(*this);
        for (vista_roadbook* v : viste_) v->adatta();
    }

private:
    // The view of the tab shown, or the only one.
    vista_roadbook* attuale() const {
        if (schede_) return static_cast<vista_roadbook*>(schede_->currentWidget());
        return viste_.empty() ? nullptr : viste_.front();
    }

    // Nine tenths of the screen's height, and the width a page takes at that height.
    QSize dimensione_iniziale() const {
        QScreen* schermo = schermo_del_puntatore();
        const QSize area = schermo ? schermo->availableGeometry().size() : QSize(1024, 768);
        const int alto = area.height() * 9 / 10;
        const QSizeF pagina = viste_.empty() ? QSizeF(148, 210) : viste_.front()->pagina();
        // The frame, the tabs and the button row, and the view's scroll bar, taken as lines of text.
        const int attorno = 6 * fontMetrics().height();
        const int largo = static_cast<int>((alto - attorno) * pagina.width() / pagina.height()) + 3 * fontMetrics().height();
        return {std::clamp(largo, larghezza_per_titolo(windowTitle().toStdString()), area.width() * 9 / 10), alto};
    }

    QTabWidget* schede_ = nullptr;
    std::vector<vista_roadbook*> viste_;
};

}  // namespace

std::string roadbook_del_file(const file_convertito& f) {
    return roadbook_di(*f.documenti.record, {.carta = carta_roadbook::a5, .testi = parole_roadbook(LANG)});
}

void mostra_roadbook(QWidget& radice, const std::vector<file_convertito>& convertiti) {
    finestra_roadbook finestra(radice, convertiti);
    finestra.exec();
}

}  // namespace gpxnotes
