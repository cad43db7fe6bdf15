// The research export. The files are read back by readers of their own, not
// by the code that wrote them: Python's csv module, openpyxl for Excel and
// PSPP for SPSS. What they read must be the database's values and
// core/scoring's scores; a refused folder, a full disk or a cancel leaves no
// file under the chosen name; the command line says what happened.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <grp.h>
#include <sys/stat.h>

#include "ExportReaders.h"
#include "FileModes.h"
#include "ProgramFolder.h"
#include "RawFile.h"
#include "TestFiles.h"
#include "calendar/PersianDate.h"
#include "export/ExportText.h"
#include "export/Exporter.h"
#include "scoring/Scoring.h"

Q_DECLARE_METATYPE(Export::Format)

using namespace ExportReaders;

namespace {

// ---- The subjects of the fixture ----

struct Subject
{
    QString code, fName, lName, sen, tahsil, date, time, jens, taahol, group;
    std::optional<AnswerTexts> answers; // empty: the subject has no Answer row
    QDate gregorian;                    // the registration date in the Gregorian calendar
};

AnswerTexts filled(const QString &value, const QList<QPair<int, QString>> &items = {})
{
    AnswerTexts a;
    a.fill(value);
    for (const auto &[item, text] : items)
        a[item - 1] = text;
    return a;
}

// Every answer value, in turn: item n has (n - 1) mod 4.
AnswerTexts cycling()
{
    AnswerTexts a;
    for (int i = 0; i < ItemCount; ++i)
        a[i] = QString::number(i % 4);
    return a;
}

// The table every format is checked against: Persian text, quotes, commas,
// line breaks, text that a spreadsheet would take for a formula, empty
// fields, unanswered items, every answer value, a subject without answers,
// and a text longer than a short SPSS string holds.
QList<Subject> fixtureSubjects()
{
    const QString longName = QString(QStringLiteral("نوروزي ")).repeated(40).trimmed();
    return {
        {QStringLiteral("1"), QStringLiteral("علي"), QStringLiteral("رضايي"), QStringLiteral("34"),
         QStringLiteral("کارشناسي"), QStringLiteral("1402/05/09"), QStringLiteral("10:15:00"),
         QStringLiteral("مرد"), QStringLiteral("متأهل"), QStringLiteral("A"), filled(QStringLiteral("0")),
         QDate(2023, 7, 31)},
        {QStringLiteral("2"), QStringLiteral("Sara \"Sue\""), QStringLiteral("Smith, Jr."), QStringLiteral("27"),
         QStringLiteral("PhD, \"ABD\""), QStringLiteral("1402/12/29"), QStringLiteral("08:00:00"),
         QStringLiteral("زن"), QStringLiteral("مجرد"), QStringLiteral("B"), filled(QStringLiteral("3")),
         QDate(2024, 3, 19)},
        {QStringLiteral("3"), QStringLiteral("line one\nline two"), QStringLiteral("زهرا\nاحمدي"),
         QStringLiteral("41"), QStringLiteral("ديپلم"), QStringLiteral("1403/01/01"), QStringLiteral("23:59:59"),
         QStringLiteral("زن"), QStringLiteral("مطلقه"), QStringLiteral("C"), cycling(), QDate(2024, 3, 20)},
        {QStringLiteral("4"), QStringLiteral("=1+2"), QStringLiteral("+98 21 5555"), QStringLiteral("19"),
         QStringLiteral("-5"), QStringLiteral("1403/12/30"), QStringLiteral("@noon"), QStringLiteral("مرد"),
         QStringLiteral("بيوه"), QStringLiteral("=HYPERLINK(\"x\")"),
         filled(QStringLiteral("2"), {{3, QString()}, {17, QString()}, {28, QStringLiteral("1")}}),
         QDate(2025, 3, 20)},
        // Registered and never tested: every field empty but the code, and
        // all 28 items unanswered.
        {QStringLiteral("5"), {}, {}, {}, {}, {}, {}, {}, {}, {}, filled(QString()), {}},
        // A file changed outside the program: no Answer row.
        {QStringLiteral("6"), QStringLiteral("بدون"), QStringLiteral("پاسخ"), QStringLiteral("50"), {},
         QStringLiteral("1402/07/01"), QStringLiteral("12:00:00"), QStringLiteral("مرد"), QStringLiteral("مجرد"),
         QStringLiteral("D"), std::nullopt, QDate(2023, 9, 23)},
        // An age that is no number, a date that is no date, and item 28
        // answered above its first option.
        {QStringLiteral("7"), QStringLiteral("مريم"), longName, QStringLiteral("abc"), QStringLiteral("دکترا"),
         QStringLiteral("1402/12/30"), QStringLiteral("09:30:00"), QStringLiteral("زن"), QStringLiteral("متأهل"),
         QStringLiteral("E"), filled(QStringLiteral("1"), {{28, QStringLiteral("2")}}), {}},
        // A code with a leading zero stays text.
        {QStringLiteral("008"), QStringLiteral("حسين"), QStringLiteral("کريمي"), QStringLiteral("62"),
         QStringLiteral("سيکل"), QStringLiteral("1399/11/22"), QStringLiteral("14:45:00"), QStringLiteral("مرد"),
         QStringLiteral("متأهل"), QStringLiteral("G"), filled(QStringLiteral("2"), {{28, QStringLiteral("3")}}),
         QDate(2021, 2, 10)},
        // A tab inside a name, and a control character that an Excel sheet
        // (XML) holds only in an escape of its own.
        {QStringLiteral("9"), QStringLiteral("tab\there"), QStringLiteral("bell\u0007ring"), QStringLiteral("30"),
         QStringLiteral("فوق ديپلم"), QStringLiteral("1401/01/01"), QStringLiteral("07:00:00"), QStringLiteral("زن"),
         QStringLiteral("مجرد"), QStringLiteral("A"), cycling(), QDate(2022, 3, 21)},
    };
}

// Writes the subjects straight into the file, with stored scores that are
// wrong on purpose: the export computes its own. The subject with code 008
// gets a second Answer row after all others, which must be passed over.
bool insertSubjects(const QString &path, const QList<Subject> &subjects)
{
    RawFile raw(path);
    QSqlDatabase db = QSqlDatabase::database(raw.connection(), false);
    bool ok = raw.run(QStringLiteral("BEGIN")).isEmpty();
    for (const Subject &s : subjects) {
        QSqlQuery ide(db);
        ide.prepare(QStringLiteral("INSERT INTO IDE (Code, FName, LName, Sen, Tahsil, \"Date\", \"Time\", Jens, "
                                   "Taahol, \"Group\", body, social, anxiety, depression, kol) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '99', '99', '99', '99', '99')"));
        for (const QString &value : {s.code, s.fName, s.lName, s.sen, s.tahsil, s.date, s.time, s.jens, s.taahol,
                                     s.group})
            ide.addBindValue(value.isNull() ? QStringLiteral("") : value);
        ok = ide.exec() && ok;
        if (!s.answers)
            continue;
        QStringList marks(ItemCount + 1, QStringLiteral("?"));
        QStringList columns{QStringLiteral("Code")};
        for (int item = 1; item <= ItemCount; ++item)
            columns << QStringLiteral("\"%1\"").arg(item);
        QSqlQuery answer(db);
        answer.prepare(QStringLiteral("INSERT INTO Answer (%1) VALUES (%2)")
                           .arg(columns.join(u','), marks.join(u',')));
        answer.addBindValue(s.code);
        for (const QString &value : *s.answers)
            answer.addBindValue(value.isNull() ? QStringLiteral("") : value);
        ok = answer.exec() && ok;
    }
    QSqlQuery second(db);
    second.prepare(QStringLiteral("INSERT INTO Answer (Code, \"28\") VALUES ('008', '0')"));
    ok = second.exec() && ok;
    return raw.run(QStringLiteral("COMMIT")).isEmpty() && ok;
}

// ---- What each column must hold ----

// A cell as the test expects it: text, a whole number, a date, or nothing.
struct Value
{
    enum Type { Empty, Text, Number, Date } type = Empty;
    QString text;
    qint64 number = 0;
    QDate date;

