// Reads for long lists and grids (names in Persian order, rows by page and
// by position), on both engines (store_listing_test, store_listing_test_server),
// and the upgrade of a file of the previous schema version.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QTest>

#include <optional>

#include "ProgramFolder.h"
#include "RawFile.h"
#include "TestDatabase.h"
#include "TestFiles.h"
#include "store/AssessmentStore.h"
#include "store/History.h"
#include "store/PagedRows.h"
#include "store/RecordView.h"
#include "store/Schema.h"

namespace {

// Inserts subjects straight into the database: code n + 1 has names[n].
void insertNames(const TestDatabase &db, const QStringList &firstNames, const QStringList &lastNames = {})
{
    db.run(QStringLiteral("BEGIN"));
    const int base = db.value(QStringLiteral("SELECT count(*) FROM \"IDE\"")).toInt();
    for (int n = 0; n < qMax(firstNames.size(), lastNames.size()); ++n) {
        // The empty text, never NULL (which the server's columns refuse).
        const QString first = firstNames.value(n), last = lastNames.value(n);
        db.raw().exec(QStringLiteral("INSERT INTO \"IDE\" (\"Code\", \"FName\", \"LName\", \"Group\") VALUES (?, ?, ?, ?)"),
                      {QString::number(base + n + 1), first.isNull() ? QStringLiteral("") : first,
                       last.isNull() ? QStringLiteral("") : last, QString(QChar(u'A' + (base + n) % 3))});
    }
    db.run(QStringLiteral("COMMIT"));
}

// Runs the rest of a test only on a database made for it.
#define REQUIRE_DATABASE(db) QVERIFY2((db).isValid(), qPrintable((db).error()))

// Runs the rest of a test only on the file.
#define FILE_ONLY()                                                                                                    \
    if (TestDatabase::runEngine() == TestDatabase::Server)                                                            \
    QSKIP("a property of the database file; the file run covers it")

// Every distinct value of a field, read in pages of the given size.
QStringList allValues(RecordView *view, const QString &field, const QString &prefix, int page)
{
    QStringList all;
    for (;;) {
        const QStringList more = view->distinctValues(field, prefix, all.isEmpty() ? QString() : all.last(), page);
        if (view->failed() || more.isEmpty())
            break;
        all += more;
        if (more.size() < page)
            break;
    }
    return all;
}

// Each row of a table as one text (NULL and empty told apart), in stored order.
QStringList dump(const RawFile &raw, const QString &table)
{
    QSqlQuery query(QSqlDatabase::database(raw.connection(), false));
    query.setForwardOnly(true);
    QStringList rows;
    if (!query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table)))
        return {query.lastError().text()};
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << (query.isNull(i) ? QStringLiteral("NULL") : u'\'' + query.value(i).toString() + u'\'');
        rows << values.join(u'|');
    }
    return rows;
}

// A database file saved by an earlier release, of that schema version:
// version 1 has neither the Persian order indexes nor the flag setting,
// version 2 lacks the flag setting (Theme.Flag).
QString fixture(int version)
{
    return QStringLiteral(NORAVEL_STORE_FIXTURES "/dgbh-v%1.skn").arg(version);
}

// The columns of a table, in order, with their declared types.
QStringList columnsOf(const RawFile &raw, const QString &table)
{
    return raw.run(QStringLiteral("SELECT name || ' ' || type FROM pragma_table_info('%1')").arg(table));
}

} // namespace

class ListingTest : public QObject
{
    Q_OBJECT

private slots:
    void namesComeInPersianOrder();
    void typedBeginningNarrowsTheNames_data();
    void typedBeginningNarrowsTheNames();
    void namesArePagedWithoutGapsOrRepeats();
    void namesIgnoreTheFilterAndMoveNothing();
    void sqliteToolKeepsTheOrderIndexes();
    void rowsAreReadByPage_data();
    void rowsAreReadByPage();
    void positionsMatchStoredOrder_data();
    void positionsMatchStoredOrder();
    void failedReadsAreReported();
    void hasRowsWithoutCounting();
    void olderFileIsUpgradedOnce_data();
    void olderFileIsUpgradedOnce();
    void failedUpgradeLeavesTheFileAlone_data();
    void failedUpgradeLeavesTheFileAlone();
};

