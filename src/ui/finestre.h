// What the desktop program's windows share: UTF-8 text for Qt, and the screen they open on.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class QPointF;
class QScreen;
class QString;
class QWidget;

namespace gpxnotes {

// UTF-8 text as a QString.
QString qs(std::string_view testo);

// The file's name of a path as the dialogs show it, and as the batch converter does: its
// bytes made printable (rendi_stampabile), so that a control, bidirectional or other
// invisible character, or a byte that is not UTF-8, shows as an escape ("\u202e").
std::string nome_stampabile(std::string_view percorso);

// The screen that holds the mouse pointer, the primary screen when none does; null when
// there is no screen at all.
QScreen* schermo_del_puntatore();

// Centres the window, frame included where the window system has told its size, on the
// screen that holds the mouse pointer, keeping its top left corner on that screen.
void centra_sullo_schermo_del_puntatore(QWidget& finestra);

// How much one step of zoom, a notch of the wheel or a key, enlarges or reduces a view.
inline constexpr double PASSO_ZOOM = 1.25;

// Ctrl and the wheel over `area` (a view's viewport) zoom the view rather than scroll it:
// zooma(factor, point) by PASSO_ZOOM a notch, about the point under the pointer in `area`'s
// coordinates.
void zoom_con_la_rotella(QWidget& area, std::function<void(double, QPointF)> zooma);

// The keys of `finestra` that zoom its view: + (or =) and −, with or without Ctrl, call
// zooma(PASSO_ZOOM) and zooma(1 / PASSO_ZOOM); 0, with or without Ctrl, calls adatta(), which
// fits the view to the window again.
void zoom_con_i_tasti(QWidget& finestra, std::function<void(double)> zooma, std::function<void()> adatta);

}  // namespace gpxnotes