    static Value of(const QString &text) { return text.isEmpty() ? Value{} : Value{Text, text, 0, {}}; }
    static Value of(qint64 number) { return Value{Number, {}, number, {}}; }
    static Value of(const QDate &date) { return date.isValid() ? Value{Date, {}, 0, date} : Value{}; }
};

const QStringList &columnNames()
{
    static const QStringList names = [] {
        QStringList n{QStringLiteral("code"),   QStringLiteral("fname"),   QStringLiteral("lname"),
                      QStringLiteral("age"),    QStringLiteral("gender"),  QStringLiteral("marital"),
                      QStringLiteral("group"),  QStringLiteral("education"), QStringLiteral("date"),
                      QStringLiteral("date_gregorian"), QStringLiteral("time")};
        for (int item = 1; item <= ItemCount; ++item)
            n << QStringLiteral("q%1").arg(item);
        n << QStringLiteral("somatic") << QStringLiteral("anxiety") << QStringLiteral("social")
          << QStringLiteral("depression") << QStringLiteral("total") << QStringLiteral("unanswered")
          << QStringLiteral("flag");
        return n;
    }();
    return names;
}

// The texts of the fixture that a spreadsheet would run as formulas: in a
// CSV file each has an apostrophe in front. A plain signed number ("-5",
// "+98 21 5555") is written as it is.
const QStringList &formulaTexts()
{
    static const QStringList texts{QStringLiteral("=1+2"), QStringLiteral("@noon"),
                                   QStringLiteral("=HYPERLINK(\"x\")")};
    return texts;
}

// The row of a subject: the stored texts as they are, the answers as
// numbers, the scores as core/scoring computes them where every item of the
// score was answered (empty otherwise), the flag by the standard rule (item
// 28 answered above its first option; empty when item 28 is unanswered).
QList<Value> expectedRow(const Subject &s)
{
    const AnswerTexts answers = s.answers.value_or(AnswerTexts{});
    QList<Value> row{Value::of(s.code), Value::of(s.fName), Value::of(s.lName)};
    bool digits = !s.sen.isEmpty();
    for (QChar c : s.sen)
        digits = digits && c.isDigit();
    row << (digits ? Value::of(s.sen.toLongLong()) : Value::of(s.sen));
    row << Value::of(s.jens) << Value::of(s.taahol) << Value::of(s.group) << Value::of(s.tahsil)
        << Value::of(s.date) << Value::of(s.gregorian) << Value::of(s.time);
    int unanswered = 0;
    for (const QString &answer : answers) {
        if (answer.isEmpty())
            ++unanswered;
        row << (answer.isEmpty() ? Value{} : Value::of(answer.toLongLong()));
    }
    const ScaleScores scores = computeScores(answers);
    const auto complete = [&answers](int first, int last) {
        for (int item = first; item <= last; ++item)
            if (answers[item - 1].isEmpty())
                return false;
        return true;
    };
    const auto score = [&](int first, int last, int value) { return complete(first, last) ? Value::of(value) : Value{}; };
    row << score(1, 7, scores.body) << score(8, 14, scores.social) << score(15, 21, scores.anxiety)
        << score(22, 28, scores.depression) << score(1, 28, scores.kol) << Value::of(unanswered);
    row << (answers[27].isEmpty() ? Value{} : Value::of(qint64(answers[27].toInt() >= 1 ? 1 : 0)));
    return row;
}

QString describe(const Value &v)
{
    switch (v.type) {
    case Value::Empty:
        return QStringLiteral("(empty)");
    case Value::Text:
        return QStringLiteral("text \"%1\"").arg(v.text);
    case Value::Number:
        return QStringLiteral("number %1").arg(v.number);
    case Value::Date:
        return QStringLiteral("date %1").arg(v.date.toString(Qt::ISODate));
    }
    return {};
}

// Adds many plain subjects, each with an Answer row, in one statement each.
bool addManySubjects(const QString &path, int count)
{
    RawFile raw(path);
    const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                                .arg(count);
    QStringList items, values;
    for (int item = 1; item <= ItemCount; ++item) {
        items << QStringLiteral("\"%1\"").arg(item);
        values << QStringLiteral("'%1'").arg(item % 4);
    }
    return raw.run(numbers + QStringLiteral("INSERT INTO IDE (Code, FName, LName, Sen, \"Date\") SELECT 'm' || i, "
                                            "'نام ' || i, 'نام خانوادگي ' || i, '30', '1402/01/01' FROM n"))
               .isEmpty()
           && raw.run(numbers + QStringLiteral("INSERT INTO Answer (Code, %1) SELECT 'm' || i, %2 FROM n")
                                    .arg(items.join(u','), values.join(u',')))
                  .isEmpty();
}

QString extension(Export::Format format)
{
    switch (format) {
    case Export::Format::Csv:
        return QStringLiteral("csv");
    case Export::Format::Excel:
        return QStringLiteral("xlsx");
    case Export::Format::Spss:
        return QStringLiteral("sav");
    }
    return {};
}

void addFormatRows()
{
    QTest::addColumn<Export::Format>("format");
    QTest::newRow("CSV") << Export::Format::Csv;
    QTest::newRow("Excel") << Export::Format::Excel;
    QTest::newRow("SPSS") << Export::Format::Spss;
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void csvReadBack();
    void excelReadBack();
    void spssReadBack();
    void searchAndFlagRule_data();
    void searchAndFlagRule();
    void progressCountsEveryRow_data();
    void progressCountsEveryRow();
    void cancelLeavesNoFile_data();
    void cancelLeavesNoFile();
    void refusedFolderLeavesNoFile_data();
    void refusedFolderLeavesNoFile();
    void fullDiskLeavesNoFile_data();
    void fullDiskLeavesNoFile();
    void otherFailures_data();
    void otherFailures();
    void subjectsChangedDuringSpssExport_data();
    void subjectsChangedDuringSpssExport();
    void tooManySubjectsForExcel();
    void csvGuardsOnlyWhatWouldRun_data();
    void csvGuardsOnlyWhatWouldRun();
    void fileIsTheOwnersOrAsTheOneReplaced_data();
    void fileIsTheOwnersOrAsTheOneReplaced();

private:
    Export::Result exportTo(const QString &name, const Export::Request &extra = {});

    std::optional<ProgramFolder> m_folder;
    std::optional<QTemporaryDir> m_out;
    QList<Subject> m_subjects;
};

void TestExport::init()
{
    m_folder.emplace();
    QVERIFY(m_folder->isValid());
    m_out.emplace();
    QVERIFY(m_out->isValid());
    m_subjects = fixtureSubjects();
    QVERIFY(insertSubjects(m_folder->databasePath(), m_subjects));
}

Export::Result TestExport::exportTo(const QString &name, const Export::Request &extra)
{
    Export::Request request = extra;
    request.database = m_folder->databasePath();
    request.target = m_out->filePath(name);
    return Export::exportSubjects(request);
}

void TestExport::csvReadBack()
{
    const Export::Result result = exportTo(QStringLiteral("subjects.csv"));
    QVERIFY2(result.ok(), qPrintable(result.englishMessage()));
    QCOMPARE(result.rows, m_subjects.size());
    const QByteArray bytes = fileBytes(m_out->filePath(QStringLiteral("subjects.csv")));
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("\r\n"));