void ListingTest::namesComeInPersianOrder()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    // Persian order, with the letters that binary order gets wrong: پ چ ژ گ
    // after their base letters, و before ه, and the Arabic and Persian forms
    // of kaf and yeh as one letter. Names of equal key keep their own order.
    const QStringList expected = {
        QStringLiteral("Zoe"),     // Latin text sorts before the Persian letters
        QStringLiteral("آرش"),     QStringLiteral("احمد"),   QStringLiteral("بهرام"), QStringLiteral("پرويز"),
        QStringLiteral("تينا"),    QStringLiteral("جواد"),   QStringLiteral("چنگيز"), QStringLiteral("حسن"),
        QStringLiteral("زهره"),    QStringLiteral("ژاله"),   QStringLiteral("سارا"),  QStringLiteral("علي"),
        QStringLiteral("علی"),     QStringLiteral("عليرضا"),
        QStringLiteral("علي‌رضا"), // with a zero-width non-joiner: read as عليرضا, spelt after it  QStringLiteral("كاوه"),   QStringLiteral("کامران"), QStringLiteral("کيوان"),
        QStringLiteral("گلناز"),   QStringLiteral("لادن"),   QStringLiteral("وحيد"),  QStringLiteral("هادي"),
        QStringLiteral("يوسف"),    QStringLiteral("ياسمن").replace(u'\u064A', u'\u06CC'),
    };
    QStringList shuffled = expected;
    std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
    shuffled << expected.at(3) << expected.at(9) << QString(); // repeats and an empty name are not listed
    insertNames(db, shuffled);
    db.run(QStringLiteral("INSERT INTO \"IDE\" (\"Code\") VALUES ('null name')"));

    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("IDE"));
    const QStringList listed = allValues(view, QStringLiteral("FName"), QString(), 100);
    QVERIFY2(!view->failed(), qPrintable(view->lastError()));
    // "ياسمن" (Persian yeh) and "يوسف" (Arabic yeh) sort by their second letter.
    QStringList sorted = expected;
    sorted.swapItemsAt(sorted.size() - 1, sorted.size() - 2);
    QCOMPARE(listed, sorted);
    // Last names are listed the same way.
    insertNames(db, {}, {QStringLiteral("گودرزي"), QStringLiteral("کريمي"), QStringLiteral("کريمي")});
    QCOMPARE(view->distinctValues(QStringLiteral("lname"), QString(), QString(), 10),
             (QStringList{QStringLiteral("کريمي"), QStringLiteral("گودرزي")}));
}

void ListingTest::typedBeginningNarrowsTheNames_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("nothing typed") << QString() << QStringList{"Ali", "O'Neil", "ژاله", "علي", "علی", "عليرضا", "كاوه", "کيوان", "گلناز"};
    QTest::newRow("Persian yeh finds both forms") << QStringLiteral("علی") << QStringList{"علي", "علی", "عليرضا"};
    QTest::newRow("Arabic yeh finds both forms") << QStringLiteral("علير") << QStringList{"عليرضا"};
    QTest::newRow("keheh finds Arabic kaf, not gaf") << QStringLiteral("ک") << QStringList{"كاوه", "کيوان"};
    QTest::newRow("gaf") << QStringLiteral("گ") << QStringList{"گلناز"};
    QTest::newRow("zain is not jeh") << QStringLiteral("ز") << QStringList();
    QTest::newRow("jeh") << QStringLiteral("ژا") << QStringList{"ژاله"};
    QTest::newRow("quote taken literally") << QStringLiteral("O'") << QStringList{"O'Neil"};
    QTest::newRow("SQL text taken literally") << QStringLiteral("' OR ''='") << QStringList();
    QTest::newRow("whole name") << QStringLiteral("گلناز") << QStringList{"گلناز"};
    QTest::newRow("longer than any name") << QStringLiteral("گلنازها") << QStringList();
}

void ListingTest::typedBeginningNarrowsTheNames()
{
    QFETCH(QString, prefix);
    QFETCH(QStringList, names);
    TestDatabase db;
    REQUIRE_DATABASE(db);
    insertNames(db, {QStringLiteral("گلناز"), QStringLiteral("علي"), QStringLiteral("کيوان"),
                                        QStringLiteral("عليرضا"), QStringLiteral("ژاله"), QStringLiteral("O'Neil"),
                                        QStringLiteral("كاوه"), QStringLiteral("علی"), QStringLiteral("Ali")});
    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("IDE"));
    QCOMPARE(allValues(view, QStringLiteral("FName"), prefix, 2), names);
    QVERIFY(!view->failed());
}

