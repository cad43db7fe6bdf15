#include <limits>

#include <QCalendar>
#include <QSet>
#include <QTest>

#include "calendar/PersianDate.h"

// Shown by QCOMPARE when two dates differ.
char *toString(const JalaliDate &d)
{
    return qstrdup(QStringLiteral("%1/%2/%3").arg(d.year).arg(d.month).arg(d.day).toUtf8().constData());
}

namespace {

QString text(const JalaliDate &d)
{
    return QStringLiteral("%1/%2/%3").arg(d.year).arg(d.month).arg(d.day);
}

// The day after d, by the month lengths: 31 days in months 1-6, 30 in 7-11,
// 29 in month 12, 30 in a leap year.
JalaliDate nextDay(JalaliDate d)
{
    const int length = d.month <= 6 ? 31 : d.month <= 11 ? 30 : IsJalaliLeapYear(d.year) ? 30 : 29;
    if (d.day < length) {
        ++d.day;
    } else if (d.month < 12) {
        d.day = 1;
        ++d.month;
    } else {
        d.day = 1;
        d.month = 1;
        ++d.year;
    }
    return d;
}

// The older rule in use for the years up to 1436: d = year - 1309, q = d / 32,
// r = d - 32q; a leap year when r - q is divisible by 4.
bool olderLeapRule(int year)
{
    const int d = year - 1309;
    const int q = d / 32;
    const int r = d - 32 * q;
    return (r - q) % 4 == 0;
}

} // namespace

class TestPersianDate : public QObject
{
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void defaultFormatAndTimeOfDay();
    void invalidDate();
    void dayCounts_data();
    void dayCounts();
    void leapYears();
    void everyDayAgainstQtJalali();
    void beforeTheEpochAndFarAway();
    void names();
    void backToGregorian_data();
    void backToGregorian();
};

void TestPersianDate::formats_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");

    const QDate monday(2023, 7, 31);
    const QString mordad = QStringLiteral("مرداد");
    const QString doshanbe = QStringLiteral("دوشنبه");
    QTest::newRow("31 Jul 2023, 0") << monday << 0 << QStringLiteral("1402/05/09");
    QTest::newRow("31 Jul 2023, 1") << monday << 1 << (QStringLiteral("9 ") + mordad + QStringLiteral(" 1402"));
    QTest::newRow("31 Jul 2023, 2") << monday << 2 << (doshanbe + QStringLiteral(" 1402/5/9"));
    QTest::newRow("31 Jul 2023, 3") << monday << 3 << (doshanbe + QStringLiteral(" 9 ") + mordad + QStringLiteral(" 1402"));
    QTest::newRow("31 Jul 2023, 4") << monday << 4 << QStringLiteral("1402.5.9");
    QTest::newRow("format 5") << monday << 5 << QString();
    QTest::newRow("format -1") << monday << -1 << QString();

    QTest::newRow("epoch, 0") << QDate(1953, 3, 21) << 0 << QStringLiteral("1332/01/01");
    QTest::newRow("epoch, 3") << QDate(1953, 3, 21) << 3
                              << (QStringLiteral("شنبه") + QStringLiteral(" 1 ") + QStringLiteral("فروردين") + QStringLiteral(" 1332"));

    // Last day of a leap year, and the new year after it.
    QTest::newRow("20 Mar 2025, 0") << QDate(2025, 3, 20) << 0 << QStringLiteral("1403/12/30");
    QTest::newRow("20 Mar 2025, 4") << QDate(2025, 3, 20) << 4 << QStringLiteral("1403.12.30");
    QTest::newRow("20 Mar 2025, 1") << QDate(2025, 3, 20) << 1
                                    << (QStringLiteral("30 ") + QStringLiteral("اسفند") + QStringLiteral(" 1403"));
    QTest::newRow("21 Mar 2025") << QDate(2025, 3, 21) << 0 << QStringLiteral("1404/01/01");
    // 1402 is an ordinary year.
    QTest::newRow("19 Mar 2024") << QDate(2024, 3, 19) << 0 << QStringLiteral("1402/12/29");
    QTest::newRow("20 Mar 2024") << QDate(2024, 3, 20) << 0 << QStringLiteral("1403/01/01");
    // Day 185 and 186 of a year: 31 Shahrivar and 1 Mehr 1402.
    QTest::newRow("31 Shahrivar") << QDate(2023, 9, 22) << 0 << QStringLiteral("1402/06/31");
    QTest::newRow("1 Mehr") << QDate(2023, 9, 23) << 0 << QStringLiteral("1402/07/01");
    // Two-digit months and days are not padded further; format 2 with a
    // weekday name that holds a blank.
    QTest::newRow("Dey, 0") << QDate(2024, 1, 16) << 0 << QStringLiteral("1402/10/26");
    QTest::newRow("Dey, 2") << QDate(2024, 1, 16) << 2 << (QStringLiteral("سه شنبه") + QStringLiteral(" 1402/10/26"));
    QTest::newRow("Dey, 3") << QDate(2024, 1, 18) << 3
                            << (QStringLiteral("پنجشنبه") + QStringLiteral(" 28 ") + QStringLiteral("دي") + QStringLiteral(" 1402"));
    // 1436 is a leap year, 1437 is not.
    QTest::newRow("20 Mar 2058") << QDate(2058, 3, 20) << 0 << QStringLiteral("1436/12/30");
    QTest::newRow("21 Mar 2058") << QDate(2058, 3, 21) << 0 << QStringLiteral("1437/01/01");
    QTest::newRow("20 Mar 2059") << QDate(2059, 3, 20) << 0 << QStringLiteral("1437/12/29");
    QTest::newRow("21 Mar 2059") << QDate(2059, 3, 21) << 0 << QStringLiteral("1438/01/01");
}

