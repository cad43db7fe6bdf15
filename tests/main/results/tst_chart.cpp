// The profile chart: its page, the bars drawn from the scoring window's
// values, the way back, printing (and a print that fails) and the PDF file.
#include <optional>

#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "Graphics.h"
#include "ResultsFixture.h"
#include "Twips.h"

namespace {

// Read once, when the program starts, so the data rows and the messages they are compared with
// share one text.
const QString NoPrinter = Printing::noPrinterText();

// The chart opened from a scored subject.
struct ChartFixture : ResultsFixture
{
    // Writes the subject's rows, opens the scoring window, selects the subject by its code and
    // presses the chart button. It returns nullptr if the rows cannot be written or the scoring
    // window does not open, so callers wrap it in QVERIFY. A default Subject has code "1" and
    // every answer 0.
    Frm3 *openChart(const Subject &s = {})
    {
        if (!addSubject(s) || !openScoring())
            return nullptr;
        select(s.code);
        // The chart is taken from the scoring window that opened it, not found among the top-level
        // windows.
        QTest::mouseClick(at<QPushButton>("Cmdprof2"), Qt::LeftButton);
        chart = scoring->chart();
        return chart;
    }
    template <typename T = QWidget> T *part(const char *name) const
    {
        // Dereferences chart without a check, so it is only usable after openChart returned a
        // window.
        return chart->findChild<T *>(QString::fromLatin1(name));
    }
    // A QPointer clears itself when the chart is destroyed, which
    // closingShowsTheScoringWindowAgain waits for.
    QPointer<Frm3> chart;
};

// The colour the window shows at a place given in twips.
QColor colourAt(QWidget *window, int x, int y)
{
    // grab() renders the window again on each call, so the colour reflects its present state,
    // including bars redrawn by drawBars().
    return window->grab().toImage().pixelColor(tw::px(x), tw::px(y));
}

} // namespace

class TestChart : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before the first test slot.
    void initTestCase() { prepareShellTests(); }

    void barEnds_data();
    void barEnds();
    void pageIsLaidOutAsDesigned_data();
    void pageIsLaidOutAsDesigned();
    void bandsMeetAtTheirEdges();
    void valuesComeFromTheScoringWindowAsTheyStand();
    void secondOpeningRefillsTheSameWindow();
    void closingShowsTheScoringWindowAgain();
    void clinicNameFollowsTheSettingsRow();
    void printingGoesOnOnePageWithoutButtons();
    void failedPrintIsReportedAndButtonsComeBack_data();
    void failedPrintIsReportedAndButtonsComeBack();
    void savesAsPdfWithRealText();
    void openChartFollowsANewCode();
    void flagMarkOnThePage_data();
    void flagMarkOnThePage();
};

void TestChart::barEnds_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("score");
    QTest::addColumn<int>("end"); // right edge in twips; 4080 means no bar

    // The four scale rows share the same band edges at 300 twips a point from 4080. For example 6
    // gives 4080 + 1800 = 5880, and 21 gives 4080 + 6300 = 10380.
    for (int row = 0; row < 4; ++row) {
        const QByteArray r = "scale row " + QByteArray::number(row) + ", ";
        QTest::newRow(r + "0") << row << "0" << 4080;
        QTest::newRow(r + "6") << row << "6" << 5880;
        QTest::newRow(r + "11") << row << "11" << 7380;
        QTest::newRow(r + "16") << row << "16" << 8880;
        QTest::newRow(r + "21") << row << "21" << 10380;
    }
    // Text that does not begin with a number draws no bar. A leading number is still read: "7
    // points" gives 7 × 300 = 2100 twips.
    QTest::newRow("empty") << 0 << "" << 4080;
    QTest::newRow("not a number") << 1 << "abc" << 4080;
    QTest::newRow("number first") << 2 << "7 points" << 4080 + 2100;
    // Row 4 is the total, at 75 twips a point: 22 gives 4080 + 1650 = 5730, and 84 gives 4080 +
    // 6300 = 10380. Below zero there is no bar. Past 84 the bar stops at 10380, even for a value
    // far beyond any int.
    QTest::newRow("total -5") << 4 << "-5" << 4080;
    QTest::newRow("total 0") << 4 << "0" << 4080;
    QTest::newRow("total 22") << 4 << "22" << 5730;
    QTest::newRow("total 40") << 4 << "40" << 7080;
    QTest::newRow("total 60") << 4 << "60" << 8580;
    QTest::newRow("total 84") << 4 << "84" << 10380;
    QTest::newRow("total 90") << 4 << "90" << 10380;
    QTest::newRow("total huge") << 4 << "99999999999999999999999" << 10380;
}

