#include "Frm3.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPicture>
#include <QPushButton>
#include <QShortcut>

#include "BoundField.h"
#include "DataRPrint.h"
#include "Fonts.h"
#include "Graphics.h"
#include "Printing.h"
#include "ResultsText.h"
#include "Twips.h"
#include "common/NumberText.h"
#include "scoring/Scoring.h"
#include "store/RecordView.h"

namespace {

constexpr int RightBorder = 10365;
constexpr int ScreenDotsPerInch = 1440 / tw::TwipsPerPixel;

// The bar rows: top and height of each bar, its colour, and the place of its
// score label; rows 0-3 are the scales, row 4 the total.
struct BarRow
{
    int scoreTop;
    int scoreHeight;
    int barTop;
    int barHeight;
    QColor colour;
    int titleTop;
};
const std::array<BarRow, 5> &barRows()
{
    static const std::array<BarRow, 5> rows = {{
        {2700, 375, 2715, 285, QColor(204, 19, 116), 2745},
        {3150, 375, 3165, 285, QColor(0, 128, 128), 3225},
        {3600, 375, 3645, 285, QColor(204, 19, 116), 3675},
        {4050, 375, 4110, 285, QColor(0, 128, 128), 4095},
        {5220, 330, 5160, 465, QColor(143, 74, 181), 5220},
    }};
    return rows;
}

// The severity bands: colours, and their spans on the scale rows and on the
// total row. Where two overlap the lower band lies in front.
struct Band
{
    QColor colour;
    int scaleLeft, scaleRight;
    int totalLeft, totalRight;
};
const std::array<Band, 4> &bands()
{
    static const std::array<Band, 4> list = {{
        {QColor(255, 255, 192), 4050, 5895, 4050, 5715},
        {QColor(192, 255, 255), 5535, 7380, 5535, 7065},
        {QColor(192, 255, 192), 7020, 8865, 7020, 8550},
        {QColor(192, 192, 255), 8550, 10395, 8550, 10395},
    }};
    return list;
}

const QColor TitlePink(234, 53, 139);
const QColor TitleGreen(0, 244, 177);
const QColor ButtonGreen(53, 234, 148);
const QColor Navy(0, 0, 128);

QString chartTitle(int row)
{
    return scaleTitles().at(row).chartTitle;
}

} // namespace

Frm3::Frm3()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Frm3"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    tw::fixWindowSize(this, 10920, 6690);
    setAutoFillBackground(true);
    setBackground(Qt::white);
    // The chart keeps its own white design: no theme is applied.
    buildPage();
    buildButtons();

    m_settingsView = m_store.open(QStringLiteral("Theme"));
    BoundField::bind(Label1_5, m_settingsView, QStringLiteral("Name"));
    tw::placeWindow(this, 2340, 265);
}

Frm3::~Frm3() = default;

QLabel *Frm3::label(const char *name, const QString &text, int left, int top, int width, int height,
                    const QFont &font, Qt::Alignment alignment)
{
    auto *l = new QLabel(text, this);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    l->setFont(font);
    l->setAlignment(alignment);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(palette);
    tw::place(l, left, top, width, height);
    return l;
}