void ListingTest::namesArePagedWithoutGapsOrRepeats()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    // Many rows per name, and names of equal key, so that pages end inside
    // a run of equal names and inside a run of equal keys.
    QStringList names;
    for (int n = 0; n < 300; ++n)
        names << QStringLiteral("نام %1").arg(n % 37) << QStringLiteral("علي") << QStringLiteral("علی")
              << QStringLiteral("عل\u064A\u200C");
    insertNames(db, names);
    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("IDE"));
    const QStringList whole = view->distinctValues(QStringLiteral("FName"), QString(), QString(), 1000);
    QCOMPARE(whole.size(), 37 + 3);
    QCOMPARE(QSet<QString>(whole.cbegin(), whole.cend()).size(), whole.size());
    for (int page : {1, 2, 3, 7})
        QCOMPARE(allValues(view, QStringLiteral("FName"), QString(), page), whole);
    // From a value in the middle of an equal-key run.
    const qsizetype middle = whole.indexOf(QStringLiteral("علی"));
    QVERIFY(middle > 0);
    QCOMPARE(view->distinctValues(QStringLiteral("FName"), QString(), whole.at(middle), 2), whole.mid(middle + 1, 2));
    // After the last value there is nothing.
    QCOMPARE(view->distinctValues(QStringLiteral("FName"), QString(), whole.last(), 5), QStringList());
}

void ListingTest::namesIgnoreTheFilterAndMoveNothing()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    insertNames(db, {QStringLiteral("سارا"), QStringLiteral("بهرام"), QStringLiteral("نرگس")});
    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("IDE"));
    view->setFilter(QStringLiteral("Code"), QStringLiteral("2"));
    QSignalSpy moved(view, &RecordView::currentChanged);
    QCOMPARE(view->distinctValues(QStringLiteral("FName"), QString(), QString(), 10),
             (QStringList{QStringLiteral("بهرام"), QStringLiteral("سارا"), QStringLiteral("نرگس")}));
    QCOMPARE(view->getField(QStringLiteral("FName")), QStringLiteral("بهرام"));
    QCOMPARE(view->recordCount(), 1);

    // A pending new row and its edits stay; neither it nor a read shows it.
    view->addNew();
    view->setField(QStringLiteral("FName"), QStringLiteral("پرويز"));
    QCOMPARE(view->distinctValues(QStringLiteral("FName"), QString(), QString(), 10).size(), 3);
    QCOMPARE(view->readRows({QStringLiteral("FName")}, RecordView::Direction::Forward, RecordView::Start, 0, 10).size(), 1);
    QVERIFY(view->isNewPending());
    QCOMPARE(view->getField(QStringLiteral("FName")), QStringLiteral("پرويز"));
    QCOMPARE(moved.count(), 1); // the addNew only

    // Only the fields with a Persian order index are listed.
    for (const QString &field : {QStringLiteral("Group"), QStringLiteral("Code"), QStringLiteral("FName\" --")}) {
        QCOMPARE(view->distinctValues(field, QString(), QString(), 10), QStringList());
        QVERIFY2(view->failed(), qPrintable(field));
    }
    view->distinctValues(QStringLiteral("FName"), QString(), QString(), 1);
    QVERIFY(!view->failed()); // the next good read clears the error
}

// The order indexes use only SQLite's own functions: the standard tool reads
// and writes the file, and what it writes is listed in its place.
void ListingTest::sqliteToolKeepsTheOrderIndexes()
{
    FILE_ONLY();
    TestDatabase db(TestDatabase::File);
    REQUIRE_DATABASE(db);
    insertNames(db, {QStringLiteral("بهرام"), QStringLiteral("تينا")});
    QProcess tool;
    tool.start(QStringLiteral(NORAVEL_SQLITE3), {db.folder().databasePath()});
    QVERIFY(tool.waitForStarted());
    tool.write("INSERT INTO IDE (Code, FName) VALUES ('9', 'پرويز');\n"
               "UPDATE IDE SET FName = 'ژاله' WHERE Code = '1';\n"
               "PRAGMA integrity_check;\n"
               "SELECT FName FROM IDE ORDER BY " + Schema::persianOrderKey(QStringLiteral("FName")).toUtf8() + ";\n");
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("ok"), QStringLiteral("پرويز"), QStringLiteral("تينا"), QStringLiteral("ژاله")}));
    QCOMPARE(tool.readAllStandardError(), QByteArray());

    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("IDE"));
    QCOMPARE(view->distinctValues(QStringLiteral("FName"), QString(), QString(), 10),
             (QStringList{QStringLiteral("پرويز"), QStringLiteral("تينا"), QStringLiteral("ژاله")}));
}