    const QJsonObject read = readJson(python(), {script("read_csv.py"), m_out->filePath(QStringLiteral("subjects.csv"))});
    QVERIFY(read.value(QStringLiteral("bom")).toBool());
    const QList<QStringList> rows = csvRows(read.value(QStringLiteral("rows")).toArray());
    QCOMPARE(rows.size(), m_subjects.size() + 1);
    QCOMPARE(rows.first(), columnNames());
    for (int r = 0; r < m_subjects.size(); ++r) {
        const QList<Value> expected = expectedRow(m_subjects.at(r));
        QCOMPARE(rows.at(r + 1).size(), expected.size());
        for (int c = 0; c < expected.size(); ++c) {
            const Value &e = expected.at(c);
            QString text;
            if (e.type == Value::Text)
                text = formulaTexts().contains(e.text) ? u'\'' + e.text : e.text;
            else if (e.type == Value::Number)
                text = QString::number(e.number);
            else if (e.type == Value::Date)
                text = e.date.toString(Qt::ISODate);
            if (rows.at(r + 1).at(c) != text)
                QFAIL(qPrintable(QStringLiteral("row %1, %2: read \"%3\", expected %4")
                                     .arg(r + 1).arg(columnNames().at(c), rows.at(r + 1).at(c), describe(e))));
        }
    }
}

