// The printed result report: what it shows of the subject (and what not), the
// page it is laid out on, its window, printing it and saving it as PDF.
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "DataRPrint.h"
#include "ResultsFixture.h"
#include "Twips.h"

namespace {

// A subject whose every shown value can be told apart in the report.
Subject distinctSubject()
{
    Subject s;
    s.code = QStringLiteral("4711");
    // body 5, social 9, anxiety 13, depression 17, total 44
    s.answers = QStringLiteral("1111100" "3330000" "2222221" "3333320");
    s.firstName = QStringLiteral("فرشته");
    s.lastName = QStringLiteral("نيک‌نام");
    s.age = QStringLiteral("37");
    s.education = QStringLiteral("ديپلم");
    s.date = QStringLiteral("1402/06/18");
    s.time = QStringLiteral("15:26");
    s.gender = QStringLiteral("زن");
    s.maritalStatus = QStringLiteral("مطلقه");
    s.group = QStringLiteral("G");
    return s;
}

struct ReportFixture : ResultsFixture
{
    // Scores the subject and prints: the report window opens.
    ReportPreview *openReport(const Subject &s)
    {
        {
            AssessmentStore store;
            RecordView *settings = store.open(QStringLiteral("Theme"));
            settings->setField(QStringLiteral("Name"), QStringLiteral("مرکز مشاوره آرامش"));
            settings->setField(QStringLiteral("Adress"), QStringLiteral("تهران، خيابان وليعصر، کوچه بهار، پلاک ۱۲"));
            if (!settings->update())
                return nullptr;
        }
        if (!addSubject(s) || !openScoring())
            return nullptr;
        select(s.code);
        QTest::mouseClick(at<QPushButton>("Command6"), Qt::LeftButton);
        return scoring->reports().value(0);
    }
};

// The part of the image that is not white.
QRect paintedArea(const QImage &image)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                area |= QRect(x, y, 1, 1);
    return area;
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { prepareShellTests(); }

    void pdfHoldsTheSubjectsTextsAndScoresOnly();
    void labelsAreFilledFromTheBoxesAsTheyStand();
    void sectionFitsThePage_data();
    void sectionFitsThePage();
    void windowShowsOnePageAndPrintsIt();
    void printWithoutPrinterIsReported();
    void reportThatPrintsNothingIsAFailure();
    void flagMarkOnTheReport_data();
    void flagMarkOnTheReport();
};

void TestReport::pdfHoldsTheSubjectsTextsAndScoresOnly()
{
    ReportFixture f;
    const Subject s = distinctSubject();
    ReportPreview *report = f.openReport(s);
    QVERIFY(report && report->isVisible());

    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("report.pdf"));
    f.dialogs.type(pdf);
    QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("cmdPdf")), Qt::LeftButton);
    const QList<Dialogs::Request> asked = f.dialogs.ofKind(Dialogs::Kind::SaveFile);
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().value.endsWith(QStringLiteral("گزارش-4711.pdf")), qPrintable(asked.first().value));
    QVERIFY(f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty());
    QCOMPARE(pdfPages(pdf), 1);

    bool ok = false;
    const QString text = pdfText(pdf, &ok);
    QVERIFY2(ok, "pdftotext (poppler-utils) reads the report");
    // The texts are text, in reading order, shaped from the right letters.
    const QStringList shown{
        QStringLiteral("مرکز مشاوره آرامش"), QStringLiteral("گزارش نتيجه پرسشنامه Noravel"),
        QStringLiteral("نام خانوادگي"), QStringLiteral("ميزان تحصيلات"), QStringLiteral("تاريخ"),
        QStringLiteral("فرشته"), QStringLiteral("نيک‌نام"), QStringLiteral("37"), QStringLiteral("ديپلم"),
        QStringLiteral("1402/06/18"), QStringLiteral("کارکرد جسماني"), QStringLiteral("اضطراب و بي خوابي"),
        QStringLiteral("کارکرد اجتماعي"), QStringLiteral("افسردگي"), QStringLiteral("نمره کل"),
        QStringLiteral("5"), QStringLiteral("9"), QStringLiteral("13"), QStringLiteral("17"), QStringLiteral("44"),
        QStringLiteral("آدرس")};
    // The address word by word (the reader puts its commas elsewhere).
    for (const QString &word : QStringLiteral("تهران خيابان وليعصر کوچه بهار پلاک ۱۲").split(u' '))
        QVERIFY2(text.contains(persianFolded(word)), qPrintable(word));
    for (const QString &expected : shown)
        QVERIFY2(text.contains(persianFolded(expected)), qPrintable(expected + QStringLiteral(" in:\n") + text));
    // The designed faces are kept where they keep every letter: the clinic's
    // name in the title face.
    QVERIFY2(pdfFonts(pdf).contains(QStringLiteral("Titr")), qPrintable(pdfFonts(pdf)));
    // Neither the code, the gender, the marital status, the group nor the time.
    for (const QString &hidden : {s.code, s.gender, s.maritalStatus, s.group, s.time, QStringLiteral("15")})
        QVERIFY2(!text.contains(persianFolded(hidden)), qPrintable(hidden));
}

