#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include "../shell/ShellFixture.h"
#include "Frm3.h"
#include "FrmkLID.h"
#include "Printing.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"

// One registered subject as the store holds it. answers: 28 characters, one
// per item, "0" to "3", a blank for an unanswered item.
struct Subject
{
    QString code = QStringLiteral("1");
    QString answers = QString(28, u'0');
    QString firstName = QStringLiteral("مريم");
    QString lastName = QStringLiteral("کاظمي");
    QString gender = QStringLiteral("زن");
    QString age = QStringLiteral("34");
    QString maritalStatus = QStringLiteral("متأهل");
    QString education = QStringLiteral("کارشناسي");
    QString date = QStringLiteral("1402/05/09");
    QString time = QStringLiteral("10:42");
    QString group = QStringLiteral("C");
};

// Writes a subject's two rows, as registration does; withSubjectRow false
// leaves the IDE row out (a file changed by hand).
inline bool addSubject(const Subject &s, bool withSubjectRow = true)
{
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    using Change = AssessmentStore::Change;
    QList<Change> changes;
    if (withSubjectRow) {
        ide->addNew();
        const std::pair<const char *, QString> fields[] = {
            {"Code", s.code},     {"FName", s.firstName}, {"LName", s.lastName},       {"Jens", s.gender},
            {"Sen", s.age},       {"Taahol", s.maritalStatus}, {"Tahsil", s.education}, {"Date", s.date},
            {"Time", s.time},     {"Group", s.group}};
        for (const auto &[field, value] : fields)
            ide->setField(QString::fromLatin1(field), value);
        changes << Change::update(ide);
    }
    answer->addNew();
    answer->setField(QStringLiteral("Code"), s.code);
    for (int item = 1; item <= 28; ++item) {
        const QChar c = s.answers.at(item - 1);
        answer->setField(QString::number(item), c == u' ' ? QString() : QString(c));
    }
    changes << Change::update(answer);
    return store.write(changes);
}

// Stores the clinic's flag setting, as the settings panel does.
inline bool storeFlagSetting(const QString &text)
{
    AssessmentStore store;
    RecordView *settings = store.open(QStringLiteral("Theme"));
    settings->setField(QStringLiteral("Flag"), text);
    return settings->update();
}

// Answers "0" to every item but those given ("1" ... "3", or a blank for an
// unanswered item).
inline QString answersWith(const QList<QPair<int, QChar>> &items)
{
    QString answers(28, u'0');
    for (const auto &[item, answer] : items)
        answers[item - 1] = answer;
    return answers;
}

// The cases of the flag, for the scoring window, the chart and the report:
// the subject's answers, the clinic's setting (empty: never made) and the
// notice that must show (empty: none).
inline void addFlagCases()
{
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("notice");
    const QString item28 = QStringLiteral("هشدار: پاسخ سوال 28 نيازمند توجه است");
    const QString item9 = QStringLiteral("هشدار: پاسخ سوال 9 نيازمند توجه است");
    QTest::newRow("item 28 at 1") << answersWith({{28, u'1'}}) << QString() << item28;
    QTest::newRow("item 28 at 2") << answersWith({{28, u'2'}}) << QString() << item28;
    QTest::newRow("item 28 at 3") << answersWith({{28, u'3'}}) << QStringLiteral("28:1") << item28;
    QTest::newRow("item 28 at 0") << answersWith({}) << QString() << QString();
    QTest::newRow("item 28 unanswered") << answersWith({{28, u' '}}) << QString() << QString();
    QTest::newRow("item 28 at 3, the flag turned off") << answersWith({{28, u'3'}}) << QStringLiteral("off")
                                                       << QString();
    QTest::newRow("item 28 at 2, watched from 3") << answersWith({{28, u'2'}}) << QStringLiteral("28:3")
                                                  << QString();
    QTest::newRow("item 9 at 2, watched from 2") << answersWith({{9, u'2'}, {28, u'3'}}) << QStringLiteral("9:2")
                                                 << item9;
    QTest::newRow("item 9 at 1, watched from 2") << answersWith({{9, u'1'}}) << QStringLiteral("9:2") << QString();
    QTest::newRow("items 9 and 28") << answersWith({{9, u'3'}, {28, u'1'}}) << QStringLiteral("28:1,9:2")
                                    << QStringLiteral("هشدار: پاسخ سوالات 9 و 28 نيازمند توجه است");
    QTest::newRow("a damaged setting: the standard rule") << answersWith({{28, u'1'}}) << QStringLiteral("29:1")
                                                          << item28;
}