void TestExport::excelReadBack()
{
    const QString path = m_out->filePath(QStringLiteral("subjects.xlsx"));
    const Export::Result result = exportTo(QStringLiteral("subjects.xlsx"));
    QVERIFY2(result.ok(), qPrintable(result.englishMessage()));
    QCOMPARE(result.rows, m_subjects.size());
    const QJsonObject read = readJson(python(), {script("read_xlsx.py"), path});
    QVERIFY(!read.isEmpty());

    // One sheet, right to left, the header row frozen and bold.
    QCOMPARE(read.value(QStringLiteral("sheets")).toArray().size(), 1);
    QVERIFY(read.value(QStringLiteral("rightToLeft")).toBool());
    QCOMPARE(read.value(QStringLiteral("frozen")).toString(), QStringLiteral("A2"));
    const QJsonArray bold = read.value(QStringLiteral("headerBold")).toArray();
    QCOMPARE(bold.size(), columnNames().size());
    for (const QJsonValue &b : bold)
        QVERIFY(b.toBool());

    const QJsonArray rows = read.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), m_subjects.size() + 1);
    QCOMPARE(csvRows({rows.first()}).first(), columnNames());
    for (int r = 0; r < m_subjects.size(); ++r) {
        const QList<Value> expected = expectedRow(m_subjects.at(r));
        const QJsonArray cells = rows.at(r + 1).toArray();
        QCOMPARE(cells.size(), expected.size());
        for (int c = 0; c < expected.size(); ++c) {
            const Value &e = expected.at(c);
            const QJsonValue cell = cells.at(c);
            // Text stays text (a leading = is no formula in this format),
            // numbers are numbers, the date a date shown as yyyy-mm-dd.
            bool same = false;
            switch (e.type) {
            case Value::Empty:
                same = cell.isNull();
                break;
            case Value::Text: {
                // A control character other than tab and line breaks is in
                // the sheet's escape _xHHHH_, which Excel turns back into the
                // character and openpyxl leaves as it is.
                QString text;
                for (QChar ch : e.text)
                    text += ch.unicode() < 0x20 && ch != u'\t' && ch != u'\n' && ch != u'\r'
                                ? QStringLiteral("_x%1_").arg(ch.unicode(), 4, 16, QLatin1Char('0'))
                                : QString(ch);
                same = cell.isString() && cell.toString() == text;
                break;
            }
            case Value::Number:
                same = cell.toObject().value(QStringLiteral("number")) == QJsonValue(double(e.number));
                break;
            case Value::Date:
                same = cell.toObject().value(QStringLiteral("date")).toString() == e.date.toString(Qt::ISODate)
                       && cell.toObject().value(QStringLiteral("format")).toString() == QStringLiteral("yyyy-mm-dd");
                break;
            }
            if (!same)
                QFAIL(qPrintable(QStringLiteral("row %1, %2: read %3, expected %4")
                                     .arg(r + 1)
                                     .arg(columnNames().at(c),
                                          QString::fromUtf8(QJsonDocument(QJsonArray{cell}).toJson(QJsonDocument::Compact)),
                                          describe(e))));
        }
    }
}

void TestExport::spssReadBack()
{
    const QString path = m_out->filePath(QStringLiteral("subjects.sav"));
    const Export::Result result = exportTo(QStringLiteral("subjects.sav"));
    QVERIFY2(result.ok(), qPrintable(result.englishMessage()));
    QCOMPARE(result.rows, m_subjects.size());

    // The data, as PSPP converts the file to CSV: a missing number is one
    // blank, a date is written month/day/year.
    const QString data = m_out->filePath(QStringLiteral("pspp-data.csv"));
    QVERIFY(run(QStringLiteral(NORAVEL_PSPP_CONVERT), {path, data}));
    const QList<QStringList> rows =
        csvRows(readJson(python(), {script("read_csv.py"), data}).value(QStringLiteral("rows")).toArray());
    QCOMPARE(rows.size(), m_subjects.size() + 1);
    QCOMPARE(rows.first(), columnNames());
    const QStringList strings{QStringLiteral("code"),      QStringLiteral("fname"), QStringLiteral("lname"),
                              QStringLiteral("gender"),    QStringLiteral("marital"), QStringLiteral("group"),
                              QStringLiteral("education"), QStringLiteral("date"),  QStringLiteral("time")};
    for (int r = 0; r < m_subjects.size(); ++r) {
        const QList<Value> expected = expectedRow(m_subjects.at(r));
        QCOMPARE(rows.at(r + 1).size(), expected.size());
        for (int c = 0; c < expected.size(); ++c) {
            const Value &e = expected.at(c);
            const bool numeric = !strings.contains(columnNames().at(c));
            QString text;
            if (e.type == Value::Text)
                text = numeric ? QStringLiteral(" ") : e.text; // a text age has no place in a number
            else if (e.type == Value::Number)
                text = QString::number(e.number);
            else if (e.type == Value::Date)
                text = e.date.toString(QStringLiteral("MM/dd/yyyy"));
            else
                text = numeric ? QStringLiteral(" ") : QString();
            if (rows.at(r + 1).at(c) != text)
                QFAIL(qPrintable(QStringLiteral("row %1, %2: read \"%3\", expected %4")
                                     .arg(r + 1)
                                     .arg(columnNames().at(c), rows.at(r + 1).at(c), describe(e))));
        }
    }

    // The dictionary, as PSPP displays it: each variable's Persian label and
    // format, and each item's own four option texts as its value labels.
    const QString syntax = m_out->filePath(QStringLiteral("dictionary.sps"));
    const QString dictionary = m_out->filePath(QStringLiteral("dictionary.csv"));
    QVERIFY(writeFile(syntax, QStringLiteral("SET TVARS=NAMES.\nGET FILE='%1'.\nDISPLAY DICTIONARY.\n").arg(path).toUtf8()));
    QVERIFY(run(QStringLiteral(NORAVEL_PSPP), {syntax, QStringLiteral("-o"), dictionary}));
    const QList<QStringList> tables =
        csvRows(readJson(python(), {script("read_csv.py"), dictionary}).value(QStringLiteral("rows")).toArray());
    QHash<QString, QStringList> variables;       // name -> label, print format
    QHash<QString, QStringList> valueLabels;     // name -> labels of 0, 1, 2, 3
    QString table, current;
    for (const QStringList &row : tables) {
        if (row.size() == 1 && row.first().startsWith(QStringLiteral("Table: "))) {
            table = row.first().mid(7);
            continue;
        }
        if (table == QLatin1String("Variables") && row.size() >= 8 && row.at(0) != QLatin1String("Name"))
            variables.insert(row.at(0), {row.at(2), row.at(7)});
        if (table == QLatin1String("Value Labels") && row.size() == 3 && row.at(1) != QString()) {
            if (!row.at(0).isEmpty())
                current = row.at(0);
            QCOMPARE(row.at(1), QString::number(valueLabels[current].size()));
            valueLabels[current] << row.at(2);
        }
    }
    QCOMPARE(variables.size(), columnNames().size());
    const QStringList titles{QStringLiteral("کد"), QStringLiteral("نام"), QStringLiteral("نام خانوادگي"),
                             QStringLiteral("سن"), QStringLiteral("جنس"), QStringLiteral("وضعيت تاهل"),
                             QStringLiteral("گروه"), QStringLiteral("ميزان تحصيلات"), QStringLiteral("تاريخ"),
                             QStringLiteral("تاريخ ميلادي"), QStringLiteral("ساعت")};
    for (int c = 0; c < titles.size(); ++c)
        QCOMPARE(variables.value(columnNames().at(c)).value(0), titles.at(c));
    // The scales under the titles of the scoring window.
    const QStringList scaleTitles{QStringLiteral("کارکرد جسماني"), QStringLiteral("اضطراب و بي خوابي"),
                                  QStringLiteral("کارکرد اجتماعي"), QStringLiteral("افسردگي"),
                                  QStringLiteral("نمره کل")};
    for (int i = 0; i < scaleTitles.size(); ++i)
        QCOMPARE(variables.value(columnNames().at(11 + ItemCount + i)).value(0), scaleTitles.at(i));
    QCOMPARE(variables.value(QStringLiteral("date_gregorian")).value(1), QStringLiteral("SDATE10"));
    QCOMPARE(variables.value(QStringLiteral("total")).value(1), QStringLiteral("F8.0"));
    // Each string as wide as its longest stored text in UTF-8 bytes (a
    // Persian letter is two), at least one.
    const QList<QString Subject::*> fields{&Subject::code,   &Subject::fName, &Subject::lName,
                                          &Subject::jens,   &Subject::taahol, &Subject::group,
                                          &Subject::tahsil, &Subject::date,  &Subject::time};
    for (int f = 0; f < strings.size(); ++f) {
        qsizetype longest = 1;
        for (const Subject &subject : std::as_const(m_subjects))
            longest = qMax(longest, (subject.*fields.at(f)).toUtf8().size());
        QCOMPARE(variables.value(strings.at(f)).value(1), QStringLiteral("A%1").arg(longest));
    }
    QCOMPARE(variables.value(QStringLiteral("lname")).value(1), QStringLiteral("A519")); // 279 letters and blanks

    RawFile raw(m_folder->databasePath());
    for (int item = 1; item <= ItemCount; ++item) {
        const auto field = [&](const char *name) {
            return raw.value(QStringLiteral("SELECT %1 FROM QUS WHERE code = '%2'").arg(QLatin1String(name)).arg(item));
        };
        const QString name = QStringLiteral("q%1").arg(item);
        QCOMPARE(variables.value(name), (QStringList{field("QU").simplified(), QStringLiteral("F1.0")}));
        QCOMPARE(valueLabels.value(name), (QStringList{field("P1"), field("P2"), field("P3"), field("P4")}));
    }
    QCOMPARE(valueLabels.size(), ItemCount);
}

