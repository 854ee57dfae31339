// Printing of a view: the view draws its pages through a TextPainter in its own pixels, and the page is
// scaled so that a view pixel keeps its size on paper. Print goes through the system's print dialog,
// Print Direct to the default printer, Print Preview shows the pages in the preview window; a file name
// prints into a PDF file without any dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "debugger/windows/common/textpainter.h"

class QFont;
class QWidget;

// The print commands of the views.
enum : uint32_t { ID_FILE_PRINT = 57607, ID_FILE_PRINT_DIRECT = 57608, ID_FILE_PRINT_PREVIEW = 57609 };

struct ViewPrintPages {
  // The number of pages for a page of width x height view pixels (at least 1).
  std::function<int(int width, int height)> count;
  // Draws page `page` (from 0).
  std::function<void(TextPainter &painter, int page, int width, int height)> paint;
};

// One of the three print commands; false when it printed nothing (cancelled, headless, no printer).
bool WV_PrintCommand(uint32_t id, QWidget *view, const QFont *font, const ViewPrintPages &pages);
// Prints into a PDF file; false with a reason when the file cannot be written.
bool WV_PrintToFile(const std::string &path, QWidget *view, const QFont *font, const ViewPrintPages &pages,
                    std::string *error = nullptr);