void ListingTest::rowsAreReadByPage_data()
{
    QTest::addColumn<QString>("filterField"); // empty: no filter
    QTest::addColumn<QString>("filterValue");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("fromCode"); // 0: from the first (or last) row
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("codes");

    // Codes 1 ... 10 are groups A B C A B C ...
    QTest::newRow("first rows") << "" << "" << true << 0 << 0 << 3 << QStringList{"1", "2", "3"};
    QTest::newRow("skipping") << "" << "" << true << 0 << 4 << 2 << QStringList{"5", "6"};
    QTest::newRow("after a row") << "" << "" << true << 7 << 0 << 5 << QStringList{"8", "9", "10"};
    QTest::newRow("last rows, in stored order") << "" << "" << false << 0 << 0 << 2 << QStringList{"9", "10"};
    QTest::newRow("before a row, skipping") << "" << "" << false << 6 << 1 << 2 << QStringList{"3", "4"};
    QTest::newRow("past the end") << "" << "" << true << 0 << 10 << 3 << QStringList();
    QTest::newRow("within a filter") << "Group" << "B" << true << 0 << 1 << 5 << QStringList{"5", "8"};
    QTest::newRow("within a filter, backward") << "Group" << "C" << false << 9 << 0 << 2 << QStringList{"3", "6"};
    QTest::newRow("a filter nothing matches") << "Group" << "Z" << true << 0 << 0 << 5 << QStringList();
}

void ListingTest::rowsAreReadByPage()
{
    QFETCH(QString, filterField);
    QFETCH(QString, filterValue);
    QFETCH(bool, forward);
    QFETCH(int, fromCode);
    QFETCH(int, skip);
    QFETCH(int, count);
    QFETCH(QStringList, codes);

    TestDatabase db;
    REQUIRE_DATABASE(db);
    QStringList names;
    for (int n = 1; n <= 10; ++n)
        names << QStringLiteral("N%1").arg(n);
    insertNames(db, names);
    // IDs with a gap: the keys are not the positions.
    QCOMPARE(db.run(QStringLiteral("UPDATE \"IDE\" SET \"ID\" = \"ID\" + 100 WHERE \"ID\" > 5")), QStringList());
    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("IDE"));
    if (!filterField.isEmpty())
        view->setFilter(filterField, filterValue);
    qint64 from = forward ? RecordView::Start : RecordView::End;
    if (fromCode) {
        RecordView *lookup = store.open(QStringLiteral("IDE"));
        lookup->setFilter(QStringLiteral("Code"), QString::number(fromCode));
        from = lookup->getField(QStringLiteral("ID")).toLongLong();
    }
    const QString current = view->getField(QStringLiteral("Code"));
    const QList<RecordView::Row> rows =
        view->readRows({QStringLiteral("code"), QStringLiteral("FName")},
                       forward ? RecordView::Direction::Forward : RecordView::Direction::Backward, from, skip, count);
    QVERIFY2(!view->failed(), qPrintable(view->lastError()));
    QStringList read;
    for (const RecordView::Row &row : rows) {
        QCOMPARE(row.values.size(), 2);
        QCOMPARE(row.values.at(1), QStringLiteral("N") + row.values.at(0));
        read << row.values.at(0);
    }
    QCOMPARE(read, codes);
    QCOMPARE(view->getField(QStringLiteral("Code")), current); // the current row stays

    view->readRows({QStringLiteral("Code"), QStringLiteral("Nope")}, RecordView::Direction::Forward,
                   RecordView::Start, 0, 5);
    QVERIFY(view->failed());
}

void ListingTest::positionsMatchStoredOrder_data()
{
    QTest::addColumn<QString>("group"); // empty: every row
    QTest::newRow("every row") << "";
    QTest::newRow("one group") << "B";
}