void TestExport::searchAndFlagRule_data()
{
    QTest::addColumn<QString>("field");  // empty: no search
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<bool>("stored"); // the rule is the clinic's setting, not the request's
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QStringList>("flags");

    const QStringList all{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                          QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("008"),
                          QStringLiteral("9")};
    // The flag column, one entry a subject: "-" where it is empty.
    const auto flags = [](const char *text) {
        QStringList list = QString::fromLatin1(text).split(u' ');
        for (QString &flag : list)
            if (flag == QLatin1String("-"))
                flag.clear();
        return list;
    };
    // Item 28: 0, 3, 3, 1, empty, none, 2, 3, 3. Subjects 5 (no answers)
    // and 6 (no Answer row) were never tested: whether item 28 raises the
    // flag is not known, so it is empty, never 0.
    QTest::newRow("everyone, standard rule")
        << QString() << QString() << QStringLiteral("28:1") << false << all << flags("0 1 1 1 - - 1 1 1");
    QTest::newRow("from answer 3")
        << QString() << QString() << QStringLiteral("28:3") << false << all << flags("0 1 1 0 - - 0 1 1");
    // Item 1: 0, 3, 0, 2, empty, none, 1, 2, 0.
    QTest::newRow("item 1 from 2, item 28 off")
        << QString() << QString() << QStringLiteral("1:2") << false << all << flags("0 1 0 1 - - 0 1 0");
    // Item 3: 0, 3, 2, empty (subject 4), empty, none, 1, 2, 2. An answer
    // that raises the flag raises it whatever is unanswered beside it; one
    // watched item unanswered and none raising leaves it empty.
    QTest::newRow("item 3 unanswered, item 28 raising")
        << QString() << QString() << QStringLiteral("3:1,28:1") << false << all << flags("0 1 1 1 - - 1 1 1");
    QTest::newRow("item 3 unanswered, item 28 below")
        << QString() << QString() << QStringLiteral("3:3,28:3") << false << all << flags("0 1 1 - - - 0 1 1");
    QTest::newRow("turned off: an empty column")
        << QString() << QString() << QStringLiteral("off") << false << all << QStringList(all.size(), QString());
    QTest::newRow("group B") << QStringLiteral("Group") << QStringLiteral("B") << QStringLiteral("28:1") << false
                             << QStringList{QStringLiteral("2")} << QStringList{QStringLiteral("1")};
    QTest::newRow("a value with quotes, literally")
        << QStringLiteral("Group") << QStringLiteral("=HYPERLINK(\"x\")") << QStringLiteral("28:1") << false
        << QStringList{QStringLiteral("4")} << QStringList{QStringLiteral("1")};
    QTest::newRow("no one") << QStringLiteral("FName") << QStringLiteral("علي ") << QStringLiteral("28:1") << false
                            << QStringList{} << QStringList{};

    // Without a rule of its own the export takes the clinic's setting.
    const QStringList standard = flags("0 1 1 1 - - 1 1 1");
    QTest::newRow("the setting never made: standard") << QString() << QString() << QString() << true << all
                                                      << standard;
    QTest::newRow("the setting: item 1 from 2")
        << QString() << QString() << QStringLiteral("1:2") << true << all << flags("0 1 0 1 - - 0 1 0");
    QTest::newRow("the setting: off") << QString() << QString() << QStringLiteral("off") << true << all
                                      << QStringList(all.size(), QString());
    QTest::newRow("a damaged setting: standard") << QString() << QString() << QStringLiteral("29:1") << true << all
                                                 << standard;
    QTest::newRow("the setting with a search") << QStringLiteral("Group") << QStringLiteral("A")
                                               << QStringLiteral("1:2,28:3") << true
                                               << QStringList{QStringLiteral("1"), QStringLiteral("9")}
                                               << QStringList{QStringLiteral("0"), QStringLiteral("1")};
}