// A field of the first row of the table whose code is code.
inline QString storedField(const QString &table, const QString &code, const QString &field)
{
    AssessmentStore store;
    RecordView *view = store.open(table);
    view->setFilter(QStringLiteral("Code"), code);
    return view->hasCurrent() ? view->getField(field) : QStringLiteral("<no row>");
}

inline int rowsWithCode(const QString &table, const QString &code)
{
    AssessmentStore store;
    RecordView *view = store.open(table);
    view->setFilter(QStringLiteral("Code"), code);
    return view->recordCount();
}

// Types the text into the widget key by key, as the operator does (also
// letters beyond ASCII, which QTest::keyClicks does not type).
inline void typeInto(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The visible top-level window of that kind, or nullptr.
template <typename T> T *openWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// A printer writing a PDF file that takes the first page and refuses every
// page break after it, as a printer that goes offline in the middle of a job.
class PageBreakRefusingPrinter : public QPrinter
{
public:
    explicit PageBreakRefusingPrinter(const QString &path)
        : QPrinter(QPrinter::HighResolution)
    {
        setOutputFormat(QPrinter::PdfFormat);
        setOutputFileName(path);
    }
    bool newPage() override
    {
        ++pageBreaks;
        return false;
    }
    static inline int pageBreaks = 0;
};

// Answers printing with a printer of the test's own: none, one writing a PDF
// file (which refuses when its folder does not exist), or one writing a PDF
// file that refuses page breaks.
struct ScriptedPrinter
{
    enum Kind { None, Pdf, RefusesPageBreaks };
    ScriptedPrinter(Kind kind, const QString &path = QString())
    {
        PageBreakRefusingPrinter::pageBreaks = 0;
        Printing::setPrinterSource([this, kind, path]() -> std::unique_ptr<QPrinter> {
            ++asked;
            if (kind == None)
                return nullptr;
            if (kind == RefusesPageBreaks)
                return std::make_unique<PageBreakRefusingPrinter>(path);
            return Printing::pdfPrinter(path);
        });
    }
    ~ScriptedPrinter() { Printing::setPrinterSource({}); }
    int asked = 0;
};

// The text of a PDF file as pdftotext reads it, brought to one spelling:
// compatibility forms (the shaped letters) to their letters, the bidi marks
// and the zero-width non-joiner (which has no glyph) left out, Arabic yeh
// and kaf as the Persian letters, Persian and Arabic digits as ASCII ones
// (each pair is one glyph in the fonts).
inline QString persianFolded(QString text)
{
    text = text.normalized(QString::NormalizationForm_KC);
    QString out;
    for (QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        if ((u >= 0x202A && u <= 0x202E) || u == 0x200C || u == 0x200E || u == 0x200F || (u >= 0x2066 && u <= 0x2069))
            continue;
        if (u == 0x064A || u == 0x0649)
            c = QChar(0x06CC);
        else if (u == 0x0643)
            c = QChar(0x06A9);
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
        else if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
        out += c;
    }
    return out;
}

// A text without its blanks, colons and Persian commas, whose places in a
// line of mixed Persian and digits the PDF reader does not keep: for finding
// a sentence in what pdfText() reads.
inline QString withoutSpacing(const QString &text)
{
    QString out;
    for (QChar c : text)
        if (!c.isSpace() && c != u':' && c != u'،')
            out += c;
    return out;
}

inline QString pdfText(const QString &path, bool *ok = nullptr)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QProcess p;
    if (!tool.isEmpty()) {
        p.start(tool, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
        p.waitForFinished(30000);
    }
    if (ok)
        *ok = !tool.isEmpty() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return persianFolded(QString::fromUtf8(p.readAllStandardOutput()));
}

inline int pdfPages(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(30000);
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// The names of the fonts a PDF file embeds.
inline QString pdfFonts(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdffonts"), {path});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The main window with the scoring window opened from it.
struct ResultsFixture : ShellFixture
{
    FrmkLID *openScoring()
    {
        if (!window && !loadMainWindow())
            return nullptr;
        QTest::mouseClick(control<QPushButton>("Command3"), Qt::LeftButton);
        scoring = openWindow<FrmkLID>();
        return scoring;
    }

    template <typename T = QWidget> T *at(const char *name) const
    {
        return scoring ? scoring->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    QString box(int index) const
    {
        return at<QLineEdit>(QByteArray("Text3_" + QByteArray::number(index)).constData())->text();
    }

    // The operator presses the select button and types the code.
    void select(const QString &code)
    {
        dialogs.type(code);
        QTest::mouseClick(at<QPushButton>("Command1"), Qt::LeftButton);
    }

    QPointer<FrmkLID> scoring;
};