// Rows asked for in any order, far apart or near, come at their places, and
// only a few pages are held.
void ListingTest::positionsMatchStoredOrder()
{
    QFETCH(QString, group);
    TestDatabase db;
    REQUIRE_DATABASE(db);
    QStringList names;
    for (int n = 1; n <= 1000; ++n)
        names << QStringLiteral("N%1").arg(n);
    insertNames(db, names);
    // Deleted rows leave gaps in the keys.
    QCOMPARE(db.run(QStringLiteral("DELETE FROM \"IDE\" WHERE \"ID\" % 7 = 3 OR \"ID\" BETWEEN 400 AND 450")),
             QStringList());
    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("IDE"));
    if (!group.isEmpty())
        view->setFilter(QStringLiteral("Group"), group);
    QStringList expected; // every code of the view, in stored order
    {
        RecordView *walk = store.open(QStringLiteral("IDE"));
        if (!group.isEmpty())
            walk->setFilter(QStringLiteral("Group"), group);
        for (; walk->hasCurrent(); walk->moveNext())
            expected << walk->getField(QStringLiteral("Code"));
    }

    PagedRows rows(view, {QStringLiteral("Code")}, 16, 3);
    QVERIFY(rows.reload());
    QCOMPARE(rows.rowCount(), expected.size());
    QVERIFY(!rows.row(-1));
    QVERIFY(!rows.row(expected.size()));

    // The last row first: read back from the end, without walking the table.
    QCOMPARE(rows.row(expected.size() - 1)->values.first(), expected.last());
    QCOMPARE(rows.rowsSkipped(), 0);
    // A screen scrolled down from the top, one row at a time, walks nothing.
    for (int position = 0; position < 60; ++position)
        QCOMPARE(rows.row(position)->values.first(), expected.at(position));
    QCOMPARE(rows.rowsSkipped(), 0);
    QVERIFY(rows.heldPages() <= 3);
    // Jumps, near and far, land on the right rows.
    const qsizetype n = expected.size();
    for (qsizetype position : {n / 2, n / 2 + 40, n / 3, n - 20, qsizetype(5), n / 2 - 100, n / 2 + 1}) {
        QCOMPARE(rows.row(position)->values.first(), expected.at(position));
        QVERIFY(rows.heldPages() <= 3);
    }
    // Dragging the scrollbar down by small steps walks only the steps.
    const qint64 before = rows.rowsSkipped();
    int steps = 0;
    for (qsizetype position = 0; position < n; position += 23, ++steps)
        QCOMPARE(rows.row(position)->values.first(), expected.at(position));
    QVERIFY2(rows.rowsSkipped() - before <= steps * 23, qPrintable(QString::number(rows.rowsSkipped() - before)));

    // A deletion is seen after reload().
    RecordView *remove = store.open(QStringLiteral("IDE"));
    remove->setFilter(QStringLiteral("Code"), expected.at(10));
    QVERIFY(remove->deleteCurrent());
    QVERIFY(rows.reload());
    QCOMPARE(rows.rowCount(), n - 1);
    QCOMPARE(rows.row(10)->values.first(), expected.at(11));
}

void ListingTest::failedReadsAreReported()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    insertNames(db, {QStringLiteral("بهرام"), QStringLiteral("تينا")});
    const int busyBefore = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    AssessmentStore store;
    AssessmentStore::setBusyTimeout(busyBefore);
    RecordView *view = store.open(QStringLiteral("IDE"));
    PagedRows rows(view, {QStringLiteral("Code")});

    RawDatabase holder(db, 0);
    QVERIFY(holder.hold(RawDatabase::Everything));
    QCOMPARE(view->distinctValues(QStringLiteral("FName"), QString(), QString(), 5), QStringList());
    QVERIFY2(view->failed(), "a locked read gave names");
    QCOMPARE(view->failure(), RecordView::Failure::Busy);
    QCOMPARE(view->readRows({QStringLiteral("Code")}, RecordView::Direction::Forward, RecordView::Start, 0, 5).size(), 0);
    QVERIFY(view->failed());
    QVERIFY(!rows.reload());
    QCOMPARE(rows.rowCount(), 0);
    holder.rollback();

    QVERIFY(rows.reload());
    QCOMPARE(rows.rowCount(), 2);
    QVERIFY(holder.hold(RawDatabase::Everything));
    QVERIFY(!rows.row(1)); // a page that cannot be read is not shown as empty rows
    QVERIFY(view->failed());
    holder.rollback();
    QCOMPARE(rows.row(1)->values.first(), QStringLiteral("2"));
}

