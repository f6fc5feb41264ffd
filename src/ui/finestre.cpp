/*
 * Helpers the program's windows share: text made ready for Qt, a window placed on the pointer's
 * screen, and wheel or key input turned into zoom calls. No zoom level is kept here: the callbacks
 * receive a factor and the caller applies it to its own view. The event filter and the shortcuts
 * are children of the widget they serve, so Qt deletes them with it, and whatever the callbacks
 * capture must live as long.
 */
#include "ui/finestre.h"

#include "base/percorsi.h"
#include "base/testo.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QObject>
#include <QPointF>
#include <QScreen>
#include <QShortcut>
#include <QString>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

#include <algorithm>

namespace gpxnotes {

QString qs(std::string_view testo) {
    return QString::fromUtf8(testo.data(), static_cast<qsizetype>(testo.size()));
}

QScreen* schermo_del_puntatore() {
    QScreen* schermo = QGuiApplication::screenAt(QCursor::pos());
    return schermo ? schermo : QGuiApplication::primaryScreen();
}

void centra_sullo_schermo_del_puntatore(QWidget& finestra) {
    QScreen* schermo = schermo_del_puntatore();
    if (!schermo) return;
    const QRect area = schermo->availableGeometry();
    const QSize cornice = finestra.frameGeometry().size();
    // A frame wider than the area would start off its left edge: 1200 in 1000 gives -100 from the
    // edge, which max brings back to the edge.
    const int x = std::max(area.left(), area.left() + (area.width() - cornice.width()) / 2);
    const int y = std::max(area.top(), area.top() + (area.height() - cornice.height()) / 2);
    finestra.move(x, y);
}

std::string nome_stampabile(std::string_view percorso) { return rendi_stampabile(nome_di(percorso)); }

namespace {

// Ctrl and the wheel over a view's area: its zoom rather than its scrolling.
class rotella_zoom final : public QObject {
public:
    rotella_zoom(QWidget& area, std::function<void(double, QPointF)> zooma)
        : QObject(&area), zooma_(std::move(zooma)) {}

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override {
        if (evento->type() != QEvent::Wheel) return QObject::eventFilter(oggetto, evento);
        auto* rotella = static_cast<QWheelEvent*>(evento);
        // False lets a plain wheel event go on to the view, which scrolls.
        if (!(rotella->modifiers() & Qt::ControlModifier)) return false;
        // A notch is 120; a touchpad sends smaller steps.
        const int gradi = rotella->angleDelta().y();
        // The exponent makes partial steps add up: 120 gives 1.25, -120 gives 0.8, and two steps
        // of 60 multiply to 1.25.
        if (gradi != 0) zooma_(std::pow(PASSO_ZOOM, gradi / 120.0), rotella->position());
        return true;
    }

private:
    std::function<void(double, QPointF)> zooma_;
};

}  // namespace

void zoom_con_la_rotella(QWidget& area, std::function<void(double, QPointF)> zooma) {
    area.installEventFilter(new rotella_zoom(area, std::move(zooma)));
}

void zoom_con_i_tasti(QWidget& finestra, std::function<void(double)> zooma, std::function<void()> adatta) {
    const auto tasti = [&finestra](std::initializer_list<QKeyCombination> combinazioni, std::function<void()> fai) {
        for (const QKeyCombination c : combinazioni) {
            auto* scorciatoia = new QShortcut(QKeySequence(c), &finestra);
            QObject::connect(scorciatoia, &QShortcut::activated, &finestra, fai);
        }
    };
    // On some layouts + is Shift and =, so = alone zooms in too.
    tasti({Qt::Key_Plus, Qt::Key_Equal, Qt::CTRL | Qt::Key_Plus, Qt::CTRL | Qt::Key_Equal},
          [zooma] { zooma(PASSO_ZOOM); });
    tasti({Qt::Key_Minus, Qt::CTRL | Qt::Key_Minus}, [zooma] { zooma(1.0 / PASSO_ZOOM); });
    tasti({Qt::Key_0, Qt::CTRL | Qt::Key_0}, std::move(adatta));
}

}  // namespace gpxnotes
