/*
 * Data-driven Qt tests of ReleaseVersion::leading, which reads a major.minor version from the
 * start of a text, and of how two such versions compare. Each *_data slot fills a table. QtTest
 * then runs the matching slot once per row, fetching the columns by name.
 */
#include <QTest>

#include "common/ReleaseVersion.h"

class TestReleaseVersion : public QObject
{
    Q_OBJECT

private slots:
    void leading_data();
    void leading();
    void order_data();
    void order();
};

void TestReleaseVersion::leading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");

    QTest::newRow("plain") << QStringLiteral("2.1") << true << 2 << 1;
    QTest::newRow("line break after") << QStringLiteral("2.1\r\n") << true << 2 << 1;
    QTest::newRow("minor ten") << QStringLiteral("2.10") << true << 2 << 10;
    QTest::newRow("blanks before, words after") << QStringLiteral("   3.4 beta") << true << 3 << 4;
    QTest::newRow("major only") << QStringLiteral("3") << true << 3 << 0;
    QTest::newRow("point last") << QStringLiteral("3.") << true << 3 << 0;
    QTest::newRow("point first") << QStringLiteral(".5") << true << 0 << 5;
    QTest::newRow("second point ends it") << QStringLiteral("2.1.7") << true << 2 << 1;
    // Rows that are not found still give major and minor, because every row must fill every
    // column. leading() never compares those zeros.
    QTest::newRow("empty") << QString() << false << 0 << 0;
    QTest::newRow("an error page") << QStringLiteral("<html>404</html>") << false << 0 << 0;
    QTest::newRow("a sign is not a version") << QStringLiteral("-2.1") << false << 0 << 0;
    // Only ASCII digits count, so text in other scripts is rejected rather than converted.
    QTest::newRow("Persian digits are not read") << QStringLiteral("۲.۱") << false << 0 << 0;
    QTest::newRow("too large") << QStringLiteral("99999999999.1") << false << 0 << 0;
}

void TestReleaseVersion::leading()
{
    QFETCH(QString, text);
    QFETCH(bool, found);
    const auto version = ReleaseVersion::leading(text);
    QCOMPARE(version.has_value(), found);
    if (found) {
        QFETCH(int, major);
        QFETCH(int, minor);
        QCOMPARE(version->major, major);
        QCOMPARE(version->minor, minor);
    }
}

void TestReleaseVersion::order_data()
{
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");
    QTest::newRow("minor") << QStringLiteral("2.0") << QStringLiteral("2.1");
    // The minor is compared as a number, so 2.10 follows 2.9. A comparison of the texts would put
    // it first.
    QTest::newRow("minor ten after nine") << QStringLiteral("2.9") << QStringLiteral("2.10");
    QTest::newRow("minor ten after one") << QStringLiteral("2.1") << QStringLiteral("2.10");
    QTest::newRow("major beats minor") << QStringLiteral("2.99") << QStringLiteral("3.0");
}

void TestReleaseVersion::order()
{
    QFETCH(QString, older);
    QFETCH(QString, newer);
    // The optional is dereferenced unchecked, so every order_data row must be text that leading()
    // accepts.
    const ReleaseVersion a = *ReleaseVersion::leading(older);
    const ReleaseVersion b = *ReleaseVersion::leading(newer);
    // Each operator is checked on its own, since each may be defined separately.
    QVERIFY(a < b);
    QVERIFY(b > a);
    QVERIFY(a != b);
}

// Creates no application object. Nothing here needs one.
QTEST_APPLESS_MAIN(TestReleaseVersion)
#include "tst_release_version.moc"
