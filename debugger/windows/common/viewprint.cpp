#include "debugger/windows/common/viewprint.h"

#include <QFont>
#include <QFontInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

#include <algorithm>

#include "debugger/base/uiservice.h"
#include "debugger/windows/common/tervalaview.h"

namespace {

// The pages into a printer that is ready; false when the printer cannot be opened.
bool Render(QPrinter &printer, QWidget *view, const QFont *font, const ViewPrintPages &pages) {
  QPainter painter;
  if (!pages.count || !pages.paint || !painter.begin(&printer))
    return false;
  double scale = double(printer.logicalDpiX()) / double(std::max(1, view ? view->logicalDpiX() : 96));
  QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
  int width = std::max(1, int(area.width() / scale)), height = std::max(1, int(area.height() / scale));
  // The font in the pixels the view measures it in, so that the view's layout holds on the page: a size in
  // points would be taken at the printer's resolution and then scaled once more.
  QFont shown = font ? *font : (view ? view->font() : QFont());
  shown.setPixelSize(std::max(1, QFontInfo(shown).pixelSize()));
  painter.scale(scale, scale);
  int count = std::max(1, pages.count(width, height));
  for (int page = 0; page < count; ++page) {
    if (page > 0 && !printer.newPage())
      break;
    std::unique_ptr<TextPainter> p = WV_QtPainter(painter, &shown);
    pages.paint(*p, page, width, height);
  }
  return painter.end();
}

} // namespace

bool WV_PrintToFile(const std::string &path, QWidget *view, const QFont *font, const ViewPrintPages &pages,
                    std::string *error) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  if (path.empty() || !Render(printer, view, font, pages)) {
    if (error)
      *error = "Can not print into '" + path + "'";
    return false;
  }
  return true;
}

bool WV_PrintCommand(uint32_t id, QWidget *view, const QFont *font, const ViewPrintPages &pages) {
  // Without a display there is no printer dialog or preview to answer.
  if (WN_Headless())
    return false;
  QPrinter printer(QPrinter::HighResolution);
  switch (id) {
  case ID_FILE_PRINT: {
    QPrintDialog dialog(&printer, view);
    dialog.setWindowTitle(QStringLiteral("Print"));
    if (dialog.exec() != QDialog::Accepted)
      return false;
    break;
  }
  case ID_FILE_PRINT_PREVIEW: {
    QPrintPreviewDialog preview(&printer, view);
    bool painted = false;
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&](QPrinter *target) { painted = Render(*target, view, font, pages) || painted; });
    preview.exec();
    return painted;
  }
  case ID_FILE_PRINT_DIRECT:
    // Without a printer the pages go into a PDF file that the user names.
    if (QPrinterInfo::defaultPrinter().isNull()) {
      WN_FileDialogRequest request;
      request.open = false;
      request.title = "Print to File";
      request.filter = "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*||";
      request.defaultExt = "pdf";
      std::string path;
      if (!WN_FileDialog(request, path))
        return false;
      std::string error;
      if (WV_PrintToFile(path, view, font, pages, &error))
        return true;
      WN_MessageBox(error.c_str(), "Print", MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
    break;
  default:
    return false;
  }
  if (Render(printer, view, font, pages))
    return true;
  WN_MessageBox("The window could not be printed.", "Print", MB_OK | MB_ICONEXCLAMATION);
  return false;
}