void TestReport::labelsAreFilledFromTheBoxesAsTheyStand()
{
    ReportFixture f;
    Subject s = distinctSubject();
    s.education.clear();
    QVERIFY(addSubject(s));
    QVERIFY(f.openScoring());
    f.select(s.code);
    // A total typed over, not saved, is what the report shows.
    auto *total = f.at<QLineEdit>("Text3_4");
    total->selectAll();
    typeInto(total, QStringLiteral("50"));
    QTest::mouseClick(f.at<QPushButton>("Command6"), Qt::LeftButton);
    ReportPreview *report = f.scoring->reports().value(0);
    QVERIFY(report);

    const DataRPrint &page = report->report();
    const std::pair<const char *, QString> filled[] = {
        {"Label9", f.box(26)},       {"Label5", s.firstName}, {"Label10", s.lastName}, {"Label11", s.age},
        {"Label12", QString()},      {"Label13", s.date},     {"Label14", f.box(25)},  {"Label17", "5"},
        {"Label33", "9"},            {"Label19", "13"},       {"Label35", "17"},       {"Label21", "50"}};
    for (const auto &[name, text] : filled)
        QVERIFY2(page.label(QString::fromLatin1(name))->text == text, name);
    QVERIFY(!f.box(26).isEmpty()); // the clinic's name from the settings row
    // social (items 8-14) beside anxiety and insomnia, anxiety beside social function.
    QCOMPARE(page.label(QStringLiteral("Label34"))->text, QStringLiteral("اضطراب و بي خوابي"));
    QCOMPARE(page.label(QStringLiteral("Label18"))->text, QStringLiteral("کارکرد اجتماعي"));
    QCOMPARE(page.label(QStringLiteral("Label33"))->twips.y(), page.label(QStringLiteral("Label34"))->twips.y());
    QCOMPARE(page.label(QStringLiteral("Label3"))->text, QStringLiteral("گزارش نتيجه پرسشنامه Noravel"));
    QCOMPARE(page.label(QStringLiteral("Label15"))->text, QStringLiteral(":آدرس"));
    QCOMPARE(page.label(QStringLiteral("Label9"))->family, QStringLiteral("B Titr"));
    QCOMPARE(page.label(QStringLiteral("Label14"))->family, QStringLiteral("B Mitra"));
    QCOMPARE(page.pageCount(), 1); // the answer view holds the subject's one row
    QCOMPARE(storedField(QStringLiteral("IDE"), s.code, QStringLiteral("kol")), QStringLiteral("44"));
}

void TestReport::sectionFitsThePage_data()
{
    QTest::addColumn<QSizeF>("pageInches");
    QTest::addColumn<double>("scale"); // of the section, 1 at its size on paper
    QTest::newRow("A4") << QSizeF(8.27, 11.69) << 1.0;
    QTest::newRow("A5") << QSizeF(5.83, 8.27) << 1.0;
    QTest::newRow("A6") << QSizeF(4.13, 5.83) << 4.13 / (6810 / 1440.0);
    QTest::newRow("short and wide") << QSizeF(11.69, 3.3) << 3.3 / (9512 / 1440.0);
}