void TestChart::barEnds()
{
    QFETCH(int, row);
    QFETCH(QString, score);
    QFETCH(int, end);

    // Typed into the scoring window, as the operator types a total.
    ChartFixture f;
    // Every answer of the default subject is 0, so each row other than the one typed into stays at
    // 0.
    QVERIFY(addSubject({}));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));
    // Box Text3_<row> holds that row's score. The chart reads the box as it stands when the button
    // is pressed, so setText without saving is enough.
    auto *box = f.at<QLineEdit>(QByteArray("Text3_" + QByteArray::number(row)).constData());
    box->setText(score);
    QTest::mouseClick(f.at<QPushButton>("Cmdprof2"), Qt::LeftButton);
    Frm3 *chart = f.scoring->chart();
    QVERIFY(chart && chart->isVisible());

    // barTwips reports the bar's rectangle in twips. Its left edge is 4080 whatever the score.
    const QRect bar = chart->barTwips(row);
    QCOMPARE(bar.x(), 4080);
    QCOMPARE(bar.x() + bar.width(), end);
    // The total row lies lower and is taller than the four scale rows.
    const int tops[] = {2715, 3165, 3645, 4110, 5160};
    const int heights[] = {285, 285, 285, 285, 465};
    QCOMPARE(bar.y(), tops[row]);
    QCOMPARE(bar.height(), heights[row]);
    auto *shape = chart->findChild<ShapeControl *>(QStringLiteral("shpr_%1").arg(row));
    // A zero-width bar hides its shape instead of leaving an empty one on the page.
    QCOMPARE(shape->isVisibleTo(chart), end > 4080);
    if (end > 4080)
        QCOMPARE(shape->geometry(), tw::rect(4080, tops[row], end - 4080, heights[row]));
    // The other rows (all 0 for this subject) have no bar.
    for (int other = 0; other < 5; ++other)
        if (other != row)
            QCOMPARE(chart->barTwips(other).width(), 0);
}