// Whether a view has a row, answered by one row read: an empty table, a
// filter, a NULL that an empty filter value matches, a pending row, and a
// read the file refuses (which is not "no rows").
void ListingTest::hasRowsWithoutCounting()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    const int busyBefore = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    AssessmentStore store;
    AssessmentStore::setBusyTimeout(busyBefore);
    RecordView *view = store.open(QStringLiteral("IDE"));
    QVERIFY(!view->hasRows());
    QVERIFY(!view->failed());
    view->addNew();
    QVERIFY(view->hasRows());
    view->refresh();
    QVERIFY(!view->hasRows());

    insertNames(db, {QStringLiteral("بهرام"), QStringLiteral("تينا")});
    db.run(QStringLiteral("INSERT INTO \"IDE\" (\"Code\") VALUES ('3')")); // FName NULL in the file, empty on the server
    QVERIFY(view->hasRows());
    view->setFilter(QStringLiteral("FName"), QStringLiteral("تينا"));
    QVERIFY(view->hasRows());
    view->setFilter(QStringLiteral("FName"), QStringLiteral("تين"));
    QVERIFY(!view->hasRows());
    view->setFilter(QStringLiteral("FName"), QString());
    QVERIFY(view->hasRows());
    QCOMPARE(view->hasRows(), view->recordCount() > 0);

    RawDatabase holder(db, 0);
    QVERIFY(holder.hold(RawDatabase::Everything));
    view->refresh();
    QVERIFY(!view->hasRows());
    QCOMPARE(view->failure(), RecordView::Failure::Busy);
    view->addNew(); // a pending row needs no read
    QVERIFY(view->hasRows());
    QVERIFY(!view->failed());
    holder.rollback();
}

void ListingTest::olderFileIsUpgradedOnce_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("lookupIndexes"); // the file has the indexes of version 1
    QTest::addColumn<int>("subjects");
    QTest::addColumn<QString>("theme");      // TH, Name, Adress as stored
    QTest::addColumn<QStringList>("names");  // the first names in Persian order
    QTest::addColumn<QString>("flag");       // the flag setting as stored (a file of version 3 has one)
    QTest::newRow("a file of version 1")
        << 1 << true << 5 << QStringLiteral("11|نام کلينيک را در بخش تنظيمات وارد کنيد|")
        << QStringList{QStringLiteral("بهروز"), QStringLiteral("پريسا"), QStringLiteral("چنگيز"),
                       QStringLiteral("ژاله"), QStringLiteral("علي")}
        << QString();
    QTest::newRow("a file of version 1 without its lookup indexes")
        << 1 << false << 5 << QStringLiteral("11|نام کلينيک را در بخش تنظيمات وارد کنيد|")
        << QStringList{QStringLiteral("بهروز"), QStringLiteral("پريسا"), QStringLiteral("چنگيز"),
                       QStringLiteral("ژاله"), QStringLiteral("علي")}
        << QString();
    QTest::newRow("a file of version 2")
        << 2 << true << 3 << QStringLiteral("4|کلينيک مشاوره آرامش|تهران، خيابان وليعصر، پلاک 12")
        << QStringList{QStringLiteral("سيما"), QStringLiteral("کاوه"), QStringLiteral("نگار")} << QString();
    QTest::newRow("a file of version 3")
        << 3 << true << 4 << QStringLiteral("7|مرکز مشاوره رويش|اصفهان، خيابان چهارباغ، کوچه 5")
        << QStringList{QStringLiteral("آزاده"), QStringLiteral("بهزاد"), QStringLiteral("ژيلا"),
                       QStringLiteral("مهرداد")}
        << QStringLiteral("9:2,28:1");
    QTest::newRow("a file of version 4")
        << 4 << true << 3 << QStringLiteral("3|کلينيک سلامت روان مهر|شيراز، خيابان زند")
        << QStringList{QStringLiteral("کامران"), QStringLiteral("نسرين")} << QStringLiteral("28:1");
}