void TestReport::sectionFitsThePage()
{
    QFETCH(QSizeF, pageInches);
    QFETCH(double, scale);

    // On a 96-dot page the section at its size is 454 x 634 dots.
    QImage image(qRound(pageInches.width() * 96), qRound(pageInches.height() * 96), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(96 / 0.0254));
    image.setDotsPerMeterY(qRound(96 / 0.0254));
    image.fill(Qt::white);
    DataRPrint report(ReportValues{});
    {
        QPainter p(&image);
        report.paintPage(p, QRectF(image.rect()));
    }
    const QRect area = paintedArea(image);
    const QSizeF expected(6810 / 15.0 * scale, 9512 / 15.0 * scale);
    QVERIFY2(std::abs(area.width() - expected.width()) <= 2, qPrintable(QString::number(area.width())));
    QVERIFY2(std::abs(area.height() - expected.height()) <= 2, qPrintable(QString::number(area.height())));
    QVERIFY(image.rect().contains(area));
    QCOMPARE(area.top(), 0);
    QVERIFY(std::abs(area.left() - (image.width() - area.right() - 1)) <= 1); // across the middle

    // The page picture: a portrait of about 5 : 7 with a dark red band along
    // the left and bottom edges and a light body.
    const QImage picture(QStringLiteral(":/pictures/report-background.jpg"));
    QCOMPARE(picture.size(), QSize(450, 627));
    const int inBand = area.width() * 8 / 450; // between the light stripe and the ornament
    const QColor band = image.pixelColor(area.left() + inBand, area.top() + area.height() / 2 + 1);
    const QColor foot = image.pixelColor(area.left() + area.width() / 2 + 1, area.bottom() - inBand);
    const QColor body = image.pixelColor(area.center().x(), area.top() + area.height() * 3 / 4);
    for (const QColor &red : {band, foot})
        QVERIFY2(red.red() > 90 && red.red() > red.green() * 2 && red.lightness() < 110, qPrintable(red.name()));
    QVERIFY2(body.lightness() > 200 && std::abs(body.red() - body.blue()) < 20, qPrintable(body.name()));
}

void TestReport::windowShowsOnePageAndPrintsIt()
{
    ReportFixture f;
    ReportPreview *report = f.openReport(distinctSubject());
    QVERIFY(report);
    QCOMPARE(report->windowTitle(), ReportPreview::title());
    auto *page = report->findChild<QPrintPreviewWidget *>();
    QVERIFY(page);
    QTRY_COMPARE(page->pageCount(), 1);
    QVERIFY(f.scoring->isVisible()); // modeless, beside the scoring window

    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("printed.pdf"));
    ScriptedPrinter printer(ScriptedPrinter::Pdf, pdf);
    QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("cmdPrint")), Qt::LeftButton);
    QCOMPARE(printer.asked, 1);
    QVERIFY(f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty());
    QCOMPARE(pdfPages(pdf), 1);
    QVERIFY(pdfText(pdf).contains(persianFolded(QStringLiteral("فرشته"))));

    // Esc closes the window.
    report->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(report));
    QTest::keyClick(report, Qt::Key_Escape);
    QVERIFY(report->isHidden());
}

void TestReport::printWithoutPrinterIsReported()
{
    ReportFixture f;
    ReportPreview *report = f.openReport(distinctSubject());
    QVERIFY(report);
    ScriptedPrinter printer(ScriptedPrinter::None);
    QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("cmdPrint")), Qt::LeftButton);
    const QList<Dialogs::Request> messages = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().text, Printing::noPrinterText());
    QCOMPARE(messages.first().title, QStringLiteral("خطا"));
    QCOMPARE(messages.first().owner, report);
    QVERIFY(report->isVisible()); // the operator can still save it as PDF
}