// Each row names a child of the chart with its rectangle in twips, its text, its font family and
// its size in points. A zero width checks only the position, an empty text skips the text check,
// and an empty family skips the font check.
void TestChart::pageIsLaidOutAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("points");

    auto row = [](const char *name, QRect r, const QString &text, const char *family, double points) {
        QTest::newRow(name) << QString::fromLatin1(name) << r << text << QString::fromLatin1(family) << points;
    };
    row("Label1_5", QRect(540, 480, 9765, 390), QString(), "Arial", 14.25);
    row("Label2", QRect(510, 900, 9855, 495), QStringLiteral("Noravel"), "Arial", 12);
    row("Label9", QRect(555, 1005, 2835, 255), QString(), "Tahoma", 6.75);
    row("Label5", QRect(495, 4455, 9900, 495), QString(), "", 0);
    row("Shape10", QRect(525, 885, 9870, 4920), QString(), "", 0);
    row("Label4_0", QRect(540, 2295, 3120, 300), QStringLiteral("مقياسها"), "Arial", 12);
    row("Label4_1", QRect(3240, 2310, 615, 255), QStringLiteral("نمره"), "Arabic Transparent", 12);
    row("Label3_0", QRect(3285, 2700, 645, 375), QStringLiteral("0"), "Arial", 12);
    row("Label3_1", QRect(3285, 3150, 645, 375), QStringLiteral("0"), "Arial", 12);
    row("Label3_2", QRect(3285, 3600, 645, 375), QStringLiteral("0"), "Arial", 12);
    row("Label3_3", QRect(3285, 4050, 645, 375), QStringLiteral("0"), "Arial", 12);
    row("Label3_4", QRect(3285, 5220, 645, 330), QStringLiteral("0"), "Arial", 12);
    row("Label7_0", QRect(570, 2745, 2400, 255), QStringLiteral("مقياس کارکرد جسماني"), "Tahoma", 8.25);
    row("Label7_1", QRect(570, 3225, 2400, 255), QStringLiteral("مقياس اضطراب و بي خوابي"), "Tahoma", 8.25);
    row("Label7_2", QRect(570, 3675, 2400, 255), QStringLiteral("مقياس کارکرد اجتماعي"), "Tahoma", 8.25);
    row("Label7_3", QRect(570, 4095, 2400, 255), QStringLiteral("مقياس افسردگي"), "Tahoma", 8.25);
    row("Label7_4", QRect(570, 5220, 2400, 255), QStringLiteral("نمره کل"), "Tahoma", 8.25);
    row("Label8_0", QRect(4125, 2340, 1695, 255), QStringLiteral("کمترين حد"), "Tahoma", 8.25);
    row("Label8_1", QRect(5895, 2340, 1425, 255), QStringLiteral("خفيف"), "Tahoma", 8.25);
    row("Label8_2", QRect(7380, 2340, 1425, 255), QStringLiteral("متوسط"), "Tahoma", 8.25);
    row("Label8_3", QRect(8865, 2340, 1425, 255), QStringLiteral("شديد"), "Tahoma", 8.25);
    // Tick labels above the scale rows (y 2340) and the total row (y 4590). Their values, 0, 6,
    // 11, 16, 21 and 0, 22, 40, 60, 84, are the band edges that barEnds_data checks bar ends
    // against.
    const struct { const char *text; int x, y; } marks[] = {{"0", 3960, 2340},  {"6", 5730, 2340},
        {"11", 7260, 2340}, {"16", 8760, 2340}, {"21", 10260, 2340}, {"0", 3915, 4590}, {"22", 5595, 4590},
        {"40", 6945, 4590}, {"60", 8445, 4590}, {"84", 10260, 4590}};
    // The ten marks are named lblrate_0 to lblrate_9 and are all 255 by 255 twips, in MS Sans
    // Serif 8.25.
    for (int i = 0; i < 10; ++i) {
        const QByteArray name = "lblrate_" + QByteArray::number(i);
        QTest::newRow(name.constData()) << QString::fromLatin1(name) << QRect(marks[i].x, marks[i].y, 255, 255)
                                        << QString::fromLatin1(marks[i].text) << "MS Sans Serif" << 8.25;
    }
    row("lblSID_0", QRect(9225, 1545, 825, 255), QString(), "Tahoma", 8.25);
    row("lblSID_1", QRect(5805, 1545, 2010, 255), QString(), "Tahoma", 8.25);
    row("lblSID_2", QRect(5025, 1545, 390, 255), QString(), "Tahoma", 8.25);
    row("lblSID_3", QRect(4095, 1545, 480, 255), QString(), "Tahoma", 8.25);
    row("lblSID_4", QRect(3150, 1545, 480, 255), QString(), "Tahoma", 8.25);
    row("lblSID_5", QRect(855, 1545, 1470, 255), QString(), "Tahoma", 8.25);
    row("lblSID_6", QRect(6885, 1755, 480, 255), QString(), "Tahoma", 8.25);
    row("lblSID_9", QRect(8955, 1815, 930, 255), QString(), "Tahoma", 8.25);
    // The caption labels carry a width of 0, so only where they start is compared.
    row("Label10_0", QRect(9990, 1545, 0, 255), QStringLiteral("کد:"), "Tahoma", 8.25);
    row("Label10_1", QRect(7875, 1545, 0, 255), QStringLiteral("نام و نام خانوادگي:"), "Tahoma", 8.25);
    row("Label10_2", QRect(5445, 1545, 0, 255), QStringLiteral("سن:"), "Tahoma", 8.25);
    row("Label10_3", QRect(4635, 1545, 0, 255), QStringLiteral("تاهل:"), "Tahoma", 8.25);
    row("Label10_4", QRect(3645, 1545, 0, 255), QStringLiteral("جنس:"), "Tahoma", 8.25);
    row("Label10_5", QRect(2385, 1545, 0, 255), QStringLiteral("تحصيلات:"), "Tahoma", 8.25);
    row("Label10_6", QRect(7380, 1755, 0, 255), QStringLiteral("گروه:"), "Tahoma", 8.25);
    row("Label10_7", QRect(9855, 1785, 0, 255), QStringLiteral("تاريخ:"), "Tahoma", 8.25);
    row("frmr", QRect(495, 5895, 9900, 720), QString(), "", 0);
    row("cmdexit", QRect(3105, 165, 1335, 390), QStringLiteral("خروج"), "Tahoma", 9);
    row("cmdprint", QRect(5985, 165, 1335, 390), QStringLiteral("چاپ نمودار"), "Tahoma", 9);
}

