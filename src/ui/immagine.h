// The window that shows the picture of each file converted, as the conversion drew it.
#pragma once

#include <vector>

#include "ui/ciclo.h"

class QWidget;

namespace gpxnotes {

// A modal window of `radice`, titled picture_title: the picture (testo_anteprima)
// of each file of `convertiti` that has one, in a tab under the file's name when there are
// several, rendered by Qt SVG at the largest size that keeps its proportions; a Close
// button. It opens at the pictures' own size (a unit of their viewBox a pixel), or smaller to
// fit nine tenths of the screen with the pointer, centred on that screen, and can be
// resized. Ctrl and the wheel, and the keys + and −, zoom a picture in and out, up to 16 times
// its size at fit, and it then scrolls (zoom_con_la_rotella, zoom_con_i_tasti); 0 fits it again. Returns once it is
// closed.
void mostra_immagini(QWidget& radice, const std::vector<file_convertito>& convertiti);

}  // namespace gpxnotes