void ListingTest::olderFileIsUpgradedOnce()
{
    FILE_ONLY();
    QFETCH(int, version);
    QFETCH(bool, lookupIndexes);
    QFETCH(int, subjects);
    QFETCH(QString, theme);
    QFETCH(QStringList, names);
    QFETCH(QString, flag);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.databasePath();
    const QString built = ProgramFolder::builtProgramFolder() + QStringLiteral("/DGBH.skn");
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::copy(fixture(version), path));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QStringList ide, answer, qus, history;
    {
        RawFile raw(path);
        QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")), QString::number(version));
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE '%_Order'")),
                 version == 1 ? QStringLiteral("0") : QStringLiteral("2"));
        QStringList themeColumns{QStringLiteral("TH TEXT"), QStringLiteral("Name TEXT"), QStringLiteral("Adress TEXT")};
        if (version >= 3)
            themeColumns << QStringLiteral("Flag TEXT");
        QCOMPARE(columnsOf(raw, QStringLiteral("Theme")), themeColumns);
        // The history came with version 4: its table and three indexes.
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'History%'")),
                 version >= 4 ? QStringLiteral("4") : QStringLiteral("0"));
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM pragma_table_info('IDE') WHERE name = 'Person'")),
                 QStringLiteral("0"));
        if (!lookupIndexes) {
            for (const char *index : {"IDE_Code", "IDE_FName", "IDE_LName", "IDE_Group", "Answer_Code", "QUS_code"})
                QCOMPARE(raw.run(QStringLiteral("DROP INDEX %1").arg(QLatin1String(index))), QStringList());
        }
        ide = dump(raw, QStringLiteral("IDE"));
        if (version >= 4)
            history = raw.run(QStringLiteral("SELECT \"Action\" || ' ' || Code FROM History ORDER BY ID"));
        answer = dump(raw, QStringLiteral("Answer"));
        qus = raw.run(QStringLiteral("SELECT code || QU || P1 || P2 || P3 || P4 FROM QUS ORDER BY rowid"));
        QCOMPARE(raw.run(QStringLiteral("SELECT TH || '|' || Name || '|' || Adress FROM Theme")), QStringList{theme});
        QCOMPARE(ide.size(), subjects);
    }

    // A check of the file (as before a restore) finds it usable and writes nothing.
    const QByteArray older = fileBytes(path);
    const AssessmentStore::FileCheck check = AssessmentStore::checkFile(path);
    QCOMPARE(check.verdict, AssessmentStore::FileCheck::Usable);
    QCOMPARE(fileBytes(path), older);

    {
        AssessmentStore store;
        QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
        RecordView *view = store.open(QStringLiteral("IDE"));
        QCOMPARE(view->distinctValues(QStringLiteral("FName"), QString(), QString(), 10), names);
        // The settings row as it was, with the flag setting empty (the
        // standard rule) where the file had none.
        RecordView *settings = store.open(QStringLiteral("Theme"));
        QCOMPARE(settings->recordCount(), 1);
        QCOMPARE(QStringList({settings->getField(QStringLiteral("TH")), settings->getField(QStringLiteral("Name")),
                              settings->getField(QStringLiteral("Adress"))})
                     .join(u'|'),
                 theme);
        QCOMPARE(settings->getField(QStringLiteral("Flag")), flag);
        // ... which the store writes like every other field.
        settings->setField(QStringLiteral("Flag"), QStringLiteral("off"));
        QVERIFY2(settings->update(), qPrintable(settings->lastError()));
        // No subject is deleted yet, and the first change of a subject is in the history.
        QString error;
        QVERIFY(store.deletedSubjects(10, &error).isEmpty());
        QCOMPARE(error, QString());
        RecordView *subject = store.open(QStringLiteral("IDE"));
        subject->addNew();
        subject->setField(QStringLiteral("Code"), QStringLiteral("999"));
        QVERIFY(subject->update());
        QVERIFY(subject->deleteCurrent());
        const QList<History::Entry> deleted = store.deletedSubjects(10, &error);
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted.first().code, QStringLiteral("999"));
        QCOMPARE(store.bringBack(deleted.first().id, &error), AssessmentStore::BringBack::Done);
        subject->setFilter(QStringLiteral("Code"), QStringLiteral("999"));
        QVERIFY(subject->deleteCurrent());
    }
    {
        RawFile raw(path);
        QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), Schema::Version);
        QCOMPARE(raw.run(QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
        // Every subject is its person's only test: the person's key empty.
        QStringList withPerson;
        for (const QString &row : std::as_const(ide))
            withPerson << row + QStringLiteral("|NULL");
        QCOMPARE(dump(raw, QStringLiteral("IDE")), withPerson);
        QCOMPARE(dump(raw, QStringLiteral("Answer")), answer);
        // The flag's change is the clinic's entry (no subject's code), then the subject's own.
        QCOMPARE(raw.run(QStringLiteral("SELECT \"Action\" || ' ' || Code FROM History ORDER BY ID")),
                 (history + QStringList{QStringLiteral("settings "), QStringLiteral("register 999"),
                                        QStringLiteral("delete 999"), QStringLiteral("undelete 999"),
                                        QStringLiteral("delete 999")}));
        QCOMPARE(raw.run(QStringLiteral("SELECT code || QU || P1 || P2 || P3 || P4 FROM QUS ORDER BY rowid")), qus);
        QCOMPARE(raw.run(QStringLiteral("SELECT TH || '|' || Name || '|' || Adress || '|' || Flag FROM Theme")),
                 QStringList{theme + QStringLiteral("|off")});
        // The upgraded file has exactly the tables, columns and indexes of a
        // new file, made the same way.
        RawFile fresh(built);
        for (const Schema::Table &table : Schema::tables())
            QCOMPARE(columnsOf(raw, table.name), columnsOf(fresh, table.name));
        const QString indexes = QStringLiteral("SELECT name || ': ' || sql FROM sqlite_master WHERE type = 'index' "
                                               "ORDER BY name");
        QCOMPARE(raw.run(indexes), fresh.run(indexes));
        QCOMPARE(raw.run(indexes).size(), Schema::indexes().size());
    }
    // Opened again, the file is current: nothing is written.
    const QByteArray upgraded = fileBytes(path);
    {
        AssessmentStore store;
        QVERIFY(store.isOpen());
    }
    QCOMPARE(fileBytes(path), upgraded);
    QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
}