void TestChart::pageIsLaidOutAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(double, points);

    ChartFixture f;
    QVERIFY(f.openChart());
    // Window size and place are given in twips. The page also has no title, a white background and
    // no style sheet.
    QCOMPARE(f.chart->size(), tw::size(10920, 6690));
    QCOMPARE(f.chart->pos(), tw::point(2340, 265));
    QVERIFY(f.chart->windowTitle().isEmpty());
    QCOMPARE(f.chart->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(f.chart->styleSheet().isEmpty()); // never skinned

    // findChild needs a QString, and part takes a Latin-1 C string, hence the round trip.
    QWidget *w = f.part(name.toLatin1().constData());
    QVERIFY2(w, qPrintable(name));
    if (twips.width() > 0)
        QCOMPARE(w->geometry(), tw::rect(twips.x(), twips.y(), twips.width(), twips.height()));
    else
        QCOMPARE(w->pos(), tw::point(twips.x(), twips.y()));
    if (!text.isEmpty()) {
        // Buttons are checked through QAbstractButton. Every other named part with text is
        // expected to be a QLabel.
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            QCOMPARE(b->text(), text);
        else
            QCOMPARE(qobject_cast<QLabel *>(w)->text(), text);
    }
    if (!family.isEmpty()) {
        QCOMPARE(w->font().family(), family);
        QCOMPARE(w->font().pointSizeF(), points);
    }
    // For each label with text, the text's width in the label's own font must fit in its width, so
    // no caption is cut off on screen.
    if (auto *l = qobject_cast<QLabel *>(w); l && !l->text().isEmpty())
        QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width(), "the text is clipped");
}

// Each probe sits 15 twips or more either side of an edge. For instance 5880 should be yellow and
// 5910 cyan, around the edge at 5895.
void TestChart::bandsMeetAtTheirEdges()
{
    // Where two bands overlap the lower one lies in front: the colours
    // change at x 5895, 7380 and 8865 on the scale rows, at 5715, 7065 and
    // 8550 on the total row. With every score 0 no bar covers them.
    ChartFixture f;
    QVERIFY(f.openChart());
    const QColor yellow(255, 255, 192), cyan(192, 255, 255), green(192, 255, 192), lavender(192, 192, 255);
    struct Probe { int x; int y; QColor colour; };
    const Probe probes[] = {
        {5880, 2950, yellow}, {5910, 2950, cyan},   {7365 + 0, 3400, cyan}, {7395, 3400, green},
        {8850, 3850, green},  {8880, 3850, lavender}, {10350, 4300, lavender},
        {5700, 5400, yellow}, {5730, 5400, cyan},   {7050, 5400, cyan},   {7080, 5400, green},
        {8535, 5400, green},  {8580, 5400, lavender}, {10350, 5400, lavender},
    };
    // On failure the message gives the place and the colour actually found. colourAt renders the
    // window again for that message.
    for (const Probe &p : probes)
        QVERIFY2(colourAt(f.chart, p.x, p.y) == p.colour,
                 qPrintable(QStringLiteral("at %1, %2: %3").arg(p.x).arg(p.y).arg(colourAt(f.chart, p.x, p.y).name())));
    // The bars lie in front of the bands, in their colours.
    f.chart->findChild<QLabel *>(QStringLiteral("Label3_1"))->setText(QStringLiteral("21"));
    f.chart->findChild<QLabel *>(QStringLiteral("Label3_4"))->setText(QStringLiteral("84"));
    f.chart->drawBars();
    // y 3300 lies inside row 1 (3165 to 3450), and y 5400 lies inside the total row (5160 to
    // 5625).
    QCOMPARE(colourAt(f.chart, 10350, 3300), QColor(0, 128, 128));
    QCOMPARE(colourAt(f.chart, 4100, 3300), QColor(0, 128, 128));
    QCOMPARE(colourAt(f.chart, 10350, 5400), QColor(143, 74, 181));
}

