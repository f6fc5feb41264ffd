#include "ui/finestre.h"

#include "base/percorsi.h"
#include "base/testo.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWidget>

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
    const int x = std::max(area.left(), area.left() + (area.width() - cornice.width()) / 2);
    const int y = std::max(area.top(), area.top() + (area.height() - cornice.height()) / 2);
    finestra.move(x, y);
}

std::string nome_stampabile(std::string_view percorso) { return rendi_stampabile(nome_di(percorso)); }

}  // namespace gpxnotes
