/*
 * Checks leadingNumber and leadingNumberIsWhole against text rows. A number is read from the start
 * of the text after blanks: an optional sign directly before the digits, ASCII digits and at most
 * one decimal point, with no exponent or hexadecimal; anything else ends it. Text with no number
 * reads as 0, and digits beyond a double's range read as infinity or as 0.
 */
#include <cmath>
#include <limits>

#include <QTest>

#include "common/NumberText.h"

class TestNumberText : public QObject
{
    Q_OBJECT

private slots:
    void leadingNumber_data();
    void leadingNumber();
    void tooLargeForADouble();
    void leadingNumberIsWhole_data();
    void leadingNumberIsWhole();
};

void TestNumberText::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("blanks, digits, then letters") << QStringLiteral(" 12abc") << 12.0;
    QTest::newRow("decimal fraction") << QStringLiteral("2.5") << 2.5;
    QTest::newRow("minus sign") << QStringLiteral("-3") << -3.0;
    QTest::newRow("plus sign") << QStringLiteral("+4") << 4.0;
    QTest::newRow("empty") << QString() << 0.0;
    QTest::newRow("letters only") << QStringLiteral("abc") << 0.0;
    QTest::newRow("single digit") << QStringLiteral("3") << 3.0;
    // The second point ends the number, so only 1.2 is read.
    QTest::newRow("second point ends the number") << QStringLiteral("1.2.3") << 1.2;
    QTest::newRow("point first") << QStringLiteral(".5") << 0.5;
    QTest::newRow("signed point first") << QStringLiteral("-.5") << -0.5;
    QTest::newRow("point last") << QStringLiteral("7.") << 7.0;
    QTest::newRow("tab before") << QStringLiteral("\t7") << 7.0;
    QTest::newRow("blank inside ends the number") << QStringLiteral("12 34") << 12.0;
    // The e ends the number, so only 1 is read.
    QTest::newRow("no exponent") << QStringLiteral("1e5") << 1.0;
    QTest::newRow("no hexadecimal") << QStringLiteral("0x10") << 0.0;
    QTest::newRow("sign alone") << QStringLiteral("-") << 0.0;
    QTest::newRow("point alone") << QStringLiteral(".") << 0.0;
    // The blank between sign and digit leaves no number, so the result is 0, not -3.
    QTest::newRow("sign, blank, digit") << QStringLiteral("- 3") << 0.0;
    QTest::newRow("two signs") << QStringLiteral("+-3") << 0.0;
    QTest::newRow("letter before digits") << QStringLiteral("a12") << 0.0;
    QTest::newRow("Arabic-Indic digit is not a digit") << QStringLiteral("\u0663") << 0.0;
    QTest::newRow("leading zeros") << QStringLiteral("007") << 7.0;
    QTest::newRow("large whole number") << QStringLiteral("123456789012") << 123456789012.0;
    // Four hundred zeros after the point underflow the double, giving 0.
    QTest::newRow("too small for a double")
        << (QStringLiteral("0.") + QString(400, u'0') + u'1') << 0.0;
}

void TestNumberText::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    // The leading :: names the function from NumberText and not this test slot of the same name.
    QCOMPARE(::leadingNumber(text), expected);
}

void TestNumberText::tooLargeForADouble()
{
    // A number with more digits than a double can hold is still a number at
    // the start of the text: it reads as infinity, not as 0.
    const QString nines(400, u'9');
    QCOMPARE(::leadingNumber(nines), std::numeric_limits<double>::infinity());
    // The sign carries over to infinity, and the trailing letter just ends the number.
    QCOMPARE(::leadingNumber(u'-' + nines + u'x'), -std::numeric_limits<double>::infinity());
}

void TestNumberText::leadingNumberIsWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("whole");

    QTest::newRow("digit") << QStringLiteral("3") << true;
    QTest::newRow("digit then letters") << QStringLiteral("12abc") << true;
    QTest::newRow("negative") << QStringLiteral("-4") << true;
    QTest::newRow("zero fraction") << QStringLiteral("3.0") << true;
    QTest::newRow("fraction") << QStringLiteral("2.5") << false;
    // Text without a number reads as 0, and 0 counts as whole.
    QTest::newRow("no number reads 0") << QStringLiteral("abc") << true;
    // One followed by 30 zeros is past the 64-bit integer range yet still expected to be whole.
    QTest::newRow("beyond 64-bit integers") << (u'1' + QString(30, u'0')) << true;
    // Infinity counts as not whole.
    QTest::newRow("infinite") << QString(400, u'9') << false;
}

void TestNumberText::leadingNumberIsWhole()
{
    QFETCH(QString, text);
    QFETCH(bool, whole);
    QCOMPARE(::leadingNumberIsWhole(text), whole);
}

QTEST_APPLESS_MAIN(TestNumberText)
#include "tst_number_text.moc"
