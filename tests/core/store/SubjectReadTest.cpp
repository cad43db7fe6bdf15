// The read of subjects with their answers that an export streams: a page at
// a time by key, within the view's filter, each subject with the first
// Answer row of its code, and what the read spans; on both engines
// (store_subject_read_test, store_subject_read_test_server).
#include <QSqlQuery>
#include <QTest>

#include "RawFile.h"
#include "TestDatabase.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"
#include "store/Records.h"
#include "store/RowCursor.h"
#include "store/SubjectReader.h"

namespace {

struct Row
{
    const char *code; // nullptr: NULL in a file, the empty text on the server (whose columns hold no NULL)
    const char *fName;
    const char *group;
};

QVariant textOrNull(const TestDatabase &db, const char *text)
{
    if (text)
        return QString::fromUtf8(text);
    return db.isServer() ? QVariant(QStringLiteral("")) : QVariant(QMetaType::fromType<QString>());
}

// Inserts IDE rows (codes may repeat or be NULL), and Answer rows: code and
// the one value all 28 items get.
void insert(const TestDatabase &db, const QList<Row> &subjects, const QList<QPair<const char *, const char *>> &answers)
{
    for (const Row &row : subjects) {
        QString error;
        QVERIFY2(db.raw().exec(QStringLiteral("INSERT INTO \"IDE\" (\"Code\", \"FName\", \"Group\") VALUES (?, ?, ?)"),
                               {textOrNull(db, row.code), QString::fromUtf8(row.fName), textOrNull(db, row.group)},
                               &error),
                 qPrintable(error));
    }
    for (const auto &[code, value] : answers) {
        QStringList columns{QStringLiteral("\"Code\"")};
        QStringList values{QStringLiteral("'%1'").arg(QString::fromUtf8(code))};
        for (int item = 1; item <= ItemCount; ++item) {
            columns << QStringLiteral("\"%1\"").arg(item);
            values << QStringLiteral("'%1'").arg(QString::fromUtf8(value));
        }
        QCOMPARE(db.run(QStringLiteral("INSERT INTO \"Answer\" (%1) VALUES (%2)").arg(columns.join(u','), values.join(u','))),
                 QStringList());
    }
}

// Every subject of the view, read in pages of the given size, as
// "code:first name:the answer of item 1 (or -)" texts; the keys must rise.
QStringList readAll(RecordView *view, int page)
{
    const SubjectReader::Span span = SubjectReader(view).span(false);
    QStringList all;
    qint64 after = 0;
    for (;;) {
        const QList<SubjectAnswers> rows = SubjectReader(view).read(after, span.lastKey, page);
        if (view->failed())
            return {QStringLiteral("failed: ") + view->lastError()};
        if (rows.isEmpty())
            break;
        for (const SubjectAnswers &row : rows) {
            if (row.key <= after)
                return {QStringLiteral("keys out of order")};
            after = row.key;
            // The answers are all one value, or all empty without an Answer row.
            const QString item1 = row.answers[0];
            for (const QString &answer : row.answers)
                if (answer != item1)
                    return {QStringLiteral("answers of different rows mixed")};
            if (row.hasAnswerRow == item1.isEmpty())
                return {QStringLiteral("an Answer row without answers, or answers without one")};
            all << QStringLiteral("%1:%2:%3").arg(row.subject.code, row.subject.fName,
                                                 row.hasAnswerRow ? item1 : QStringLiteral("-"));
        }
        if (rows.size() > page)
            return {QStringLiteral("more rows than asked for")};
    }
    return all;
}

} // namespace

class SubjectReadTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void subjectsComeWithTheirFirstAnswerRow_data();
    void subjectsComeWithTheirFirstAnswerRow();
    void searchesNarrowTheRead_data();
    void searchesNarrowTheRead();
    void rowsAddedLaterAreLeftOut();
    void longestTextsInBytes();
    void onlySubjectViewsRead();
    void lockedFileIsAnErrorNotAnEnd();
    void cursorReadsAlikeEitherWay_data();
    void cursorReadsAlikeEitherWay();

private:
    std::optional<TestDatabase> m_db;
};

void SubjectReadTest::init()
{
    m_db.reset();
    m_db.emplace();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    // Stored order: 1, 2, 3, a second 1, a NULL code, 4. Code 3 has two
    // Answer rows (the first wins); 2 and the NULL code have none.
    insert(*m_db,
           {{"1", "Ali", "A"}, {"2", "Babak", "B"}, {"3", "Cyrus", "A"}, {"1", "Dara", "C"}, {nullptr, "Elham", nullptr},
            {"4", "Farid \"F\"", "B"}},
           {{"4", "3"}, {"3", "2"}, {"1", "1"}, {"3", "0"}});
}