void TestChart::valuesComeFromTheScoringWindowAsTheyStand()
{
    ChartFixture f;
    Subject s;
    s.code = QStringLiteral("31");
    // Seven items per block: items 1–7 at 1 make 7, items 8–14 at 3 make 21, items 15–21 at 0 make
    // 0, and items 22–28 at 2 make 14. The total is 42.
    s.answers = QStringLiteral("1111111333333300000002222222"); // social 21, anxiety 0
    QVERIFY(addSubject(s));
    QVERIFY(f.openScoring());
    f.select(s.code);
    // An edit not yet saved reaches the chart.
    auto *name = f.at<QLineEdit>("Text3_17");
    name->selectAll();
    // typeInto is used because QTest::keyClicks cannot type these letters.
    typeInto(name, QStringLiteral("زهرا"));
    QTest::mouseClick(f.at<QPushButton>("Cmdprof2"), Qt::LeftButton);
    f.chart = f.scoring->chart();
    QVERIFY(f.chart && f.chart->isVisible());
    QVERIFY(f.scoring->isVisible()); // stays open behind it

    // The chart's rows take these scores from the scoring window's boxes, in the same order.
    const QStringList scores{"7", "21", "0", "14", "42"};
    for (int row = 0; row < 5; ++row)
        QCOMPARE(f.part<QLabel>(QByteArray("Label3_" + QByteArray::number(row)).constData())->text(), scores[row]);
    QCOMPARE(f.part<QLabel>("lblSID_0")->text(), s.code);
    QCOMPARE(f.part<QLabel>("lblSID_1")->text(), QStringLiteral("زهرا ") + s.lastName);
    QCOMPARE(f.part<QLabel>("lblSID_2")->text(), s.age);
    QCOMPARE(f.part<QLabel>("lblSID_3")->text(), s.maritalStatus);
    QCOMPARE(f.part<QLabel>("lblSID_4")->text(), s.gender);
    QCOMPARE(f.part<QLabel>("lblSID_5")->text(), s.education);
    QCOMPARE(f.part<QLabel>("lblSID_6")->text(), s.group);
    QCOMPARE(f.part<QLabel>("lblSID_9")->text(), s.date);

    // The full bar is in the second row, titled for anxiety and insomnia;
    // the third row is empty. The bars shown are those of the filled values.
    QCOMPARE(f.part<QLabel>("Label7_1")->text(), QStringLiteral("مقياس اضطراب و بي خوابي"));
    // QRect::right() is x + width − 1, so 1 is added to get the end edge, 10380 for a full bar of
    // 21.
    QCOMPARE(f.chart->barTwips(1).right() + 1, 10380);
    QCOMPARE(f.chart->barTwips(2).width(), 0);
    // Row 0 scores 7, so 7 × 300 = 2100. The total of 42 gives 42 × 75 = 3150.
    QCOMPARE(f.chart->barTwips(0).width(), 7 * 300);
    QCOMPARE(f.chart->barTwips(4).width(), 42 * 75);
}

void TestChart::secondOpeningRefillsTheSameWindow()
{
    ChartFixture f;
    Subject a;
    a.answers = QString(28, u'3');
    QVERIFY(f.openChart(a));
    // Held in a separate QPointer so the second opening can be compared against this same object.
    QPointer<Frm3> first = f.chart;
    // All 28 answers at 3 give a total of 84, so 84 × 75 = 6300.
    QCOMPARE(first->barTwips(4).width(), 6300);

    Subject b;
    b.code = QStringLiteral("2");
    b.answers = QString(28, u'1');
    QVERIFY(addSubject(b));
    // The scoring window stays open behind the chart, so a new code can be selected there.
    f.select(QStringLiteral("2"));
    QTest::mouseClick(f.at<QPushButton>("Cmdprof2"), Qt::LeftButton);
    QCOMPARE(f.scoring->chart(), first.data());
    QCOMPARE(f.part<QLabel>("lblSID_0")->text(), QStringLiteral("2"));
    // Subject b has every answer at 1: a total of 28 gives 2100, and row 0's seven items give 7,
    // so 7 × 300 = 2100.
    QCOMPARE(first->barTwips(4).width(), 28 * 75);
    QCOMPARE(first->barTwips(0).width(), 7 * 300);
    int charts = 0;
    // The bool adds 0 or 1, counting the visible charts.
    for (QWidget *w : QApplication::topLevelWidgets())
        charts += qobject_cast<Frm3 *>(w) && w->isVisible();
    QCOMPARE(charts, 1);
}

void TestChart::closingShowsTheScoringWindowAgain()
{
    ChartFixture f;
    QVERIFY(f.openChart());
    // Hiding the scoring window first shows that closing the chart brings it back, rather than it
    // simply having stayed visible.
    f.scoring->hide(); // wherever it went meanwhile, it comes back
    f.chart->activateWindow();
    // The Escape key reaches the chart only once it is the active window.
    QVERIFY(QTest::qWaitForWindowActive(f.chart));
    QTest::keyClick(f.chart, Qt::Key_Escape);
    QVERIFY(f.chart->isHidden());
    QVERIFY(f.scoring->isVisible());
    QVERIFY(!f.window->isVisible()); // the main window waits
    // Its state is unchanged: still scored, ready to print.
    QCOMPARE(f.box(4), QStringLiteral("0"));
    QCOMPARE(f.at<QLineEdit>("Text5")->text(), QStringLiteral("1"));
    QVERIFY(f.at<QPushButton>("Command6")->isEnabled());
    // The chart is destroyed some time after it hides, so QTRY_VERIFY runs the event loop until
    // the QPointer clears. The scoring window then no longer holds it either.
    QTRY_VERIFY(!f.chart);
    QVERIFY(!f.scoring->chart());

    // Opened again, it is a new window; its close button leads back the same way.
    QTest::mouseClick(f.at<QPushButton>("Cmdprof2"), Qt::LeftButton);
    // A fresh Frm3, since the previous one has been destroyed.
    f.chart = f.scoring->chart();
    QVERIFY(f.chart);
    QTest::mouseClick(f.part<QPushButton>("cmdexit"), Qt::LeftButton);
    QVERIFY(f.chart->isHidden());
    QVERIFY(f.scoring->isVisible());
}