void Frm3::buildPage()
{
    const Qt::Alignment centre = Qt::AlignCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter;
    auto opaque = [](QWidget *w, const QColor &colour) {
        w->setAutoFillBackground(true);
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, colour);
        w->setPalette(palette);
    };
    auto textColour = [](QLabel *l, const QColor &colour) {
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, colour);
        l->setPalette(palette);
    };

    // Bottom of the pile: the severity bands (band 4 first, so that each
    // lower band lies in front of the next), the green ground of the row
    // titles, the strip above the total row and the title bar.
    for (int i = 3; i >= 0; --i) {
        const Band &b = bands().at(i);
        const QByteArray scaleName = "Label6_" + QByteArray::number(i);
        const QByteArray totalName = "Label6_" + QByteArray::number(i + 4);
        auto *scale = label(scaleName.constData(), QString(), b.scaleLeft, 2250, b.scaleRight - b.scaleLeft,
                            4455 - 2250, font(), centre);
        auto *total = label(totalName.constData(), QString(), b.totalLeft, 4905, b.totalRight - b.totalLeft,
                            5805 - 4905, font(), centre);
        opaque(scale, b.colour);
        opaque(total, b.colour);
    }
    auto *scalesGround = new ShapeControl(this, "TitleGround1", 540, 2250, 2700, 2250);
    scalesGround->setFill(TitleGreen);
    auto *totalGround = new ShapeControl(this, "TitleGround2", 540, 4950, 2700, 810);
    totalGround->setFill(TitleGreen);
    auto *strip = label("Label5", QString(), 495, 4455, 9900, 495, font(), centre);
    opaque(strip, TitlePink);
    auto *titleBar = label("Label2", ResultsText::ChartTitleBar(), 510, 900, 9855, 495,
                           Fonts::font(QStringLiteral("Arial"), 12), centre);
    opaque(titleBar, TitlePink);
    textColour(titleBar, Qt::white); // the caption-text colour

    // The page's outer frame and its grid.
    auto *frame = new ShapeControl(this, "Shape10", 525, 885, 9870, 4920);
    frame->setBorder(Qt::black, 2);
    for (int y : {900, 1380, 2205, 2235, 2640, 3075, 3540, 3990, 4440, 5760})
        new LineControl(this, 525, y, RightBorder, y);
    for (int x : {510, 3210, ZeroLine, RightBorder})
        new LineControl(this, x, 2250, x, 5760);
    // The inner band edges, dotted.
    for (int x : {5865, 7365, 8865})
        new LineControl(this, x, 2250, x, 4860, LineControl::Dotted);
    for (int x : {5715, 7065, 8565})
        new LineControl(this, x, 4950, x, 5800, LineControl::Dotted);

    // The bars, from the zero line.
    for (int row = 0; row < 5; ++row) {
        const BarRow &r = barRows().at(row);
        const QByteArray name = "shpr_" + QByteArray::number(row);
        shpr[row] = new ShapeControl(this, name.constData(), BarLeft, r.barTop, 0, r.barHeight);
        shpr[row]->setFill(r.colour);
    }

    // The table's header, the row titles and the scores.
    label("Label4_0", ResultsText::ChartScales(), 540, 2295, 3120, 300, Fonts::font(QStringLiteral("Arial"), 12),
          centre);
    label("Label4_1", ResultsText::ChartScore(), 3240, 2310, 615, 255,
          Fonts::font(QStringLiteral("Arabic Transparent"), 12), centre);
    const QFont titleFont = Fonts::font(QStringLiteral("Tahoma"), 8.25);
    for (int row = 0; row < 5; ++row) {
        const BarRow &r = barRows().at(row);
        const QByteArray titleName = "Label7_" + QByteArray::number(row);
        QLabel *title = label(titleName.constData(), chartTitle(row), 570, r.titleTop, 2400, 255, titleFont, right);
        title->setLayoutDirection(Qt::RightToLeft);
        const QByteArray scoreName = "Label3_" + QByteArray::number(row);
        Label3[row] = label(scoreName.constData(), QStringLiteral("0"), 3285, r.scoreTop, 645, r.scoreHeight,
                            Fonts::font(QStringLiteral("Arial"), 12), centre);
    }

    // The band edge marks: white numbers on navy, centred on their lines.
    const QFont markFont = Fonts::font(QStringLiteral("MS Sans Serif"), 8.25);
    struct Mark { const char *text; int x; int y; };
    const Mark marks[] = {{"0", 3960, 2340},  {"6", 5730, 2340},  {"11", 7260, 2340}, {"16", 8760, 2340},
                          {"21", 10260, 2340}, {"0", 3915, 4590},  {"22", 5595, 4590}, {"40", 6945, 4590},
                          {"60", 8445, 4590},  {"84", 10260, 4590}};
    for (int i = 0; i < 10; ++i) {
        const QByteArray name = "lblrate_" + QByteArray::number(i);
        QLabel *mark = label(name.constData(), QString::fromLatin1(marks[i].text), marks[i].x, marks[i].y, 255, 255,
                             markFont, centre);
        opaque(mark, Navy);
        textColour(mark, Qt::white);
    }
    // The band titles, once above the scale rows.
    const QFont bandFont = Fonts::font(QStringLiteral("Tahoma"), 8.25);
    label("Label8_0", ResultsText::Band1(), 4125, 2340, 1695, 255, bandFont, centre);
    label("Label8_1", ResultsText::Band2(), 5895, 2340, 1425, 255, bandFont, centre);
    label("Label8_2", ResultsText::Band3(), 7380, 2340, 1425, 255, bandFont, centre);
    label("Label8_3", ResultsText::Band4(), 8865, 2340, 1425, 255, bandFont, centre);

    // The subject: each caption to the right of its value.
    const QFont subjectFont = Fonts::font(QStringLiteral("Tahoma"), 8.25, false);
    struct Caption { const char *name; QString text; int x; int y; };
    const Caption captions[] = {
        {"Label10_0", ResultsText::ChartCode(), 9990, 1545},     {"Label10_1", ResultsText::ChartName(), 7875, 1545},
        {"Label10_2", ResultsText::ChartAge(), 5445, 1545},      {"Label10_3", ResultsText::ChartMarital(), 4635, 1545},
        {"Label10_4", ResultsText::ChartGender(), 3645, 1545},   {"Label10_5", ResultsText::ChartEducation(), 2385, 1545},
        {"Label10_6", ResultsText::ChartGroup(), 7380, 1755},    {"Label10_7", ResultsText::ChartDate(), 9855, 1785},
    };
    for (const Caption &c : captions) {
        const int width = tw::twips(QFontMetrics(subjectFont).horizontalAdvance(c.text) + 2);
        QLabel *caption = label(c.name, c.text, c.x, c.y, width, 255, subjectFont, left);
        caption->setLayoutDirection(Qt::RightToLeft);
    }
    struct Value { int index; int x; int y; int width; };
    const Value values[] = {{0, 9225, 1545, 825}, {1, 5805, 1545, 2010}, {2, 5025, 1545, 390},
                            {3, 4095, 1545, 480}, {4, 3150, 1545, 480},  {5, 855, 1545, 1470},
                            {6, 6885, 1755, 480}, {9, 8955, 1815, 930}};
    for (const Value &v : values) {
        const QByteArray name = "lblSID_" + QByteArray::number(v.index);
        // The code and the date run on under their captions: they stand in
        // the middle of their place, the others against their caption.
        const bool underCaption = v.index == 0 || v.index == 9;
        lblSID[v.index] =
            label(name.constData(), QString(), v.x, v.y, v.width, 255, subjectFont, underCaption ? centre : right);
        lblSID[v.index]->setLayoutDirection(Qt::RightToLeft);
    }

    // The flag's mark: on the second line of the subject block, left of the
    // group, where the page is empty; red, and only while raised.
    lblFlag = label("lblFlag", QString(), 555, 1815, 6060, 270, Fonts::font(QStringLiteral("Tahoma"), 8.25), right);
    lblFlag->setLayoutDirection(Qt::RightToLeft);
    textColour(lblFlag, QColor(192, 0, 0));
    lblFlag->hide();

    // In front of the title bar: the credit line and, above the page, the
    // clinic's name.
    QLabel *credit = label("Label9", DataRPrint::creditText(), 555, 1005, 2835, 255,
                           Fonts::font(QStringLiteral("Tahoma"), 6.75, false), left);
    textColour(credit, Qt::white); // the highlight-text colour
    Label1_5 = label("Label1_5", QString(), 540, 480, 9765, 390, Fonts::font(QStringLiteral("Arial"), 14.25), centre);
    Label1_5->setLayoutDirection(Qt::RightToLeft);
    textColour(Label1_5, QColor(0, 0, 255));
}

