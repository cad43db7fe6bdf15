/*
 * Lays out the result report's detail section as labels placed in twips, fixed ruling lines and a
 * background picture, and paints it onto any QPainter. The constructor fills the labels from
 * ReportValues. paintSection draws the picture, then the lines, then the labels, so later items
 * lie on top. paintPage scales and clips that section onto one page. ReportPreview owns a PDF-type
 * printer that its preview widget paints with, and sends preview, printing and PDF output through
 * the same paintPage, so all three show the same drawing.
 */
#include "DataRPrint.h"

#include <QHBoxLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "Fonts.h"
#include "Printing.h"
#include "ResultsText.h"
#include "Twips.h"
#include "scoring/Scoring.h"

namespace {

// The painter unit in paintPage's scaling: 1440 twips make one inch.
constexpr int TwipsPerInch = 1440;
// Turns a label's point size into twips in labelFont: 9.75 points give 195 twips.
constexpr int TwipsPerPoint = 20;
constexpr int LineWidth = 15; // one pixel on the screen


// In a PDF file each shaped letter is known by the character that its face
// maps to its glyph. Some faces keep joined letter forms (lam-alef, initial
// and medial forms) only in their layout tables: those letters are drawn but
// missing from the file's text, which then cannot be searched or copied.
bool shapedLettersHaveCharacters(const QFont &font)
{
    // Cached per font key, so each face and size is laid out and tested once.
    static QHash<QString, bool> known;
    const QString key = font.key();
    if (auto it = known.constFind(key); it != known.constEnd())
        return it.value();

    // A sample that needs joined forms, shaped in the font under test.
    QTextLayout layout(QStringLiteral("پلاک سلام نيکي گزارش کليه"), font);
    layout.setTextOption(QTextOption(Qt::AlignRight));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QString characters;
    // The characters whose glyphs count as reachable: printable ASCII, the Arabic block, and both
    // Arabic presentation-form blocks.
    for (char32_t c = 0x20; c <= 0x7E; ++c)
        characters += QChar(char16_t(c));
    for (char32_t c = 0x0600; c <= 0x06FF; ++c)
        characters += QChar(char16_t(c));
    for (char32_t c = 0xFB50; c <= 0xFDFF; ++c)
        characters += QChar(char16_t(c));
    for (char32_t c = 0xFE70; c <= 0xFEFF; ++c)
        characters += QChar(char16_t(c));
    // Stays true only while every glyph the sample was shaped into is the glyph of some listed
    // character in the same run's raw font.
    bool whole = true;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QList<quint32> mapped = run.rawFont().glyphIndexesForString(characters);
        const QSet<quint32> reachable(mapped.cbegin(), mapped.cend());
        for (quint32 glyph : run.glyphIndexes())
            whole = whole && reachable.contains(glyph);
    }
    known.insert(key, whole);
    return whole;
}

// The face a label is written in: its designed face, or the body face where
// the designed one would lose letters from the PDF file's text.
QFont textFace(const QString &family, double pointSize, bool bold)
{
    QFont font = Fonts::font(family, pointSize, bold);
    // The body face is used without testing it in turn.
    if (!shapedLettersHaveCharacters(font))
        font = Fonts::font(QStringLiteral("B Nazanin"), pointSize, bold);
    return font;
}

QFont labelFont(const DataRPrint::Label &label)
{
    QFont font = textFace(label.family, label.pointSize, label.bold);
    // One unit is a twip while the section is painted.
    font.setPixelSize(qRound(label.pointSize * TwipsPerPoint));
    // Hinting to a device grid is not wanted when one unit is a twip.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// A caption whose colon stands first (":آدرس") is written left to right, so
// that the colon falls between the word and the value on its left.
bool leftToRight(const QString &text)
{
    // A leading space before the colon counts too.
    return text.startsWith(u':') || text.startsWith(QLatin1String(" :"));
}

} // namespace

