#include "ui/immagine.h"

#include "testi/messaggi.h"
#include "ui/finestre.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace gpxnotes {

namespace {

// The picture of a conversion (its SVG text), drawn as large as the widget allows keeping
// its proportions, in the middle. The renderer is the widget's child.
class disegno_svg final : public QWidget {
public:
    disegno_svg(const std::string& svg, QWidget* genitore)
        : QWidget(genitore), lettore(new QSvgRenderer(QByteArray::fromStdString(svg), this)) {
        setObjectName(QStringLiteral("immagine"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // The picture's own size: a unit of its viewBox a pixel.
    QSize sizeHint() const override { return lettore->viewBoxF().size().toSize(); }
    // Scales to fit 160 by 160, so a 1000 by 500 picture may shrink to 160 by 80.
    QSize minimumSizeHint() const override { return sizeHint().scaled(QSize(160, 160), Qt::KeepAspectRatio); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter pittore(this);
        pittore.setRenderHint(QPainter::Antialiasing);
        // A 200 by 100 viewBox in a 400 by 400 widget is drawn 400 by 200, starting 100 down.
        const QSizeF lato = lettore->viewBoxF().size().scaled(QSizeF(size()), Qt::KeepAspectRatio);
        lettore->render(&pittore, QRectF(QPointF((width() - lato.width()) / 2.0, (height() - lato.height()) / 2.0), lato));
    }

private:
    QSvgRenderer* lettore;
};

// The most a picture is enlarged against its size at fit.
constexpr double ZOOM_MASSIMO = 16.0;

// A picture in a view that scrolls: at zoom 1 it fits the view, as the window opens; zoomed,
// it is drawn larger and scrolls.
class area_immagine final : public QScrollArea {
public:
    area_immagine(const std::string& svg, QWidget* genitore) : QScrollArea(genitore), disegno_(new disegno_svg(svg, this)) {
        setObjectName(QStringLiteral("area_immagine"));
        setWidgetResizable(true);
        setAlignment(Qt::AlignCenter);
        setWidget(disegno_);
        zoom_con_la_rotella(*viewport(), [this](double fattore, QPointF dove) { zooma(fattore, dove); });
    }

    // The picture's own size, and the frame.
    QSize sizeHint() const override { return disegno_->sizeHint() + QSize(2 * frameWidth(), 2 * frameWidth()); }

    double zoom() const { return zoom_; }

    // Zooms by `fattore` about `dove` (a point of the viewport), between the fit and
    // ZOOM_MASSIMO times it.
    void zooma(double fattore, QPointF dove) {
        const double nuovo = std::clamp(zoom_ * fattore, 1.0, ZOOM_MASSIMO);
        if (nuovo == zoom_) return;
        const QSizeF prima = disegno_->size();
        const QPointF punto(horizontalScrollBar()->value() + dove.x(), verticalScrollBar()->value() + dove.y());
        zoom_ = nuovo;
        dimensiona();
        // The point under the pointer stays under it.
        QCoreApplication::sendPostedEvents(viewport(), QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(this, QEvent::LayoutRequest);
        const QSizeF dopo = disegno_->size();
        horizontalScrollBar()->setValue(static_cast<int>(punto.x() * dopo.width() / prima.width() - dove.x()));
        verticalScrollBar()->setValue(static_cast<int>(punto.y() * dopo.height() / prima.height() - dove.y()));
    }

    void adatta() {
        zoom_ = 1.0;
        dimensiona();
    }

protected:
    void resizeEvent(QResizeEvent* evento) override {
        QScrollArea::resizeEvent(evento);
        dimensiona();
    }

private:
    // At zoom 1 the picture takes the view; zoomed, zoom times the size that fits the view.
    void dimensiona() {
        if (zoom_ <= 1.0) {
            disegno_->setMinimumSize(disegno_->minimumSizeHint());
            return;
        }
        const QSizeF adatta = QSizeF(disegno_->sizeHint()).scaled(QSizeF(maximumViewportSize()), Qt::KeepAspectRatio);
        disegno_->setMinimumSize((adatta * zoom_).toSize());
    }

    disegno_svg* disegno_;
    double zoom_ = 1.0;
};

// The window of mostra_immagini.
class finestra_immagine final : public QDialog {
public:
    finestra_immagine(QWidget& radice, const std::vector<file_convertito>& convertiti) : QDialog(&radice) {
        setObjectName(QStringLiteral("finestra_immagine"));
        setWindowTitle(qs(t("picture_title")));
        setSizeGripEnabled(true);
        auto* colonna = new QVBoxLayout(this);
        QSize naturale;
        QTabWidget* schede = convertiti.size() > 1 ? new QTabWidget(this) : nullptr;
        for (const auto& [file_gpx, documenti, testo_anteprima] : convertiti) {
            if (testo_anteprima.empty()) continue;
            auto* area = new area_immagine(testo_anteprima, this);
            aree_.push_back(area);
            naturale = naturale.expandedTo(area->sizeHint());
            if (schede) schede->addTab(area, qs(nome_stampabile(file_gpx)));
            else colonna->addWidget(area);
        }
        zoom_con_i_tasti(
            *this,
            [this, schede](double fattore) {
                if (area_immagine* a = attuale(schede))
                    a->zooma(fattore, QPointF(a->viewport()->width() / 2.0, a->viewport()->height() / 2.0));
            },
            [this, schede] {
                if (area_immagine* a = attuale(schede)) a->adatta();
            });
        if (schede) colonna->addWidget(schede);
        auto* pulsanti = new QDialogButtonBox(QDialogButtonBox::Close, this);
        QObject::connect(pulsanti, &QDialogButtonBox::rejected, this, &QDialog::reject);
        colonna->addWidget(pulsanti);
        resize(dimensione_iniziale(naturale));
    }

protected:
    void showEvent(QShowEvent* evento) override {
        QDialog::showEvent(evento);
        centra_sullo_schermo_del_puntatore(*this);
    }

private:
    // The picture of the tab shown, or the only one.
    area_immagine* attuale(QTabWidget* schede) const {
        if (schede) return static_cast<area_immagine*>(schede->currentWidget());
        return aree_.empty() ? nullptr : aree_.front();
    }

    std::vector<area_immagine*> aree_;

    // The pictures at `naturale`, scaled down to fit; the window's frame, not known before it
    // shows, taken as two lines of text.
    QSize dimensione_iniziale(QSize naturale) const {
        // What the layout needs besides the picture: margins, tabs and button.
        const QSize attorno = (sizeHint() - naturale).expandedTo(QSize(0, 0));
        QScreen* schermo = schermo_del_puntatore();
        const QSize area = schermo ? schermo->availableGeometry().size() : QSize(1024, 768);
        const QSize spazio(area.width() * 9 / 10 - attorno.width(),
                           area.height() * 9 / 10 - attorno.height() - 2 * fontMetrics().height());
        // Both sides shrink by one factor: 2000 by 1000 in a space of 1600 by 900 becomes 1600 by
        // 800. The floor of 1 by 1 keeps a tiny screen from giving a negative size.
        if (naturale.width() > spazio.width() || naturale.height() > spazio.height())
            naturale = naturale.scaled(spazio.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
        QSize finestra = naturale + attorno;
        // A long title widens only the window; paintEvent centres the picture in the extra room.
        finestra.setWidth(std::max(finestra.width(), larghezza_per_titolo(windowTitle().toStdString())));
        return finestra;
    }
};

}  // namespace

void mostra_immagini(QWidget& radice, const std::vector<file_convertito>& convertiti) {
    finestra_immagine finestra(radice, convertiti);
    finestra.exec();
}

}  // namespace gpxnotes
