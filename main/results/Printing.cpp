/*
 * Sends painted pages to a QPrinter and tells the operator of every failure. printOnDefault and
 * writePdf both refuse a document of no page, take a printer (defaultPrinter, which prefers a
 * source set by setPrinterSource, or pdfPrinter), and hand it to printPages. printPages runs one
 * QPainter over all the pages, and each failure becomes a warning box with one of the texts here.
 * askPdfPath, fitToPage and safeFileName help callers choose a file, scale a drawing onto a page
 * and name it.
 */
#include "Printing.h"

#include <algorithm>

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPaintDevice>
#include <QPrinter>
#include <QPrinterInfo>

#include "Dialogs.h"

namespace Printing {

namespace {

PrinterSource &printerSource()
{
    // A function-local static: it is built on first use and shared by every call. While it holds
    // no function, the system's default printer is used.
    static PrinterSource source;
    return source;
}

} // namespace

QString noPrinterText()
{
    return QStringLiteral("هيچ چاپگري روي اين کامپيوتر تعريف نشده است و چاپ انجام نشد.\n"
                          "يک چاپگر نصب کنيد و آن را چاپگر پيش فرض قرار دهيد، سپس دوباره چاپ کنيد.");
}

QString printRefusedText()
{
    return QStringLiteral("چاپگر کار چاپ را نپذيرفت و چاپ انجام نشد.\n"
                          "روشن بودن و اتصال چاپگر را بررسي کنيد و دوباره چاپ کنيد.");
}

QString pdfFailedText()
{
    return QStringLiteral("فايل PDF ذخيره نشد: در اين پوشه نمي توان فايل نوشت.\n"
                          "پوشه ديگري انتخاب کنيد و دوباره ذخيره کنيد.");
}

QString errorTitle()
{
    return QStringLiteral("خطا");
}

QString saveAsPdfTitle()
{
    return QStringLiteral("ذخيره به صورت PDF");
}

void setPrinterSource(PrinterSource source)
{
    printerSource() = std::move(source);
}

std::unique_ptr<QPrinter> defaultPrinter()
{
    // A source that has been set takes precedence even when it returns nullptr, which callers then
    // treat as having no printer.
    if (printerSource())
        return printerSource()();
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

std::unique_ptr<QPrinter> pdfPrinter(const QString &path, const QString &title)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    // The margins are 10 mm on every side, so the page rectangle used later is the A4 sheet less
    // these margins.
    printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                       QPageLayout::Millimeter));
    printer->setDocName(title);
    printer->setCreator(QStringLiteral("Noravel"));
    return printer;
}

bool printPages(QPrinter &printer, int pages, const PagePainter &painter, int dotsPerInch)
{
    if (pages < 1) // nothing to print: no job is started
        return false;
    // The resolution is set before the painter begins, so the page rectangle and all painting
    // follow it.
    if (dotsPerInch > 0)
        printer.setResolution(dotsPerInch);
    QPainter p;
    if (!p.begin(&printer))
        return false;
    // This is the printable area in device pixels with its origin at the top left, and every
    // page's painter receives the same rectangle.
    const QRectF page(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
    for (int i = 0; i < pages; ++i) {
        // A page break is requested only between pages, so 3 pages need 2 breaks.
        if (i > 0 && !printer.newPage()) {
            // A page break refused: the job is cut short, and is a failure.
            printer.abort();
            p.end();
            return false;
        }
        // Saving and restoring the painter keeps one page's transforms, such as those from
        // fitToPage, from carrying over into the next page.
        p.save();
        painter(p, page);
        p.restore();
    }
    // end() can succeed while the printer has recorded an error or an abort, so both states are
    // checked as well.
    return p.end() && printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

bool printOnDefault(QWidget *owner, int pages, const PagePainter &painter, const QString &title, int dotsPerInch)
{
    if (pages < 1) {
        Dialogs::message(owner, printRefusedText(), errorTitle(), Dialogs::Icon::Warning);
        return false;
    }
    std::unique_ptr<QPrinter> printer = defaultPrinter();
    if (!printer) {
        Dialogs::message(owner, noPrinterText(), errorTitle(), Dialogs::Icon::Warning);
        return false;
    }
    // The title is set here and replaces any document name the printer source gave.
    printer->setDocName(title);
    if (!printPages(*printer, pages, painter, dotsPerInch)) {
        Dialogs::message(owner, printRefusedText(), errorTitle(), Dialogs::Icon::Warning);
        return false;
    }
    return true;
}

QString askPdfPath(QWidget *owner, const QString &proposedName)
{
    QString path = Dialogs::saveFile(owner, saveAsPdfTitle(), QDir(Dialogs::documentsFolder()).filePath(proposedName),
                                     QStringLiteral("PDF (*.pdf)"));
    // The suffix check ignores case, so "Report.PDF" is kept and "Report" becomes "Report.pdf". A
    // cancel returns an empty path unchanged.
    if (!path.isEmpty() && !path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QLatin1String(".pdf");
    return path;
}

bool writePdf(QWidget *owner, const QString &path, int pages, const PagePainter &painter, const QString &title,
              int dotsPerInch)
{
    if (pages < 1) { // no file of no page
        Dialogs::message(owner, printRefusedText(), errorTitle(), Dialogs::Icon::Warning);
        return false;
    }
    std::unique_ptr<QPrinter> printer = pdfPrinter(path, title);
    // Any printPages failure is reported with the PDF text, not with the printer's.
    if (!printPages(*printer, pages, painter, dotsPerInch)) {
        Dialogs::message(owner, pdfFailedText(), errorTitle(), Dialogs::Icon::Warning);
        return false;
    }
    return true;
}

void fitToPage(QPainter &painter, const QRectF &page, const QSizeF &size, double unitsPerInch)
{
    const double dpi = painter.device()->logicalDpiX();
    // The natural scale maps drawing units to device pixels; for example, 1200 dpi with 1440 units
    // per inch gives 0.833. The smallest of the three ratios wins, so a drawing wider or taller
    // than the page is shrunk to fit it. The X dpi is used for both axes.
    double scale = dpi / unitsPerInch;
    scale = std::min({scale, page.width() / size.width(), page.height() / size.height()});
    const double left = page.left() + (page.width() - size.width() * scale) / 2;
    painter.translate(left, page.top());
    painter.scale(scale, scale);
}

QString safeFileName(const QString &text)
{
    QString name;
    for (const QChar c : text)
        name += c.isLetterOrNumber() ? c : QChar(u'_');
    return name;
}

} // namespace Printing
