#pragma once

#include <functional>
#include <memory>

#include <QRectF>
#include <QString>

class QPainter;
class QPrinter;
class QWidget;

// Printing and PDF files of the chart and the report. Printing goes to the
// system's default printer; a machine without one, or a printer that refuses
// the job, is told to the operator in a message box, never passed over.
namespace Printing {

// Paints one page. The painter's units are the device's; page is the area
// that can be painted on, in those units.
using PagePainter = std::function<void(QPainter &painter, const QRectF &page)>;

// Where printing goes. Without a source of its own the program prints on the
// system's default printer; tests give a printer of their own (one writing a
// PDF file, or one that refuses) or none at all.
using PrinterSource = std::function<std::unique_ptr<QPrinter>()>;
void setPrinterSource(PrinterSource source);

// The printer printing goes to, or nullptr when there is none.
std::unique_ptr<QPrinter> defaultPrinter();

// A printer that writes a PDF file (A4, portrait) with the given title.
std::unique_ptr<QPrinter> pdfPrinter(const QString &path, const QString &title = QString());

// Paints the pages on the printer (pages of them, each by painter; a new
// page between them). False when there is no page (no job is started), and
// when the printer cannot start the document, refuses a page break (the job
// is aborted) or cannot finish it. dotsPerInch, when given, sets the
// printer's resolution first.
bool printPages(QPrinter &printer, int pages, const PagePainter &painter, int dotsPerInch = 0);

// Prints on the default printer. A missing printer, a refused job and a
// document of no page are shown to the operator (owner's message box) and
// false is returned.
bool printOnDefault(QWidget *owner, int pages, const PagePainter &painter, const QString &title,
                    int dotsPerInch = 0);

// Asks where to save a PDF file, proposing proposedName in the user's
// documents folder; the chosen path (ending in ".pdf"), or the empty text
// when the operator cancels.
QString askPdfPath(QWidget *owner, const QString &proposedName);

// Writes the pages as a PDF file at path. A file that cannot be written, and
// a document of no page (told as a print failure; no file is made), are
// shown to the operator and false is returned.
bool writePdf(QWidget *owner, const QString &path, int pages, const PagePainter &painter, const QString &title,
              int dotsPerInch = 0);

// The scale and offset that place a drawing of size units into the page:
// at its natural size (unitsPerInch of it an inch) or smaller when it does
// not fit, centred across the page and at the page's top.
void fitToPage(QPainter &painter, const QRectF &page, const QSizeF &size, double unitsPerInch);

// A file name made of the text's letters and digits (others become '_').
QString safeFileName(const QString &text);

// The operator's texts.
QString noPrinterText();
QString printRefusedText();
QString pdfFailedText();
QString errorTitle();
QString saveAsPdfTitle();

} // namespace Printing