DataRPrint::DataRPrint(const ReportValues &values, int dataRows)
    : m_picture(QStringLiteral(":/pictures/report-background.jpg"))
    , m_rows(std::max(0, dataRows))
{
    const Qt::Alignment centre = Qt::AlignHCenter | Qt::AlignVCenter;
    // AlignAbsolute keeps right as the right edge even when paintSection switches a label's layout
    // direction.
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
    const QString nazanin = QStringLiteral("B Nazanin");
    auto add = [this](const char *name, const QString &text, int l, int t, int w, int h, Qt::Alignment a,
                      const QString &family, double size = 9.75, bool bold = true) {
        // The last false goes to wordWrap; colour and framed keep their defaults.
        m_labels.append({QString::fromLatin1(name), text, QRect(l, t, w, h), a, family, size, bold, false});
    };

    add("Label9", values.clinicName, 630, 189, 6105, 510, centre, QStringLiteral("B Titr"), 14.25);
    add("Label3", ResultsText::ReportTitle(), 630, 1071, 6105, 510, centre, nazanin, 12);

    add("Label4", ResultsText::ReportFName(), 5480, 1827, 1158, 465, centre, nazanin);
    add("Label1", ResultsText::ReportLName(), 4031, 1827, 1410, 465, centre, nazanin);
    add("Label7", ResultsText::ReportAge(), 3339, 1827, 591, 465, centre, nazanin);
    add("Label6", ResultsText::ReportEducation(), 1890, 1827, 1350, 465, centre, nazanin);
    add("Label8", ResultsText::ReportDate(), 693, 1827, 1134, 465, centre, nazanin);
    add("Label5", values.firstName, 5480, 2394, 1155, 402, centre, nazanin);
    add("Label10", values.lastName, 4031, 2394, 1440, 402, centre, nazanin);
    add("Label11", values.age, 3339, 2394, 591, 402, centre, nazanin);
    add("Label12", values.education, 1890, 2394, 1344, 402, centre, nazanin);
    add("Label13", values.date, 693, 2394, 1092, 402, centre, nazanin);

    // The scores: social (items 8-14) beside its title, anxiety (15-21)
    // beside its own, as everywhere else.
    add("Label2", scaleTitle("body"), 4535, 3087, 1980, 435, right, nazanin);
    add("Label17", values.body, 3969, 3087, 450, 465, centre, nazanin);
    add("Label34", scaleTitle("social"), 1701, 3087, 2115, 435, right, nazanin);
    add("Label33", values.social, 1134, 3087, 459, 465, centre, nazanin);
    add("Label18", scaleTitle("anxiety"), 4535, 3717, 1989, 372, right, nazanin);
    add("Label19", values.anxiety, 3969, 3654, 450, 402, centre, nazanin);
    add("Label36", scaleTitle("depression"), 1700, 3654, 2106, 441, right, nazanin);
    add("Label35", values.depression, 1134, 3654, 459, 465, centre, nazanin);
    add("Label20", scaleTitle("kol"), 4409, 4221, 2106, 441, right, nazanin);
    add("Label21", values.kol, 3969, 4221, 459, 465, centre, nazanin);

    // The flag's mark, under the scores where the page is empty: framed, in
    // red, so that it shows on a page printed in black too.
    if (!values.flag.isEmpty()) {
        add("LabelFlag", values.flag, 1071, 4935, 5606, 465, centre, nazanin, 11);
        // last() is the label just appended, so these lines must stay right after its add call.
        m_labels.last().colour = QColor(176, 0, 0);
        m_labels.last().framed = true;
    }

    add("Label15", ResultsText::ReportAddress(), 6047, 7875, 555, 375, right, QStringLiteral("B Mitra"));
    add("Label14", values.clinicAddress, 1134, 7875, 4977, 753, right, QStringLiteral("B Mitra"));
    // The address box is taller than one line, so it wraps and starts at the top instead of being
    // centred.
    m_labels.last().wordWrap = true;
    m_labels.last().alignment = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop;
    // The credit alone is not bold and smaller.
    add("Label16", creditText(), 960, 8640, 2550, 180, right, QStringLiteral("Arial"), 8.25, false);
}

QString DataRPrint::creditText()
{
    return QStringLiteral("تهيه شده با نرم افزار Noravel");
}

const DataRPrint::Label *DataRPrint::label(const QString &name) const
{
    // A linear search that returns the first label with that name, or nullptr when there is none.
    // The pointer stays valid while m_labels is unchanged.
    for (const Label &l : m_labels)
        if (l.name == name)
            return &l;
    return nullptr;
}

QList<QLine> DataRPrint::lines()
{
    // Static geometry: the same for every report, whatever its values.
    QList<QLine> result;
    // The subject's details: two rows under five headings.
    for (int y : {1764, 2331, 2898})
        result << QLine(693, y, 693 + 5984, y);
    for (int x : {693, 1827, 3276, 3969, 5481, 6678})
        result << QLine(x, 1764, x, 1764 + 1134);
    // The scores: three rows of two title-and-score pairs.
    for (int y : {2961, 3591, 4158, 4725})
        result << QLine(1071, y, 1071 + 5606, y);
    for (int x : {1071, 1638, 3906, 4473, 6678})
        result << QLine(x, 2961, x, 2961 + 1763);
    return result;
}