void TestExport::searchAndFlagRule()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, rule);
    QFETCH(bool, stored);
    QFETCH(QStringList, codes);
    QFETCH(QStringList, flags);
    Export::Request request;
    if (!field.isEmpty())
        request.search = std::pair(field, value);
    if (stored) {
        RawFile raw(m_folder->databasePath());
        QSqlQuery update(QSqlDatabase::database(raw.connection(), false));
        QVERIFY(update.prepare(QStringLiteral("UPDATE Theme SET Flag = ?")));
        update.addBindValue(rule);
        QVERIFY(update.exec());
        QCOMPARE(update.numRowsAffected(), 1);
    } else {
        request.flag = *FlagRule::parse(rule);
    }
    const Export::Result result = exportTo(QStringLiteral("search.csv"), request);
    QVERIFY2(result.ok(), qPrintable(result.englishMessage()));
    QCOMPARE(result.rows, codes.size());
    const QList<QStringList> rows = csvRows(readJson(python(), {script("read_csv.py"), m_out->filePath(QStringLiteral("search.csv"))})
                                                .value(QStringLiteral("rows"))
                                                .toArray());
    QCOMPARE(rows.size(), codes.size() + 1); // a header even with no rows
    QStringList readCodes, readFlags;
    for (int r = 1; r < rows.size(); ++r) {
        readCodes << rows.at(r).first();
        readFlags << rows.at(r).last();
    }
    QCOMPARE(readCodes, codes);
    QCOMPARE(readFlags, flags);
}

void TestExport::progressCountsEveryRow_data()
{
    addFormatRows();
}

// The rows written of all, and the ages that are no whole number as they
// are met: subject 7's "abc" in the third page (an empty age is no age and
// is not counted). The outcome says how many there were and what the file
// holds for them.
void TestExport::progressCountsEveryRow()
{
    QFETCH(Export::Format, format);
    QList<QList<qint64>> calls;
    Export::Request request;
    request.pageRows = 3;
    request.progress = [&calls](const Export::Progress &progress) {
        calls.append({progress.done, progress.total, progress.agesNotWhole});
        return true;
    };
    const QString name = QStringLiteral("progress.") + extension(format);
    const Export::Result result = exportTo(name, request);
    QVERIFY2(result.ok(), qPrintable(result.englishMessage()));
    QCOMPARE(calls, (QList<QList<qint64>>{{0, 9, 0}, {3, 9, 0}, {6, 9, 0}, {9, 9, 1}}));
    QCOMPARE(result.agesNotWhole, 1);
    const bool spss = format == Export::Format::Spss;
    QCOMPARE(result.message(),
             QStringLiteral("اطلاعات 9 آزمودني در فايل ذخيره شد\nسن 1 آزمودني عدد صحيح نيست؛ ")
                 + (spss ? QStringLiteral("سن آنها در فايل خالي است")
                         : QStringLiteral("سن آنها همان گونه که ثبت شده در فايل آمده است")));
    QCOMPARE(result.englishMessage(),
             QStringLiteral("Exported 9 subjects to %1.\n1 of them have an age that is not a whole number; %2.")
                 .arg(m_out->filePath(name),
                      spss ? QStringLiteral("those ages are missing in the file")
                           : QStringLiteral("the file has those ages as the text stored")));

    // Ages all whole (or empty): nothing more is said.
    {
        RawFile raw(m_folder->databasePath());
        QCOMPARE(raw.run(QStringLiteral("UPDATE IDE SET Sen = '' WHERE Code = '7'")), QStringList());
    }
    const Export::Result whole = exportTo(name);
    QCOMPARE(whole.agesNotWhole, 0);
    QCOMPARE(whole.message(), QStringLiteral("اطلاعات 9 آزمودني در فايل ذخيره شد"));
    QCOMPARE(whole.englishMessage(), QStringLiteral("Exported 9 subjects to %1.").arg(m_out->filePath(name)));
}

void TestExport::cancelLeavesNoFile_data()
{
    addFormatRows();
}

void TestExport::cancelLeavesNoFile()
{
    QFETCH(Export::Format, format);
    // An older file of the chosen name stays as it was.
    const QString name = QStringLiteral("subjects.") + extension(format);
    QVERIFY(writeFile(m_out->filePath(name), "older"));
    QList<qint64> seen;
    Export::Request request;
    request.pageRows = 2;
    request.progress = [&seen](const Export::Progress &progress) {
        seen << progress.done;
        return progress.done < 4;
    };
    const Export::Result result = exportTo(name, request);
    QCOMPARE(result.outcome, Export::Result::Cancelled);
    QCOMPARE(seen, (QList<qint64>{0, 2, 4}));
    QCOMPARE(result.message(), QStringLiteral("خروجي گرفتن لغو شد و فايلي ساخته نشد"));
    QVERIFY(result.englishMessage().startsWith(QStringLiteral("The export was cancelled. No file was written")));
    QCOMPARE(fileBytes(m_out->filePath(name)), QByteArray("older"));
    QCOMPARE(filesIn(m_out->path()), QStringList{name});

    // Cancelled before the first row, the same.
    request.progress = [](const Export::Progress &) { return false; };
    QCOMPARE(exportTo(name, request).outcome, Export::Result::Cancelled);
    QCOMPARE(filesIn(m_out->path()), QStringList{name});
}

void TestExport::refusedFolderLeavesNoFile_data()
{
    addFormatRows();
}

