// The window that shows the roadbook of each file converted, made from the record of its run.
#pragma once

#include <string>
#include <vector>

#include "ui/ciclo.h"

class QWidget;

namespace gpxnotes {

// The bytes of the roadbook's PDF of a file converted (output/roadbook.h), A5 pages in the
// current language's words, made from the record of its run on up to as many threads as the
// machine runs at once.
std::string roadbook_del_file(const file_convertito& f);

// A modal window of `radice`, titled roadbook_title: the roadbook of each file of
// `convertiti`, made when the window opens (with the busy cursor), in a tab under the file's
// name when there are several, its pages one under the other in a view that scrolls; a Close
// button. It opens as tall as nine tenths of the screen with the pointer and as wide as a
// page then needs, centred on that screen, each view's zoom fitting one whole page into it;
// Ctrl and the wheel, and the keys + and −, zoom in and out (zoom_con_la_rotella, zoom_con_i_tasti), and 0 fits a page
// again. Returns once it is closed.
void mostra_roadbook(QWidget& radice, const std::vector<file_convertito>& convertiti);

}  // namespace gpxnotes
