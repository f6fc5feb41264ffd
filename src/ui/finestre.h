// What the desktop program's windows share: UTF-8 text for Qt, and the screen they open on.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace gpxnotes