void TestExport::refusedFolderLeavesNoFile()
{
    QFETCH(Export::Format, format);
    // A read-only disk refuses root too.
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    if (!mountSmallDisk(disk.path(), "1m"))
        QSKIP("mounting a tmpfs needs CAP_SYS_ADMIN");
    const auto cleanup = qScopeGuard([&] { unmount(disk.path()); });
    const QString name = QStringLiteral("subjects.") + extension(format);
    QVERIFY(writeFile(disk.filePath(name), "older"));
    QVERIFY(makeReadOnly(disk.path()));

    Export::Request request;
    request.target = disk.filePath(name);
    request.database = m_folder->databasePath();
    const Export::Result result = Export::exportSubjects(request);
    QCOMPARE(result.outcome, Export::Result::FolderRefused);
    QCOMPARE(result.message(), QStringLiteral("اجازه نوشتن در اين پوشه وجود ندارد و فايلي ساخته نشد"));
    QVERIFY2(result.englishMessage().startsWith(QStringLiteral("Writing into the folder %1 was refused (Read-only file system).")
                                                    .arg(disk.path())),
             qPrintable(result.englishMessage()));
    QCOMPARE(fileBytes(disk.filePath(name)), QByteArray("older"));
    QCOMPARE(filesIn(disk.path()), QStringList{name});
}

void TestExport::fullDiskLeavesNoFile_data()
{
    addFormatRows();
}

void TestExport::fullDiskLeavesNoFile()
{
    QFETCH(Export::Format, format);
    QVERIFY(addManySubjects(m_folder->databasePath(), 3000));
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    if (!mountSmallDisk(disk.path(), "16k"))
        QSKIP("mounting a tmpfs needs CAP_SYS_ADMIN");
    const auto cleanup = qScopeGuard([&] { unmount(disk.path()); });
    const QString name = QStringLiteral("subjects.") + extension(format);
    QVERIFY(writeFile(disk.filePath(name), "older"));

    Export::Request request;
    request.target = disk.filePath(name);
    request.database = m_folder->databasePath();
    const Export::Result result = Export::exportSubjects(request);
    QCOMPARE(result.outcome, Export::Result::DiskFull);
    QCOMPARE(result.message(), QStringLiteral("فضاي ديسک پر است و فايلي ساخته نشد"));
    QVERIFY2(result.englishMessage().startsWith(
                 QStringLiteral("The disk of %1 is full (No space left on device).").arg(disk.path())),
             qPrintable(result.englishMessage()));
    QCOMPARE(fileBytes(disk.filePath(name)), QByteArray("older"));
    QCOMPARE(filesIn(disk.path()), QStringList{name});
}

void TestExport::otherFailures_data()
{
    QTest::addColumn<QString>("target");   // in the output folder
    QTest::addColumn<bool>("database");    // false: the database file does not exist
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("english");

    QTest::newRow("unknown type") << QStringLiteral("subjects.txt") << true << int(Export::Result::UnknownType)
                                  << QStringLiteral("نوع فايل بايد CSV، Excel (xlsx) يا SPSS (sav) باشد")
                                  << QStringLiteral("subjects.txt: unknown file type");
    QTest::newRow("no extension") << QStringLiteral("subjects") << true << int(Export::Result::UnknownType)
                                  << ExportText::UnknownType() << QStringLiteral("unknown file type");
    QTest::newRow("no such folder") << QStringLiteral("missing/subjects.csv") << true << int(Export::Result::NoFolder)
                                    << QStringLiteral("اين پوشه وجود ندارد و فايلي ساخته نشد")
                                    << QStringLiteral("/missing does not exist. No file was written");
    QTest::newRow("no database") << QStringLiteral("subjects.xlsx") << false << int(Export::Result::DatabaseFailed)
                                 << QStringLiteral("خواندن اطلاعات آزمودني ها ممکن نشد و فايلي ساخته نشد")
                                 << QStringLiteral("The subjects could not be read from the database (");
}

void TestExport::otherFailures()
{
    QFETCH(QString, target);
    QFETCH(bool, database);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(QString, english);
    Export::Request request;
    request.target = m_out->filePath(target);
    request.database = database ? m_folder->databasePath() : m_out->filePath(QStringLiteral("none.skn"));
    const Export::Result result = Export::exportSubjects(request);
    QCOMPARE(int(result.outcome), outcome);
    QVERIFY2(result.message().startsWith(message), qPrintable(result.message()));
    QVERIFY2(result.englishMessage().contains(english), qPrintable(result.englishMessage()));
    QCOMPARE(filesIn(m_out->path()), QStringList{});
    QVERIFY(!QFile::exists(m_out->filePath(QStringLiteral("none.skn")))); // a database is never made
}

void TestExport::subjectsChangedDuringSpssExport_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    const QString longer = QStringLiteral("UPDATE IDE SET FName = '%1' WHERE Code = '008'").arg(QString(40, QChar(0x0645)));
    const QString deleted = QStringLiteral("DELETE FROM IDE WHERE Code = '7'");
    QTest::newRow("SPSS, a subject deleted") << deleted << QStringLiteral("changed.sav") << false;
    QTest::newRow("SPSS, a text made longer") << longer << QStringLiteral("changed.sav") << false;
    QTest::newRow("CSV, a subject deleted") << deleted << QStringLiteral("changed.csv") << true;
    QTest::newRow("CSV, a text made longer") << longer << QStringLiteral("changed.csv") << true;
}

// An SPSS file states its rows and the widths of its texts before the rows;
// a change made meanwhile (by another program) leaves no file. A CSV file
// takes the rows as they come.
void TestExport::subjectsChangedDuringSpssExport()
{
    QFETCH(QString, change);
    QFETCH(QString, name);
    QFETCH(bool, written);
    bool changed = false;
    Export::Request request;
    request.pageRows = 2;
    request.progress = [&](const Export::Progress &progress) {
        if (progress.done == 2 && !changed) {
            RawFile raw(m_folder->databasePath());
            changed = raw.run(change).isEmpty();
        }
        return true;
    };
    const Export::Result result = exportTo(name, request);
    QVERIFY(changed);
    if (written) {
        QVERIFY2(result.ok(), qPrintable(result.englishMessage()));
        QCOMPARE(filesIn(m_out->path()), QStringList{name});
    } else {
        QCOMPARE(result.outcome, Export::Result::ChangedMeanwhile);
        QCOMPARE(result.message(),
                 QStringLiteral("اطلاعات آزمودني ها در حين کار تغيير کرد و فايلي ساخته نشد؛ دوباره امتحان کنيد"));
        QVERIFY(result.englishMessage().startsWith(QStringLiteral("The subjects were changed while the export ran")));
        QCOMPARE(filesIn(m_out->path()), QStringList{});
    }
}