void TestChart::clinicNameFollowsTheSettingsRow()
{
    ChartFixture f;
    {
        // A store of its own writes the settings row and is gone at the end of the block, before
        // the chart reads the row.
        AssessmentStore store;
        RecordView *settings = store.open(QStringLiteral("Theme"));
        settings->setField(QStringLiteral("Name"), QStringLiteral("کلينيک روان آرام"));
        QVERIFY(settings->update());
    }
    QVERIFY(f.openChart());
    auto *clinic = f.part<QLabel>("Label1_5");
    QCOMPARE(clinic->text(), QStringLiteral("کلينيک روان آرام"));
    QCOMPARE(clinic->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // The label only shows the row: a text set on it never reaches the file,
    // and re-reading the row shows the row again.
    clinic->setText(QStringLiteral("x"));
    // The chart's own view of the settings row; editing the label must not make it dirty.
    RecordView *view = f.chart->settingsView();
    QVERIFY(!view->isDirty());
    {
        AssessmentStore store;
        RecordView *settings = store.open(QStringLiteral("Theme"));
        settings->setField(QStringLiteral("Name"), QStringLiteral("مرکز مشاوره"));
        QVERIFY(settings->update());
    }
    // Re-reading the row puts the stored name back on the label, replacing the "x".
    view->refresh();
    QCOMPARE(clinic->text(), QStringLiteral("مرکز مشاوره"));
}

void TestChart::printingGoesOnOnePageWithoutButtons()
{
    ChartFixture f;
    Subject s;
    // Rows score 21, 0, 7 and 14, so the printed page shows a total of 42.
    s.answers = QStringLiteral("3333333000000011111112222222");
    QVERIFY(f.openChart(s));
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("printed.pdf"));
    // Every print request now gets a PDF printer writing to this path. asked counts the requests.
    ScriptedPrinter printer(ScriptedPrinter::Pdf, pdf);

    QTest::mouseClick(f.part<QPushButton>("cmdprint"), Qt::LeftButton);
    QCOMPARE(printer.asked, 1);
    // A successful print shows no message.
    QVERIFY(f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty());
    // pdfPages reads the count from pdfinfo and returns -1 when the tool gives none.
    QCOMPARE(pdfPages(pdf), 1);
    bool ok = false;
    const QString text = pdfText(pdf, &ok);
    QVERIFY2(ok, "pdftotext (poppler-utils) reads the printed page");
    // Both sides are folded to one spelling, since the PDF reader returns shaped letters and other
    // forms of the same glyphs.
    for (const QString &expected : {QStringLiteral("مقياس اضطراب و بي خوابي"), QStringLiteral("کمترين حد"),
                                    QStringLiteral("نام و نام خانوادگي"), QStringLiteral("مريم کاظمي"),
                                    QStringLiteral("Noravel"), QStringLiteral("42")})
        QVERIFY2(text.contains(persianFolded(expected)), qPrintable(expected + u'\n' + text));
    // The buttons were not printed ...
    QVERIFY(!text.contains(persianFolded(QStringLiteral("چاپ نمودار"))));
    QVERIFY(!text.contains(persianFolded(QStringLiteral("خروج"))));
    // ... and are back, on the printed window's background.
    QVERIFY(f.part("cmdexit")->isVisible());
    QVERIFY(f.part("cmdprint")->isVisible());
    QVERIFY(f.part("cmdr")->isHidden());
    QCOMPARE(f.chart->palette().color(QPalette::Window), QColor(251, 247, 213));
}

void TestChart::failedPrintIsReportedAndButtonsComeBack_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("message");
    // "none" makes the printer source return no printer. "refused" gives a PDF printer whose
    // folder does not exist.
    QTest::newRow("no printer") << "none" << NoPrinter;
    QTest::newRow("refused") << "refusing" << Printing::printRefusedText();
    // The machine's own printers, when it has none (as the test machines).
    if (QPrinterInfo::availablePrinters().isEmpty())
        QTest::newRow("this machine") << "system" << NoPrinter;
}