void Frm3::buildButtons()
{
    frmr = new QFrame(this);
    frmr->setObjectName(QStringLiteral("frmr"));
    frmr->setFrameShape(QFrame::NoFrame);
    frmr->setAutoFillBackground(true);
    QPalette palette = frmr->palette();
    palette.setColor(QPalette::Window, TitlePink);
    frmr->setPalette(palette);
    tw::place(frmr, 495, 5895, 9900, 720);

    const QFont font = Fonts::font(QStringLiteral("Tahoma"), 9);
    auto button = [this, &font](const char *name, const QString &text, int left) {
        auto *b = new QPushButton(text, frmr);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(font);
        b->setAutoDefault(false);
        QPalette p = b->palette();
        p.setColor(QPalette::Button, ButtonGreen);
        p.setColor(QPalette::ButtonText, Qt::black);
        b->setPalette(p);
        tw::place(b, left, 165, 1335, 390);
        return b;
    };
    cmdexit = button("cmdexit", ResultsText::ChartExit(), 3105);
    cmdprint = button("cmdprint", ResultsText::ChartPrint(), 5985);
    // Beside the two designed buttons: the page as a PDF file.
    cmdpdf = button("cmdpdf", QStringLiteral("ذخيره PDF"), 4545);
    // The drawing button is never shown; the bars are drawn on activation.
    cmdr = button("cmdr", ResultsText::ChartDraw(), 7785);
    cmdr->hide();

    connect(cmdexit, &QPushButton::clicked, this, &QWidget::close);
    connect(cmdprint, &QPushButton::clicked, this, &Frm3::print);
    connect(cmdpdf, &QPushButton::clicked, this, &Frm3::saveAsPdf);
    connect(cmdr, &QPushButton::clicked, this, &Frm3::drawBars);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, cmdexit, &QPushButton::click);
}

