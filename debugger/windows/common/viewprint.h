// Printing of a view: the view draws its pages through a TextPainter in its own pixels, and the page is
// scaled so that a view pixel keeps its size on paper. Print goes through the system's print dialog (which
// offers a PDF file where there is no printer), Print Direct to the default printer or, without one, into
// a PDF file the user names, Print Preview shows the pages in the preview window; a file name prints into
// a PDF file without any dialog. A run without a display prints nothing and waits for no dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "debugger/windows/common/tervalaview.h"
#include "debugger/windows/common/textpainter.h"

class QFont;
class QWidget;

// One of the three print commands; false when it printed nothing (cancelled, headless, no printer).
bool WV_PrintCommand(uint32_t id, QWidget *view, const QFont *font, const ViewPrintPages &pages);
// Prints into a PDF file; false with a reason when the file cannot be written.
bool WV_PrintToFile(const std::string &path, QWidget *view, const QFont *font, const ViewPrintPages &pages,
                    std::string *error = nullptr);