void TestChart::failedPrintIsReportedAndButtonsComeBack()
{
    QFETCH(QString, printer);
    QFETCH(QString, message);

    ChartFixture f;
    QVERIFY(f.openChart());
    // A ScriptedPrinter is built only for the two scripted kinds. Its destructor clears the
    // printer source when the test ends.
    std::optional<ScriptedPrinter> source;
    if (printer == QLatin1String("none"))
        source.emplace(ScriptedPrinter::None);
    else if (printer == QLatin1String("refusing"))
        source.emplace(ScriptedPrinter::Pdf, QStringLiteral("/nonexistent-folder/chart.pdf"));

    // While the message is up the page is white and without buttons; then
    // the window comes back as it was.
    bool buttonsHiddenDuringMessage = false;
    // Records each request and samples the buttons' visibility at the moment the message is shown.
    // The empty Reply stands in for the operator closing the box.
    Dialogs::setHandler([&](const Dialogs::Request &request) {
        f.dialogs.requests.append(request);
        buttonsHiddenDuringMessage = f.part("cmdprint")->isHidden() && f.part("cmdexit")->isHidden();
        return Dialogs::Reply{};
    });
    QTest::mouseClick(f.part<QPushButton>("cmdprint"), Qt::LeftButton);
    const QList<Dialogs::Request> messages = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().text, message);
    QCOMPARE(messages.first().title, QStringLiteral("خطا"));
    QCOMPARE(messages.first().icon, Dialogs::Icon::Warning);
    // The warning belongs to the chart window, not to the scoring window.
    QCOMPARE(messages.first().owner, f.chart.data());
    QVERIFY(buttonsHiddenDuringMessage);
    QVERIFY(f.part("cmdexit")->isVisible());
    QVERIFY(f.part("cmdprint")->isVisible());
    // After a failed print the background goes back to white, unlike the tinted background left by
    // a successful one.
    QCOMPARE(f.chart->palette().color(QPalette::Window), QColor(Qt::white));

    // The window still closes as usual.
    QTest::mouseClick(f.part<QPushButton>("cmdexit"), Qt::LeftButton);
    QVERIFY(f.chart->isHidden());
    QVERIFY(f.scoring->isVisible());
}

void TestChart::savesAsPdfWithRealText()
{
    ChartFixture f;
    Subject s;
    s.code = QStringLiteral("8");
    s.answers = QString(28, u'2');
    QVERIFY(f.openChart(s));
    QTemporaryDir out;
    // Given without an extension, the name has ".pdf" added by the save.
    const QString pdf = out.filePath(QStringLiteral("chart"));
    f.dialogs.type(pdf);
    QTest::mouseClick(f.part<QPushButton>("cmdpdf"), Qt::LeftButton);

    // The save dialog is offered a name ending in the subject's code, here 8.
    const QList<Dialogs::Request> asked = f.dialogs.ofKind(Dialogs::Kind::SaveFile);
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().value.endsWith(QStringLiteral("نمودار-8.pdf")), qPrintable(asked.first().value));
    QVERIFY(QFileInfo::exists(pdf + QStringLiteral(".pdf")));
    QCOMPARE(pdfPages(pdf + QStringLiteral(".pdf")), 1);
    const QString text = pdfText(pdf + QStringLiteral(".pdf"));
    QVERIFY2(text.contains(persianFolded(QStringLiteral("مقياس افسردگي"))), qPrintable(text));
    QVERIFY(text.contains(persianFolded(QStringLiteral("مريم کاظمي"))));
    QVERIFY(!text.contains(QStringLiteral("PDF")));
    QVERIFY(f.part("cmdpdf")->isVisible());
    QCOMPARE(f.chart->palette().color(QPalette::Window), QColor(Qt::white)); // not printed on paper

    // A folder that cannot be written is told to the operator.
    f.dialogs.clear();
    f.dialogs.type(QStringLiteral("/nonexistent-folder/chart.pdf"));
    QTest::mouseClick(f.part<QPushButton>("cmdpdf"), Qt::LeftButton);
    QCOMPARE(f.dialogs.messageTexts(), QStringList{Printing::pdfFailedText()});
    QVERIFY(f.part("cmdpdf")->isVisible());
}