// A report of no page, and a page break the printer refuses, are print
// failures told to the operator, never a success; a report of two pages goes
// out whole on a printer that takes it.
void TestReport::reportThatPrintsNothingIsAFailure()
{
    ReportFixture f;
    QTemporaryDir out;
    ReportValues values;
    values.firstName = QStringLiteral("فرشته");

    ReportPreview empty(values, 0, QStringLiteral("x.pdf"));
    empty.show();
    {
        const QString pdf = out.filePath(QStringLiteral("empty.pdf"));
        ScriptedPrinter printer(ScriptedPrinter::Pdf, pdf);
        QTest::mouseClick(empty.findChild<QPushButton *>(QStringLiteral("cmdPrint")), Qt::LeftButton);
        QCOMPARE(f.dialogs.messageTexts(), QStringList{Printing::printRefusedText()});
        QCOMPARE(f.dialogs.requests.first().owner, &empty);
        QVERIFY(!QFileInfo::exists(pdf)); // no job was sent
    }
    f.dialogs.clear();
    const QString emptyPdf = out.filePath(QStringLiteral("empty-saved.pdf"));
    f.dialogs.type(emptyPdf);
    QTest::mouseClick(empty.findChild<QPushButton *>(QStringLiteral("cmdPdf")), Qt::LeftButton);
    QCOMPARE(f.dialogs.messageTexts(), QStringList{Printing::printRefusedText()});
    QVERIFY(!QFileInfo::exists(emptyPdf));

    ReportPreview twoPages(values, 2, QStringLiteral("x.pdf"));
    twoPages.show();
    {
        f.dialogs.clear();
        ScriptedPrinter printer(ScriptedPrinter::RefusesPageBreaks, out.filePath(QStringLiteral("refused.pdf")));
        QTest::mouseClick(twoPages.findChild<QPushButton *>(QStringLiteral("cmdPrint")), Qt::LeftButton);
        QCOMPARE(PageBreakRefusingPrinter::pageBreaks, 1);
        QCOMPARE(f.dialogs.messageTexts(), QStringList{Printing::printRefusedText()});
    }
    {
        f.dialogs.clear();
        const QString pdf = out.filePath(QStringLiteral("two.pdf"));
        ScriptedPrinter printer(ScriptedPrinter::Pdf, pdf);
        QTest::mouseClick(twoPages.findChild<QPushButton *>(QStringLiteral("cmdPrint")), Qt::LeftButton);
        QVERIFY(f.dialogs.requests.isEmpty());
        QCOMPARE(pdfPages(pdf), 2);
    }
}

void TestReport::flagMarkOnTheReport_data()
{
    addFlagCases();
}

// The report of a subject whose answers raise the flag carries the notice,
// framed under the scores where the page was empty; any other report none.
void TestReport::flagMarkOnTheReport()
{
    QFETCH(QString, answers);
    QFETCH(QString, rule);
    QFETCH(QString, notice);
    ReportFixture f;
    QVERIFY(storeFlagSetting(rule));
    Subject s = distinctSubject();
    s.answers = answers;
    ReportPreview *report = f.openReport(s);
    QVERIFY(report);
    const DataRPrint::Label *mark = report->report().label(QStringLiteral("LabelFlag"));
    QCOMPARE(mark != nullptr, !notice.isEmpty());
    if (mark) {
        QCOMPARE(mark->text, notice);
        QCOMPARE(mark->twips, QRect(1071, 4935, 5606, 465));
        QVERIFY(mark->framed);
        // Under the scores' table and above the address, on the page.
        for (const QLine &line : DataRPrint::lines())
            QVERIFY(line.y2() < mark->twips.top());
        for (const DataRPrint::Label &other : report->report().labels()) {
            if (other.name != mark->name && !other.text.isEmpty())
                QVERIFY2(!other.twips.intersects(mark->twips), qPrintable(other.name));
        }
    }

    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("report.pdf"));
    f.dialogs.type(pdf);
    QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("cmdPdf")), Qt::LeftButton);
    QCOMPARE(pdfPages(pdf), 1);
    bool ok = false;
    const QString text = pdfText(pdf, &ok);
    QVERIFY2(ok, "pdftotext (poppler-utils) reads the report");
    QVERIFY2(text.contains(persianFolded(QStringLiteral("نمره کل"))), qPrintable(text));
    if (notice.isEmpty())
        QVERIFY2(!text.contains(persianFolded(QStringLiteral("هشدار"))), qPrintable(text));
    else
        QVERIFY2(withoutSpacing(text).contains(withoutSpacing(persianFolded(notice))), qPrintable(text));
}

QTEST_MAIN(TestReport)
#include "tst_report.moc"
