#include "ui/immagine.h"

#include "testi/messaggi.h"
#include "ui/finestre.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPainter>
#include <QScreen>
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
    QSize minimumSizeHint() const override { return sizeHint().scaled(QSize(160, 160), Qt::KeepAspectRatio); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter pittore(this);
        pittore.setRenderHint(QPainter::Antialiasing);
        const QSizeF lato = lettore->viewBoxF().size().scaled(QSizeF(size()), Qt::KeepAspectRatio);
        lettore->render(&pittore, QRectF(QPointF((width() - lato.width()) / 2.0, (height() - lato.height()) / 2.0), lato));
    }

private:
    QSvgRenderer* lettore;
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
            auto* disegno = new disegno_svg(testo_anteprima, this);
            naturale = naturale.expandedTo(disegno->sizeHint());
            if (schede) schede->addTab(disegno, qs(nome_stampabile(file_gpx)));
            else colonna->addWidget(disegno);
        }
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
    // The pictures at `naturale`, scaled down to fit; the window's frame, not known before it
    // shows, taken as two lines of text.
    QSize dimensione_iniziale(QSize naturale) const {
        const QSize attorno = (sizeHint() - naturale).expandedTo(QSize(0, 0));
        QScreen* schermo = schermo_del_puntatore();
        const QSize area = schermo ? schermo->availableGeometry().size() : QSize(1024, 768);
        const QSize spazio(area.width() * 9 / 10 - attorno.width(),
                           area.height() * 9 / 10 - attorno.height() - 2 * fontMetrics().height());
        if (naturale.width() > spazio.width() || naturale.height() > spazio.height())
            naturale = naturale.scaled(spazio.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
        QSize finestra = naturale + attorno;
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