// A code changed and saved in the scoring window while the chart is open:
// the chart shows the subject under the new code, and its PDF is named so.
void TestChart::openChartFollowsANewCode()
{
    ChartFixture f;
    Subject s;
    s.answers = QString(28, u'1');
    QVERIFY(f.openChart(s));
    QCOMPARE(f.part<QLabel>("lblSID_0")->text(), QStringLiteral("1"));

    // Text3_16 holds the code in the scoring window. The chart keeps the old code until the change
    // is saved.
    auto *code = f.at<QLineEdit>("Text3_16");
    code->selectAll();
    typeInto(code, QStringLiteral("70"));
    QCOMPARE(f.part<QLabel>("lblSID_0")->text(), QStringLiteral("1")); // not saved yet
    // At this point Command3 is the scoring window's button, since at() searches only that window;
    // pressing it saves the new code.
    QTest::mouseClick(f.at<QPushButton>("Command3"), Qt::LeftButton);
    QCOMPARE(f.part<QLabel>("lblSID_0")->text(), QStringLiteral("70"));
    QCOMPARE(f.part<QLabel>("lblSID_1")->text(), s.firstName + u' ' + s.lastName);
    // All 28 answers at 1 give a total of 28.
    QCOMPARE(f.part<QLabel>("Label3_4")->text(), QStringLiteral("28"));

    // The dialog is cancelled, yet its request is still recorded with the name it offered.
    f.dialogs.cancel();
    QTest::mouseClick(f.part<QPushButton>("cmdpdf"), Qt::LeftButton);
    const QList<Dialogs::Request> asked = f.dialogs.ofKind(Dialogs::Kind::SaveFile);
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().value.endsWith(QStringLiteral("نمودار-70.pdf")), qPrintable(asked.first().value));
}

void TestChart::flagMarkOnThePage_data()
{
    // The same cases serve the scoring window and the report, so all three show the same notice
    // for each setting.
    addFlagCases();
}

// The chart of a subject whose answers raise the flag carries the notice on
// its page, in the subject block where the page was empty, on screen and in
// its PDF file; the chart of any other subject carries none.
void TestChart::flagMarkOnThePage()
{
    QFETCH(QString, answers);
    QFETCH(QString, rule);
    QFETCH(QString, notice);
    ChartFixture f;
    // The rule is stored before the chart opens, since the chart reads it while it is being
    // filled.
    QVERIFY(storeFlagSetting(rule));
    Subject s;
    s.answers = answers;
    QVERIFY(f.openChart(s));
    auto *mark = f.part<QLabel>("lblFlag");
    QVERIFY(mark);
    // The flag label always exists. It is visible only when there is a notice, and its text is
    // empty otherwise.
    QCOMPARE(mark->isVisible(), !notice.isEmpty());
    QCOMPARE(mark->text(), notice);
    // From 555 to 6615 twips across, it ends left of lblSID_6 at 6885 and sits on the row below
    // the subject line at 1545.
    QCOMPARE(mark->geometry(), tw::rect(555, 1815, 6060, 270));
    // It covers no text of the page.
    for (QLabel *other : f.chart->findChildren<QLabel *>()) {
        if (other != mark && other->isVisible() && !other->text().isEmpty())
            QVERIFY2(!other->geometry().intersects(mark->geometry()), qPrintable(other->objectName()));
    }
    QCOMPARE(mark->palette().color(QPalette::WindowText), QColor(192, 0, 0));

    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("chart.pdf"));
    f.dialogs.type(pdf);
    QTest::mouseClick(f.part<QPushButton>("cmdpdf"), Qt::LeftButton);
    bool ok = false;
    // The PDF is written through the same save path as savesAsPdfWithRealText, so the notice is
    // checked in the file as well as on screen.
    const QString text = pdfText(pdf, &ok);
    QVERIFY2(ok, "pdftotext (poppler-utils) reads the chart");
    QVERIFY2(text.contains(persianFolded(QStringLiteral("مقياس افسردگي"))), qPrintable(text));
    // With no notice, the warning word must not appear anywhere on the page. Otherwise the notice
    // is looked for with blanks, colons and Persian commas removed from both texts, because the
    // reader does not keep their places.
    if (notice.isEmpty())
        QVERIFY2(!text.contains(persianFolded(QStringLiteral("هشدار"))), qPrintable(text));
    else
        QVERIFY2(withoutSpacing(text).contains(withoutSpacing(persianFolded(notice))), qPrintable(text));
}

// Creates the QApplication and runs each test slot, feeding the rows of its _data function where
// there is one.
QTEST_MAIN(TestChart)
#include "tst_chart.moc"