void TestPersianDate::formats()
{
    QFETCH(QDate, date);
    QFETCH(int, format);
    QFETCH(QString, expected);
    QCOMPARE(PersianDate(date, format), expected);
    QCOMPARE(PersianDate(date.startOfDay(), format), expected);
}

void TestPersianDate::defaultFormatAndTimeOfDay()
{
    const QDate date(2023, 7, 31);
    QCOMPARE(PersianDate(date), QStringLiteral("1402/05/09"));
    QCOMPARE(PersianDate(QDateTime(date, QTime(23, 59, 59))), QStringLiteral("1402/05/09"));
    QCOMPARE(PersianDate(QDateTime(date, QTime(0, 0)), 4), QStringLiteral("1402.5.9"));
    QCOMPARE(PersianDate(QDateTime(date, QTime(23, 59), Qt::UTC), 0),
             QStringLiteral("1402/05/09"));
}

void TestPersianDate::invalidDate()
{
    for (int format = 0; format <= 4; ++format) {
        QCOMPARE(PersianDate(QDate(), format), QString());
        QCOMPARE(PersianDate(QDateTime(), format), QString());
    }
}

void TestPersianDate::dayCounts_data()
{
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("expected");

    QTest::newRow("epoch") << qint64(0) << QStringLiteral("1332/1/1");
    QTest::newRow("last day of month 1") << qint64(30) << QStringLiteral("1332/1/31");
    QTest::newRow("day 185") << qint64(185) << QStringLiteral("1332/6/31");
    QTest::newRow("day 186") << qint64(186) << QStringLiteral("1332/7/1");
    QTest::newRow("day 335") << qint64(335) << QStringLiteral("1332/11/30");
    QTest::newRow("day 364 of an ordinary year") << qint64(364) << QStringLiteral("1332/12/29");
    QTest::newRow("day 365 of an ordinary year") << qint64(365) << QStringLiteral("1333/1/1");
    QTest::newRow("day 365 of leap year 1333") << qint64(730) << QStringLiteral("1333/12/30");
    QTest::newRow("after leap year 1333") << qint64(731) << QStringLiteral("1334/1/1");
    QTest::newRow("31 Jul 2023") << JalaliEpoch().daysTo(QDate(2023, 7, 31))
                                 << QStringLiteral("1402/5/9");
    QTest::newRow("25699") << qint64(25699) << QStringLiteral("1402/5/9");
    QTest::newRow("26297") << qint64(26297) << QStringLiteral("1403/12/30");
    QTest::newRow("one cycle") << qint64(12053) << QStringLiteral("1365/1/1");
    QTest::newRow("one cycle less a day") << qint64(12052) << QStringLiteral("1364/12/29");
}

void TestPersianDate::dayCounts()
{
    QFETCH(qint64, n);
    QFETCH(QString, expected);
    QCOMPARE(text(DaysToJalali(n)), expected);
}