void Frm3::open(const ChartValues &values)
{
    setValues(values);
    show();
    raise();
    activateWindow();
}

void Frm3::setValues(const ChartValues &values)
{
    const QString texts[] = {values.body, values.social, values.anxiety, values.depression, values.kol};
    for (int row = 0; row < 5; ++row)
        Label3[row]->setText(texts[row]);
    lblSID[0]->setText(values.code);
    lblSID[1]->setText(values.name);
    lblSID[2]->setText(values.age);
    lblSID[3]->setText(values.maritalStatus);
    lblSID[4]->setText(values.gender);
    lblSID[5]->setText(values.education);
    lblSID[6]->setText(values.group);
    lblSID[9]->setText(values.date);
    lblFlag->setText(values.flag);
    lblFlag->setVisible(!values.flag.isEmpty());
    m_code = values.code;
    // The bars come from the values just set, before the window is seen.
    drawBars();
}

int Frm3::barWidth(int row, const QString &scoreText)
{
    const double value = leadingNumber(scoreText);
    if (std::isnan(value))
        return 0;
    // 300 twips a point on the scales (0 to 21), 75 on the total (0 to 84);
    // a bar never runs back from the zero line nor past the border.
    const double perPoint = row == 4 ? 75.0 : 300.0;
    if (value <= 0)
        return 0;
    if (value * perPoint >= FullBar)
        return FullBar;
    return int(std::lround(value * perPoint));
}

void Frm3::drawBars()
{
    for (int row = 0; row < 5; ++row) {
        const BarRow &r = barRows().at(row);
        shpr[row]->setTwips(BarLeft, r.barTop, barWidth(row, Label3[row]->text()), r.barHeight);
    }
}

QRect Frm3::barTwips(int row) const
{
    return shpr.at(row)->twips();
}

void Frm3::changeEvent(QEvent *event)
{
    // The bars follow the score labels whenever the window becomes active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        drawBars();
    QWidget::changeEvent(event);
}

void Frm3::closeEvent(QCloseEvent *event)
{
    event->accept();
    emit unloaded();
}

void Frm3::setBackground(const QColor &colour)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour);
    setPalette(palette);
}

void Frm3::paintPage(QPainter &painter, const QRectF &page)
{
    // The client area as it stands, at its size on the screen (96 pixels an
    // inch) or smaller where the page is too small. Rendered straight onto a
    // printer a window becomes one picture; recorded first, its text stays
    // text and its shapes stay shapes. The printer works at 96 dots an inch
    // like the recording, so that the fonts keep their size.
    QPicture picture;
    {
        QPainter recorder(&picture);
        render(&recorder, QPoint(), QRegion(rect()), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    Printing::fitToPage(painter, page, QSizeF(size()), ScreenDotsPerInch);
    painter.drawPicture(0, 0, picture);
}

template <typename Fn> bool Frm3::withoutButtons(Fn fn)
{
    const QColor before = palette().color(QPalette::Window);
    cmdexit->hide();
    cmdprint->hide();
    cmdpdf->hide();
    cmdr->hide();
    setBackground(Qt::white);
    const bool done = fn();
    // The window always comes back with its buttons, also after a failure.
    cmdexit->show();
    cmdprint->show();
    cmdpdf->show();
    setBackground(before);
    return done;
}

void Frm3::print()
{
    const bool printed = withoutButtons([this] {
        return Printing::printOnDefault(
            this, 1, [this](QPainter &p, const QRectF &page) { paintPage(p, page); }, ResultsText::ChartPrint(),
            ScreenDotsPerInch);
    });
    if (printed)
        setBackground(printedBackground());
}

void Frm3::saveAsPdf()
{
    const QString path =
        Printing::askPdfPath(this, QStringLiteral("نمودار-") + Printing::safeFileName(m_code) + QStringLiteral(".pdf"));
    if (path.isEmpty())
        return;
    withoutButtons([this, &path] {
        return Printing::writePdf(
            this, path, 1, [this](QPainter &p, const QRectF &page) { paintPage(p, page); }, ResultsText::ChartPrint(),
            ScreenDotsPerInch);
    });
}