void TestExport::tooManySubjectsForExcel()
{
    // More subjects than a sheet has rows below its header: refused before
    // anything is written. Without the indexes the rows go in quickly.
    {
        RawFile raw(m_folder->databasePath());
        for (const QString &index : raw.run(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'IDE'")))
            QCOMPARE(raw.run(QStringLiteral("DROP INDEX \"%1\"").arg(index)), QStringList());
        QCOMPARE(raw.run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                        "INSERT INTO IDE (Code) SELECT i FROM n")
                             .arg(1048575 - m_subjects.size() + 1)),
                 QStringList());
    }
    const Export::Result result = exportTo(QStringLiteral("many.xlsx"));
    QCOMPARE(result.outcome, Export::Result::TooManyForExcel);
    QCOMPARE(result.message(),
             QStringLiteral("فايل Excel حداکثر 1048575 آزمودني را جا مي دهد؛ فايل CSV يا SPSS را انتخاب کنيد"));
    QVERIFY2(result.englishMessage().startsWith(
                 QStringLiteral("An Excel sheet holds at most 1048575 subjects and there are 1048576")),
             qPrintable(result.englishMessage()));
    QCOMPARE(filesIn(m_out->path()), QStringList{});
}

void TestExport::csvGuardsOnlyWhatWouldRun_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("guarded"); // an apostrophe in front
    QTest::newRow("= formula") << "=1+2" << true;
    QTest::newRow("@ function") << "@SUM(A1:A9)" << true;
    QTest::newRow("tab first") << "\tx" << true;
    QTest::newRow("+ with a command") << "+cmd|' /C calc'!A0" << true;
    QTest::newRow("- with a call") << "-HYPERLINK(\"http://x\")" << true;
    QTest::newRow("- sum of numbers") << "-5-3" << true;
    QTest::newRow("+ with brackets") << "+98 (21) 5555" << true;
    QTest::newRow("a sign alone") << "-" << true;
    QTest::newRow("- Persian digits") << "-۵" << true;
    QTest::newRow("two blanks between") << "+98  21" << true;
    QTest::newRow("negative number") << "-5" << false;
    QTest::newRow("telephone number") << "+98 21 5555 1234" << false;
    QTest::newRow("decimal") << "-2.5" << false;
    QTest::newRow("thousands") << "+1,000" << false;
    QTest::newRow("no sign first") << "5-3" << false;
    QTest::newRow("blank first") << " =1" << false;
    QTest::newRow("Persian") << "علي" << false;
}

// Only text that a spreadsheet would run as a formula gets the apostrophe;
// a plain signed number is the clinic's data as it was typed.
void TestExport::csvGuardsOnlyWhatWouldRun()
{
    QFETCH(QString, text);
    QFETCH(bool, guarded);
    {
        RawFile raw(m_folder->databasePath());
        QSqlQuery insert(QSqlDatabase::database(raw.connection(), false));
        QVERIFY(insert.prepare(QStringLiteral("INSERT INTO IDE (Code, FName, \"Group\") VALUES ('f', ?, 'Z')")));
        insert.addBindValue(text);
        QVERIFY(insert.exec());
    }
    Export::Request request;
    request.search = std::pair(QStringLiteral("Group"), QStringLiteral("Z"));
    const Export::Result result = exportTo(QStringLiteral("guard.csv"), request);
    QVERIFY2(result.ok(), qPrintable(result.englishMessage()));
    const QList<QStringList> rows = csvRows(readCsv(m_out->filePath(QStringLiteral("guard.csv"))).value(QStringLiteral("rows")).toArray());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1).at(1), guarded ? u'\'' + text : text);
}

void TestExport::fileIsTheOwnersOrAsTheOneReplaced_data()
{
    addFormatRows();
}

// A new export is its owner's alone, whatever the umask; one that replaces
// a file has that file's permissions and group (also where the umask would
// take some away); a link under the chosen name is replaced, never followed.
void TestExport::fileIsTheOwnersOrAsTheOneReplaced()
{
    QFETCH(Export::Format, format);
    const mode_t umaskBefore = ::umask(022);
    const auto restore = qScopeGuard([&] { ::umask(umaskBefore); });
    const QString name = QStringLiteral("subjects.") + extension(format);
    const QString path = m_out->filePath(name);

    QVERIFY(exportTo(name).ok());
    QCOMPARE(modeOf(path), mode_t(0600));

    // A file a clinic shares with a group: 0664 of a group of this
    // account's ("users" for root), kept under a umask of 077.
    const gid_t group = ::geteuid() == 0 ? ::getgrnam("users")->gr_gid : ::getegid();
    QVERIFY(::chown(QFile::encodeName(path).constData(), static_cast<uid_t>(-1), group) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 06664) == 0);
    ::umask(077);
    QVERIFY(exportTo(name).ok());
    QCOMPARE(modeOf(path), mode_t(0664)); // never a set-id bit
    QCOMPARE(statOf(path).st_gid, group);
    QCOMPARE(filesIn(m_out->path()), QStringList{name});

    // A link where the file goes: replaced by the owner's file, and what it
    // leads to is left as it was.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    QVERIFY(writeFile(victim, "not the export's"));
    QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0644) == 0);
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(victim, path));
    QVERIFY(exportTo(name).ok());
    QVERIFY(S_ISREG(statOf(path).st_mode));
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(fileBytes(victim), QByteArray("not the export's"));
    QCOMPARE(modeOf(victim), mode_t(0644));
}

QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