void TestPersianDate::leapYears()
{
    // The leap years from the epoch on, four years apart with a gap of five
    // once in a while.
    const QList<int> listed = {1333, 1337, 1342, 1346, 1350, 1354, 1358, 1362, 1366, 1370,
                               1375, 1379, 1383, 1387, 1391, 1395, 1399, 1403, 1408, 1412};
    for (int year = 1332; year <= 1412; ++year)
        QVERIFY2(IsJalaliLeapYear(year) == listed.contains(year), qPrintable(QString::number(year)));

    // Same leap years as the older rule up to 1436; from 1437 on the older
    // rule would give two leap years in a row.
    for (int year = 1332; year <= 1436; ++year)
        QVERIFY2(IsJalaliLeapYear(year) == olderLeapRule(year), qPrintable(QString::number(year)));
    QVERIFY(olderLeapRule(1437));
    QVERIFY(IsJalaliLeapYear(1436));
    QVERIFY(!IsJalaliLeapYear(1437));
    QVERIFY(IsJalaliLeapYear(1441));

    // Over a wide range, negative years included: never two leap years in a
    // row, and exactly 8 in every 33 consecutive years.
    for (qint64 year = -5000; year <= 5000; ++year) {
        QVERIFY2(!(IsJalaliLeapYear(year) && IsJalaliLeapYear(year + 1)),
                 qPrintable(QString::number(year)));
        int count = 0;
        for (qint64 y = year; y < year + 33; ++y)
            count += IsJalaliLeapYear(y) ? 1 : 0;
        QCOMPARE(count, 8);
    }
    const qint64 far = std::numeric_limits<qint64>::max() / 16;
    QCOMPARE(IsJalaliLeapYear(far), IsJalaliLeapYear(far - 33));
    QCOMPARE(IsJalaliLeapYear(-far), IsJalaliLeapYear(-far + 33));
}

void TestPersianDate::everyDayAgainstQtJalali()
{
    // Qt's Jalali calendar places one leap year differently in 1436/1437 and
    // in 1469/1470 (its leap years are 1437 and 1470, this cycle's are 1436
    // and 1469); there the dates are checked against the month-length rule
    // only, and the days on which the two differ are counted.
    const QCalendar jalali(QCalendar::System::Jalali);
    QVERIFY(jalali.isValid());
    for (int year : {1436, 1469}) {
        QVERIFY(IsJalaliLeapYear(year) && !jalali.isLeapYear(year));
        QVERIFY(!IsJalaliLeapYear(year + 1) && jalali.isLeapYear(year + 1));
    }
    const auto inDifferingYears = [](qint64 year) {
        return year == 1436 || year == 1437 || year == 1469 || year == 1470;
    };

    // Start well before the epoch, at 1 Farvardin 1277, from where Qt and
    // this cycle agree, and walk day by day to the end of 1500.
    const QDate epoch = JalaliEpoch();
    const QDate start = jalali.dateFromParts(1277, 1, 1);
    QVERIFY(start.isValid());
    JalaliDate walked{1277, 1, 1};
    int differing1436 = 0;
    int differing1469 = 0;
    int checkedAgainstQt = 0;
    for (qint64 n = epoch.daysTo(start); walked.year <= 1500; ++n, walked = nextDay(walked)) {
        const QDate date = epoch.addDays(n);
        const JalaliDate ours = DaysToJalali(n);
        if (!(ours == walked))
            QFAIL(qPrintable(QStringLiteral("day %1: %2, expected %3").arg(n).arg(text(ours), text(walked))));

        const QCalendar::YearMonthDay parts = jalali.partsFromDate(date);
        const JalaliDate theirs{parts.year, parts.month, parts.day};
        if (inDifferingYears(ours.year) || inDifferingYears(theirs.year)) {
            if (!(ours == theirs))
                ++(ours.year <= 1437 ? differing1436 : differing1469);
        } else if (!(ours == theirs)) {
            QFAIL(qPrintable(QStringLiteral("%1: %2, Qt %3")
                                 .arg(date.toString(Qt::ISODate), text(ours), text(theirs))));
        } else {
            ++checkedAgainstQt;
        }

        // The text of format 4 and the weekday of format 2 (the epoch was a
        // Saturday, weekday 7; 1 is Sunday).
        // The way back: the day count and the date of the text of format 0.
        if (JalaliToDays(walked.year, walked.month, walked.day) != n)
            QFAIL(qPrintable(QStringLiteral("day %1: %2 counts back to another day").arg(n).arg(text(walked))));
        if (GregorianDate(PersianDate(date, 0)) != date)
            QFAIL(qPrintable(PersianDate(date, 0) + QStringLiteral(" does not read back as ")
                             + date.toString(Qt::ISODate)));

        const QString ymd = QStringLiteral("%1.%2.%3").arg(ours.year).arg(ours.month).arg(ours.day);
        if (PersianDate(date, 4) != ymd)
            QFAIL(qPrintable(date.toString(Qt::ISODate) + QStringLiteral(": ") + PersianDate(date, 4)));
        const int weekday = int(((n + 6) % 7 + 7) % 7) + 1;
        const QString withWeekday = JalaliWeekdayName(weekday) + u' ' + QString(ymd).replace(u'.', u'/');
        if (PersianDate(date, 2) != withWeekday)
            QFAIL(qPrintable(date.toString(Qt::ISODate) + QStringLiteral(": ") + PersianDate(date, 2)));
    }
    QCOMPARE(walked, (JalaliDate{1501, 1, 1}));
    // In each pair of years: the 30th of Esfand of the first year, and every
    // day of the second year, which starts one day later here than in Qt.
    QCOMPARE(differing1436, 366);
    QCOMPARE(differing1469, 366);
    QVERIFY(checkedAgainstQt > 80 * 365);
}