void SubjectReadTest::subjectsComeWithTheirFirstAnswerRow_data()
{
    QTest::addColumn<int>("page");
    for (int page : {1, 2, 4, 100})
        QTest::addRow("pages of %d", page) << page;
}

void SubjectReadTest::subjectsComeWithTheirFirstAnswerRow()
{
    QFETCH(int, page);
    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("IDE"));
    view->refresh();
    QCOMPARE(readAll(view, page),
             (QStringList{QStringLiteral("1:Ali:1"), QStringLiteral("2:Babak:-"), QStringLiteral("3:Cyrus:2"),
                          QStringLiteral("1:Dara:1"), QStringLiteral(":Elham:-"), QStringLiteral("4:Farid \"F\":3")}));
    // The current row is where it was: the read moves nothing.
    QCOMPARE(view->getField(QStringLiteral("FName")), QStringLiteral("Ali"));
}

void SubjectReadTest::searchesNarrowTheRead_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("group A") << QStringLiteral("Group") << QStringLiteral("A")
                             << QStringList{QStringLiteral("1:Ali:1"), QStringLiteral("3:Cyrus:2")};
    QTest::newRow("group B") << QStringLiteral("group") << QStringLiteral("B")
                             << QStringList{QStringLiteral("2:Babak:-"), QStringLiteral("4:Farid \"F\":3")};
    // The empty value finds the NULL group too, as the directory's search does.
    QTest::newRow("empty group") << QStringLiteral("Group") << QString() << QStringList{QStringLiteral(":Elham:-")};
    QTest::newRow("a quote, literally") << QStringLiteral("FName") << QStringLiteral("Farid \"F\"")
                                        << QStringList{QStringLiteral("4:Farid \"F\":3")};
    QTest::newRow("nothing matches") << QStringLiteral("Group") << QStringLiteral("Z") << QStringList{};
}

void SubjectReadTest::searchesNarrowTheRead()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QStringList, expected);
    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("IDE"));
    view->setFilter(field, value);
    const SubjectReader::Span span = SubjectReader(view).span(false);
    QCOMPARE(span.count, expected.size());
    QCOMPARE(readAll(view, 1), expected);
}

void SubjectReadTest::rowsAddedLaterAreLeftOut()
{
    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("IDE"));
    view->refresh();
    const SubjectReader::Span span = SubjectReader(view).span(false);
    QCOMPARE(span.count, 6);
    const QList<SubjectAnswers> first = SubjectReader(view).read(0, span.lastKey, 3);
    QCOMPARE(first.size(), 3);
    insert(*m_db, {{"9", "Later", "A"}}, {});
    QList<SubjectAnswers> rest = SubjectReader(view).read(first.last().key, span.lastKey, 100);
    QCOMPARE(rest.size(), 3);
    QCOMPARE(rest.last().subject.code, QStringLiteral("4"));
    QCOMPARE(rest.last().key, span.lastKey);
    // After the last key, and with no room between the two keys, nothing.
    QVERIFY(SubjectReader(view).read(span.lastKey, span.lastKey, 100).isEmpty());
    QVERIFY(!view->failed());
    QCOMPARE(SubjectReader(view).span(false).count, 7);
}

// The longest texts in UTF-8 bytes, as an SPSS file's string widths need
// them: a Persian letter is two.
void SubjectReadTest::longestTextsInBytes()
{
    insert(*m_db, {{"10", "محمدرضا", "A"}}, {});
    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("IDE"));
    view->refresh();
    QCOMPARE(SubjectReader(view).span(false).longest, QList<qint64>{});
    const SubjectReader::Span span = SubjectReader(view).span(true);
    QCOMPARE(span.longest.size(), 15);
    QCOMPARE(span.longest.at(0), 2);  // Code "10"
    QCOMPARE(span.longest.at(1), 14); // FName محمدرضا: 7 letters of two bytes, more than the 9 of "Farid \"F\""
    QCOMPARE(span.longest.at(2), 0);  // LName: all empty
    view->setFilter(QStringLiteral("Group"), QStringLiteral("A"));
    QCOMPARE(SubjectReader(view).span(true).longest.at(1), 14);
}