void ListingTest::failedUpgradeLeavesTheFileAlone_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("error"); // a part of the engine's text
    // A table with the name of the last index the upgrade makes: the field
    // and the indexes made before it must go too.
    QTest::newRow("version 1, a name taken") << 1 << "table" << "already";
    QTest::newRow("version 2, a name taken") << 2 << "table" << "already";
    QTest::newRow("version 1, a write lock held elsewhere") << 1 << "lock" << "locked";
    QTest::newRow("version 2, a write lock held elsewhere") << 2 << "lock" << "locked";
    QTest::newRow("version 3, a name taken") << 3 << "table" << "already";
    QTest::newRow("version 3, a write lock held elsewhere") << 3 << "lock" << "locked";
    QTest::newRow("version 4, a name taken") << 4 << "table" << "already";
    QTest::newRow("version 4, a write lock held elsewhere") << 4 << "lock" << "locked";
}

void ListingTest::failedUpgradeLeavesTheFileAlone()
{
    FILE_ONLY();
    QFETCH(int, version);
    QFETCH(QString, obstacle);
    QFETCH(QString, error);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.databasePath();
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::copy(fixture(version), path));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    std::optional<RawFile> holder;
    if (obstacle == QLatin1String("table")) {
        // (A file of version 2 has that index: it goes first, so that the
        // upgrade has it to make again.)
        RawFile raw(path);
        const QString name = Schema::indexes().last().name;
        QCOMPARE(raw.run(QStringLiteral("DROP INDEX IF EXISTS %1").arg(name)), QStringList());
        QCOMPARE(raw.run(QStringLiteral("CREATE TABLE %1 (x)").arg(name)), QStringList());
    } else {
        holder.emplace(path, 0);
        QCOMPARE(holder->run(QStringLiteral("BEGIN IMMEDIATE")), QStringList());
    }
    const QByteArray before = fileBytes(path);

    const int busyBefore = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    std::optional<AssessmentStore> store(std::in_place);
    AssessmentStore::setBusyTimeout(busyBefore);
    QVERIFY(!store->isOpen());
    const QString text = store->errorText();
    QVERIFY2(text.contains(QStringLiteral("DGBH.skn is a database of version %1 and could not be upgraded to version %2")
                               .arg(version)
                               .arg(Schema::Version)),
             qPrintable(text));
    QVERIFY2(text.contains(error) && text.contains(QStringLiteral("left unchanged")), qPrintable(text));
    store.reset();
    holder.reset();
    QCOMPARE(fileBytes(path), before);
    QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
    RawFile raw(path);
    QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")), QString::number(version));
    QCOMPARE(columnsOf(raw, QStringLiteral("Theme")).size(), version >= 3 ? 4 : 3);
    QCOMPARE(columnsOf(raw, QStringLiteral("History")).isEmpty(), version < 4);
    QVERIFY(!columnsOf(raw, QStringLiteral("IDE")).contains(QStringLiteral("Person TEXT")));

    if (obstacle == QLatin1String("lock")) { // once the lock is gone, the upgrade goes through
        AssessmentStore again;
        QVERIFY2(again.isOpen(), qPrintable(again.errorText()));
        QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), Schema::Version);
        QCOMPARE(columnsOf(raw, QStringLiteral("Theme")).size(), 4);
        QCOMPARE(columnsOf(raw, QStringLiteral("History")).size(), 1 + History::columns().size());
    }
}

QTEST_GUILESS_MAIN(ListingTest)
#include "ListingTest.moc"