void TestPersianDate::beforeTheEpochAndFarAway()
{
    // Dates before the epoch follow the same cycle backwards.
    QCOMPARE(text(DaysToJalali(-1)), QStringLiteral("1331/12/29"));
    QCOMPARE(text(DaysToJalali(-365)), QStringLiteral("1331/1/1"));
    QCOMPARE(text(DaysToJalali(-366)), QStringLiteral("1330/12/29"));
    QCOMPARE(text(DaysToJalali(-731)), QStringLiteral("1329/12/30")); // a leap year
    QCOMPARE(text(DaysToJalali(-12053)), QStringLiteral("1299/1/1"));
    QCOMPARE(PersianDate(QDate(1953, 3, 20), 0), QStringLiteral("1331/12/29"));
    QCOMPARE(PersianDate(QDate(1900, 1, 1), 4), QStringLiteral("1278.10.11"));

    // Whole cycles of 12053 days move the year by exactly 33, at any distance.
    for (const qint64 cycles : {qint64(1000), qint64(-1000), qint64(100000000000LL),
                                qint64(-100000000000LL)}) {
        const JalaliDate far = DaysToJalali(cycles * 12053 + 25699);
        QCOMPARE(far, (JalaliDate{1402 + cycles * 33, 5, 9}));
    }

    // The ends of the range: no overflow, still a valid date, still one day
    // after the other.
    const qint64 ends[] = {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max() - 1};
    for (const qint64 n : ends) {
        const JalaliDate d = DaysToJalali(n);
        QVERIFY(d.month >= 1 && d.month <= 12);
        QVERIFY(d.day >= 1 && d.day <= 31);
        QCOMPARE(DaysToJalali(n + 1), nextDay(d));
    }
    QVERIFY(DaysToJalali(std::numeric_limits<qint64>::min()).year < 0);
    QVERIFY(DaysToJalali(std::numeric_limits<qint64>::max()).year > 0);

    // The earliest and latest dates a QDate can hold.
    const QDate first = QDate::fromJulianDay(Q_INT64_C(-784350574879));
    const QDate last = QDate::fromJulianDay(Q_INT64_C(784354017364));
    QVERIFY(first.isValid() && last.isValid());
    QVERIFY(!first.addDays(-1).isValid() && !last.addDays(1).isValid());
    for (int format = 0; format <= 4; ++format) {
        QVERIFY(!PersianDate(first, format).isEmpty());
        QVERIFY(!PersianDate(last, format).isEmpty());
    }
    QVERIFY(PersianDate(first, 0).startsWith(u'-'));
}