void SubjectReadTest::onlySubjectViewsRead()
{
    AssessmentStore store;
    RecordView *answers = store.open(QStringLiteral("Answer"));
    QVERIFY(SubjectReader(answers).read(0, 100, 10).isEmpty());
    QVERIFY(answers->failed());
    QCOMPARE(SubjectReader(answers).span(false).count, 0);
    QVERIFY(answers->failed());

    RecordView *subjects = store.open(QStringLiteral("IDE"));
    subjects->setFilter(QStringLiteral("NoSuchField"), QStringLiteral("x"));
    QVERIFY(SubjectReader(subjects).read(0, 100, 10).isEmpty());
    QVERIFY(subjects->failed());
    store.close();
    QVERIFY(SubjectReader(subjects).read(0, 100, 10).isEmpty());
    QVERIFY(subjects->failed());
}

void SubjectReadTest::lockedFileIsAnErrorNotAnEnd()
{
    const int busyBefore = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    AssessmentStore store;
    AssessmentStore::setBusyTimeout(busyBefore);
    RecordView *view = store.open(QStringLiteral("IDE"));
    view->refresh();
    const SubjectReader::Span span = SubjectReader(view).span(false);

    RawDatabase holder(*m_db, 0);
    QVERIFY(holder.hold(RawDatabase::Everything));
    QVERIFY(SubjectReader(view).read(0, span.lastKey, 10).isEmpty());
    QVERIFY2(view->failed() && view->failure() == RecordView::Failure::Busy, qPrintable(view->lastError()));
    SubjectReader(view).span(true);
    QVERIFY(view->failed());
    QCOMPARE(view->failure(), RecordView::Failure::Busy);
    holder.rollback();
    QCOMPARE(SubjectReader(view).read(0, span.lastKey, 10).size(), 6);
    QVERIFY(!view->failed());
}

void SubjectReadTest::cursorReadsAlikeEitherWay_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QVariantList>("binds");
    QTest::addColumn<QStringList>("expected"); // each row's values joined by |, NULL as (null)

    QTest::newRow("texts, numbers and NULL")
        << QStringLiteral("SELECT ID, Code, FName, \"Group\" FROM IDE WHERE ID > ? ORDER BY ID LIMIT ?") << 4
        << QVariantList{qint64(3), 2}
        << QStringList{QStringLiteral("4|1|Dara|C"), QStringLiteral("5|(null)|Elham|(null)")};
    QTest::newRow("a bound text with a quote")
        << QStringLiteral("SELECT ID, FName FROM IDE WHERE FName = ?") << 2 << QVariantList{QStringLiteral("Farid \"F\"")}
        << QStringList{QStringLiteral("6|Farid \"F\"")};
    QTest::newRow("Persian text, and a null text bound as empty")
        << QStringLiteral("SELECT 7, 'محمدرضا ک ي', ? = ''") << 3 << QVariantList{QVariant(QString())}
        << QStringList{QStringLiteral("7|محمدرضا ک ي|1")};
    QTest::newRow("no rows") << QStringLiteral("SELECT ID FROM IDE WHERE Code = ?") << 1 << QVariantList{QStringLiteral("x")}
                             << QStringList{};
    QTest::newRow("bad SQL") << QStringLiteral("SELECT Missing FROM IDE") << 1 << QVariantList{}
                             << QStringList{QStringLiteral("failed: no such column: Missing")};
}

// The engine's own calls and QSqlQuery read the same values, NULLs and
// failures from the same SQL (SQLite's: the server has no such calls).
void SubjectReadTest::cursorReadsAlikeEitherWay()
{
    if (m_db->isServer())
        QSKIP("the engine's own calls are SQLite's; the file run covers them");
    QFETCH(QString, sql);
    QFETCH(int, columns);
    QFETCH(QVariantList, binds);
    QFETCH(QStringList, expected);
    RawFile raw(m_db->folder().databasePath());
    for (const RowCursor::Through through : {RowCursor::Through::Engine, RowCursor::Through::Query}) {
        const QSqlDatabase db = QSqlDatabase::database(raw.connection(), false);
        RowCursor cursor(db, sql, binds, through);
        QCOMPARE(cursor.throughEngine(), through == RowCursor::Through::Engine);
        QStringList rows;
        while (cursor.next()) {
            QStringList values{QString::number(cursor.integer(0))};
            for (int column = 1; column < columns; ++column)
                values << (cursor.isNull(column) ? QStringLiteral("(null)") : cursor.text(column));
            rows << values.join(u'|');
        }
        if (cursor.failed())
            rows << QStringLiteral("failed: ") + cursor.error();
        QCOMPARE(rows, expected);
    }
}

QTEST_GUILESS_MAIN(SubjectReadTest)
#include "SubjectReadTest.moc"