void DataRPrint::paintSection(QPainter &painter) const
{
    // Saved and restored so that the caller's pen, font and layout direction are left as they
    // were.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The page picture lies behind everything else.
    if (!m_picture.isNull())
        painter.drawImage(QRectF(pictureTwips()), m_picture);

    // Flat caps stop each rule at its end points instead of extending it by half the pen width.
    painter.setPen(QPen(Qt::black, LineWidth, Qt::SolidLine, Qt::FlatCap));
    for (const QLine &line : lines())
        painter.drawLine(line);

    for (const Label &label : m_labels) {
        // Empty values draw nothing, not even a frame.
        if (label.text.isEmpty())
            continue;
        painter.setFont(labelFont(label));
        if (label.framed) {
            // The frame is twice the ruling width, drawn before the text, and the pen is then set
            // back to the label's colour.
            painter.setPen(QPen(label.colour, 2 * LineWidth));
            painter.drawRect(QRectF(label.twips));
        }
        painter.setPen(label.colour);
        // Set per label, because a caption starting with a colon is written left to right.
        painter.setLayoutDirection(leftToRight(label.text) ? Qt::LeftToRight : Qt::RightToLeft);
        int flags = int(label.alignment);
        if (label.wordWrap)
            flags |= Qt::TextWordWrap;
        painter.drawText(QRectF(label.twips), flags, label.text);
    }
    painter.restore();
}

void DataRPrint::paintPage(QPainter &painter, const QRectF &page) const
{
    painter.save();
    Printing::fitToPage(painter, page, QSizeF(Width, Section1Height), TwipsPerInch);
    // Clipping keeps wrapped or oversized text from spilling outside the section.
    painter.setClipRect(QRectF(0, 0, Width, Section1Height));
    paintSection(painter);
    painter.restore();
}

ReportPreview::ReportPreview(const ReportValues &values, int dataRows, const QString &proposedPdfName)
    : QWidget(nullptr, Qt::Window)
    , m_report(values, dataRows)
    , m_pdfName(proposedPdfName)
    , m_previewPrinter(Printing::pdfPrinter(QString()).release())
{
    setObjectName(QStringLiteral("DataRPrint"));
    // Closing destroys the window, and its destructor frees the preview printer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title());
    resize(tw::size(10920, 12600));
    tw::placeWindow(this, 2340, 265);

    // The page as it will come out of the printer (A4 portrait).
    m_view = new QPrintPreviewWidget(m_previewPrinter, this);
    m_view->setObjectName(QStringLiteral("ReportPage"));
    m_view->setZoomMode(QPrintPreviewWidget::FitInView);
    connect(m_view, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) {
        QPainter painter(printer);
        // The page in device pixels, so fitToPage scales twips to the preview printer's
        // resolution.
        const QRectF page(QPointF(0, 0), printer->pageRect(QPrinter::DevicePixel).size());
        for (int i = 0; i < m_report.pageCount(); ++i) {
            // A new page only between pages, so that no blank page comes first.
            if (i > 0)
                printer->newPage();
            m_report.paintPage(painter, page);
        }
    });

    const QFont buttonFont = Fonts::font(QStringLiteral("Tahoma"), 9);
    auto button = [this, &buttonFont](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(buttonFont);
        b->setAutoDefault(false);
        b->setMinimumSize(tw::size(1500, 420));
        return b;
    };
    cmdPrint = button("cmdPrint", QStringLiteral("چاپ"));
    cmdPdf = button("cmdPdf", QStringLiteral("ذخيره به صورت PDF"));
    cmdClose = button("cmdClose", QStringLiteral("بستن"));
    connect(cmdPrint, &QPushButton::clicked, this, &ReportPreview::print);
    connect(cmdPdf, &QPushButton::clicked, this, &ReportPreview::saveAsPdf);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape closes the window through the same button.
    connect(esc, &QShortcut::activated, cmdClose, &QPushButton::click);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdPrint);
    buttons->addWidget(cmdPdf);
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(buttons);
    layout->addWidget(m_view, 1);
}

ReportPreview::~ReportPreview()
{
    delete m_view; // it paints with the printer, so it goes first
    m_view = nullptr;
    // Deleted only after the view, as its comment above requires.
    delete m_previewPrinter;
}

QString ReportPreview::title()
{
    return QStringLiteral("گزارش نتيجه آزمودني");
}

void ReportPreview::print()
{
    // The default printer receives the same painting as the preview, one call per page.
    Printing::printOnDefault(
        this, m_report.pageCount(), [this](QPainter &p, const QRectF &page) { m_report.paintPage(p, page); },
        title());
}

void ReportPreview::saveAsPdf()
{
    const QString path = Printing::askPdfPath(this, m_pdfName);
    // An empty path means the operator cancelled the dialog, so nothing is written.
    if (path.isEmpty())
        return;
    Printing::writePdf(
        this, path, m_report.pageCount(), [this](QPainter &p, const QRectF &page) { m_report.paintPage(p, page); },
        title());
}