void TestPersianDate::backToGregorian_data()
{
    QTest::addColumn<QString>("persian");
    QTest::addColumn<QDate>("gregorian"); // invalid: the text names no date

    QTest::newRow("format 0") << QStringLiteral("1402/05/09") << QDate(2023, 7, 31);
    QTest::newRow("without leading zeros") << QStringLiteral("1402/5/9") << QDate(2023, 7, 31);
    QTest::newRow("blanks around") << QStringLiteral(" 1402/05/09 ") << QDate(2023, 7, 31);
    QTest::newRow("the epoch") << QStringLiteral("1332/01/01") << QDate(1953, 3, 21);
    QTest::newRow("before the epoch") << QStringLiteral("1331/12/29") << QDate(1953, 3, 20);
    QTest::newRow("last of Shahrivar") << QStringLiteral("1402/06/31") << QDate(2023, 9, 22);
    QTest::newRow("first of Mehr") << QStringLiteral("1402/07/01") << QDate(2023, 9, 23);
    QTest::newRow("30 Esfand of a leap year") << QStringLiteral("1403/12/30") << QDate(2025, 3, 20);
    QTest::newRow("30 Esfand of a common year") << QStringLiteral("1402/12/30") << QDate();
    QTest::newRow("31 Mehr") << QStringLiteral("1402/07/31") << QDate();
    QTest::newRow("month 13") << QStringLiteral("1402/13/01") << QDate();
    QTest::newRow("day 0") << QStringLiteral("1402/05/00") << QDate();
    QTest::newRow("empty") << QString() << QDate();
    QTest::newRow("two parts") << QStringLiteral("1402/05") << QDate();
    QTest::newRow("format 4") << QStringLiteral("1402.5.9") << QDate();
    QTest::newRow("Persian digits") << QStringLiteral("۱۴۰۲/۰۵/۰۹") << QDate();
    QTest::newRow("a sign") << QStringLiteral("+1402/05/09") << QDate();
    QTest::newRow("a blank inside") << QStringLiteral("1402/ 05/09") << QDate();
    QTest::newRow("too many digits") << QStringLiteral("1402/0000000005/09") << QDate();
}

void TestPersianDate::backToGregorian()
{
    QFETCH(QString, persian);
    QFETCH(QDate, gregorian);
    QCOMPARE(GregorianDate(persian), gregorian);
}

void TestPersianDate::names()
{
    QCOMPARE(JalaliMonthName(1), QStringLiteral("فروردين"));
    QCOMPARE(JalaliMonthName(5), QStringLiteral("مرداد"));
    QCOMPARE(JalaliMonthName(10), QStringLiteral("دي"));
    QCOMPARE(JalaliMonthName(12), QStringLiteral("اسفند"));
    QCOMPARE(JalaliWeekdayName(2), QStringLiteral("دوشنبه"));
    QCOMPARE(JalaliWeekdayName(3), QStringLiteral("سه شنبه"));
    QCOMPARE(JalaliWeekdayName(5), QStringLiteral("پنجشنبه"));
    QCOMPARE(JalaliWeekdayName(7), QStringLiteral("شنبه"));
    for (int bad : {0, 13, -1})
        QVERIFY(JalaliMonthName(bad).isEmpty());
    for (int bad : {0, 8})
        QVERIFY(JalaliWeekdayName(bad).isEmpty());

    // Every name is written with Arabic yeh and keheh, never with Persian yeh
    // (U+06CC) or Arabic kaf (U+0643).
    QSet<QString> distinct;
    QString all;
    for (int m = 1; m <= 12; ++m)
        distinct.insert(JalaliMonthName(m));
    for (int w = 1; w <= 7; ++w)
        distinct.insert(JalaliWeekdayName(w));
    QCOMPARE(distinct.size(), 19);
    for (const QString &name : std::as_const(distinct)) {
        QVERIFY(!name.isEmpty());
        QVERIFY(!name.contains(QChar(0x06CC)));
        QVERIFY(!name.contains(QChar(0x0643)));
        all += name;
    }
    QCOMPARE(all.count(QChar(0x06A9)), 1);    // keheh, in Sunday's name
    QVERIFY(JalaliWeekdayName(1).contains(QChar(0x06A9)));
    QVERIFY(JalaliMonthName(1).contains(QChar(0x064A)));
    QVERIFY(JalaliWeekdayName(3).contains(u' '));
}

QTEST_APPLESS_MAIN(TestPersianDate)
#include "tst_persian_date.moc"
