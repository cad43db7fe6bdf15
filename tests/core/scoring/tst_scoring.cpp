/*
 * Tests the questionnaire scoring functions on sets of 28 answer texts: the four seven-item scale
 * sums and their total, the list and count of unanswered items, how one answer text becomes a
 * number, the scale titles, and the flag rules that mark items whose answers reach a threshold.
 * Each check is split into a `_data` slot that adds named rows and a slot that fetches one row's
 * columns and compares. The `answers` and `range` helpers build the answer sets. The two
 * `toString` overloads turn scores and rules into text for failure messages.
 */
#include <limits>

#include <QTest>

#include "scoring/Scoring.h"

// Shown by QCOMPARE when two score sets differ.
char *toString(const ScaleScores &s)
{
    // The `toUtf8` buffer dies at the end of the statement, so `qstrdup` hands QTest a heap copy,
    // which it deletes after printing.
    return qstrdup(QStringLiteral("body %1 social %2 anxiety %3 depression %4 kol %5")
                       .arg(s.body).arg(s.social).arg(s.anxiety).arg(s.depression).arg(s.kol)
                       .toUtf8().constData());
}

namespace {

// All 28 items set to `fill`, then the listed items (1-based) set to their text.
AnswerTexts answers(const QString &fill, const QList<QPair<int, QString>> &items = {})
{
    // Every item starts as `fill`; overrides are applied in list order, so a later pair for the
    // same item wins.
    AnswerTexts a;
    a.fill(fill);
    for (const auto &[item, value] : items)
        a[item - 1] = value;
    return a;
}

// Gives one pair per item from `first` through `last` inclusive, e.g. range(8, 14, "3") gives
// seven pairs; if `first` is above `last` the list is empty.
QList<QPair<int, QString>> range(int first, int last, const QString &value)
{
    QList<QPair<int, QString>> items;
    for (int item = first; item <= last; ++item)
        items.append({item, value});
    return items;
}

} // namespace

class TestScoring : public QObject
{
    Q_OBJECT

private slots:
    void scores_data();
    void scores();
    void itemValue_data();
    void itemValue();
    void titles();
    void flagRuleText_data();
    void flagRuleText();
    void flagRaised_data();
    void flagRaised();
};

void TestScoring::scores_data()
{
    // `unanswered` is the exact text expected from `unansweredItems`, where each empty item
    // appears as a blank, its number and two blanks.
    QTest::addColumn<AnswerTexts>("answers");
    QTest::addColumn<ScaleScores>("expected");
    QTest::addColumn<QString>("unanswered");

    // Seven items at 3 give 21 per scale, and the total is 4 × 21 = 84.
    QTest::newRow("all 3") << answers(QStringLiteral("3")) << ScaleScores{21, 21, 21, 21, 84}
                           << QString();
    QTest::newRow("all 0") << answers(QStringLiteral("0")) << ScaleScores{} << QString();
    // Empty texts count 0, so all scores are zero while every item is listed as unanswered.
    QTest::newRow("none answered")
        << answers(QString()) << ScaleScores{}
        << QStringLiteral(" 1   2   3   4   5   6   7   8   9   10   11   12   13   14   15   16"
                          "   17   18   19   20   21   22   23   24   25   26   27   28  ");
    // Items 8-14 go into `social` (shown as anxiety and insomnia), not `anxiety`.
    QTest::newRow("items 8-14 at 3")
        << answers(QStringLiteral("0"), range(8, 14, QStringLiteral("3")))
        << ScaleScores{0, 21, 0, 0, 21} << QString();
    // Items 15-21 go into `anxiety`, so scales follow item blocks 1-7, 8-14, 15-21 and 22-28.
    QTest::newRow("items 15-21 at 3")
        << answers(QStringLiteral("0"), range(15, 21, QStringLiteral("3")))
        << ScaleScores{0, 0, 21, 0, 21} << QString();
    // 7 × 1 = 7, 7 × 2 = 14, 7 × 3 = 21 and 7 × 0 = 0, with total 42.
    QTest::newRow("each scale different")
        << answers(QStringLiteral("1"), range(8, 14, QStringLiteral("2")) + range(15, 21, QStringLiteral("3"))
                                            + range(22, 28, QStringLiteral("0")))
        << ScaleScores{7, 14, 21, 0, 42} << QString();
    // Items 7, 8, 21 and 22 sit on either side of a block edge, so any off-by-one in the block
    // split moves a value into the wrong scale; total 3 + 2 + 1 + 3 = 9.
    QTest::newRow("items at the scale borders")
        << answers(QStringLiteral("0"), {{7, QStringLiteral("3")}, {8, QStringLiteral("2")},
                                         {21, QStringLiteral("1")}, {22, QStringLiteral("3")}})
        << ScaleScores{3, 2, 1, 3, 9} << QString();
    // One empty item each in `body` and `anxiety` drops those to 6 while the others stay at 7,
    // giving 26.
    QTest::newRow("items 3 and 17 unanswered")
        << answers(QStringLiteral("1"), {{3, QString()}, {17, QString()}})
        << ScaleScores{6, 7, 6, 7, 26} << QStringLiteral(" 3   17  ");
    // The first and last items fall in `body` and `depression`, which drop to 12; the total is 14
    // + 14 + 12 + 12 = 52.
    QTest::newRow("first and last unanswered")
        << answers(QStringLiteral("2"), {{1, QString()}, {28, QString()}})
        << ScaleScores{12, 14, 14, 12, 52} << QStringLiteral(" 1   28  ");
    // Text that is not a number counts 0 but is an answer; only empty text
    // is an unanswered item.
    QTest::newRow("non-numeric answers")
        << answers(QStringLiteral("3"), {{1, QStringLiteral("abc")}, {9, QStringLiteral(" ")},
                                         {16, QStringLiteral("x2")}, {23, QString()}})
        << ScaleScores{18, 18, 18, 18, 72} << QStringLiteral(" 23  ");
    // "2abc" reads 2 and " 1" reads 1 (a leading blank is skipped), so `body` is 3; "2.5" reads 2
    // for `depression`.
    QTest::newRow("numbers with trailing text")
        << answers(QStringLiteral("0"), {{1, QStringLiteral("2abc")}, {2, QStringLiteral(" 1")},
                                         {22, QStringLiteral("2.5")}})
        << ScaleScores{3, 0, 0, 2, 5} << QString();
    // A file changed by hand: no overflow, the sums stop at the end of int.
    QTest::newRow("huge answers")
        << answers(QStringLiteral("99999999999")) << ScaleScores{
               std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
               std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
               std::numeric_limits<int>::max()}
        << QString();
}

// Checks three functions on the same row, so the scores, the list text and the count must agree on
// which items are empty.
void TestScoring::scores()
{
    QFETCH(AnswerTexts, answers);
    QFETCH(ScaleScores, expected);
    QFETCH(QString, unanswered);
    QCOMPARE(computeScores(answers), expected);
    QCOMPARE(unansweredItems(answers), unanswered);
    // The count of unanswered items is the number of items the list names.
    QCOMPARE(unansweredCount(answers), int(unanswered.split(u' ', Qt::SkipEmptyParts).size()));
}

void TestScoring::itemValue_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("value");

    QTest::newRow("0") << QStringLiteral("0") << 0;
    QTest::newRow("3") << QStringLiteral("3") << 3;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("letters") << QStringLiteral("abc") << 0;
    QTest::newRow("fraction, whole part") << QStringLiteral("2.9") << 2;
    QTest::newRow("negative fraction, whole part") << QStringLiteral("-2.9") << -2;
    QTest::newRow("above int") << QStringLiteral("1") + QString(20, u'0')
                               << std::numeric_limits<int>::max();
    QTest::newRow("below int") << QStringLiteral("-") + QString(400, u'9')
                               << std::numeric_limits<int>::min();
}

void TestScoring::itemValue()
{
    QFETCH(QString, answer);
    QFETCH(int, value);
    // The qualifier reaches the free function, which the slot of the same name hides inside the
    // class.
    QCOMPARE(::itemValue(answer), value);
}

// Checks the order and text of the five title entries, and that `scaleTitle` finds a title by its
// field name.
void TestScoring::titles()
{
    const auto &titles = scaleTitles();
    const char *fields[] = {"body", "social", "anxiety", "depression", "kol"};
    const QString shown[] = {QStringLiteral("کارکرد جسماني"), QStringLiteral("اضطراب و بي خوابي"), QStringLiteral("کارکرد اجتماعي"), QStringLiteral("افسردگي"), QStringLiteral("نمره کل")};
    const QString chart[] = {QStringLiteral("مقياس کارکرد جسماني"), QStringLiteral("مقياس اضطراب و بي خوابي"), QStringLiteral("مقياس کارکرد اجتماعي"), QStringLiteral("مقياس افسردگي"), QStringLiteral("نمره کل")};
    // Entry order is fixed as body, social, anxiety, depression, kol; each chart title is the
    // shown title with a leading word, except the total's, which is the same text.
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(titles[i].field, fields[i]);
        QCOMPARE(titles[i].title, shown[i]);
        QCOMPARE(titles[i].chartTitle, chart[i]);
        QCOMPARE(scaleTitle(fields[i]), shown[i]);
        // Arabic yeh and keheh only.
        QVERIFY(!titles[i].title.contains(QChar(0x06CC)) && !titles[i].title.contains(QChar(0x0643)));
        QVERIFY(!titles[i].chartTitle.contains(QChar(0x06CC)));
    }
    // `social` is shown under the title of anxiety and insomnia: the one with
    // the letter khah (in "bi-khabi"); `anxiety` under social function.
    QVERIFY(titles[1].title.contains(QChar(0x062E)));
    QVERIFY(!titles[2].title.contains(QChar(0x062E)));
    QVERIFY(titles[0].title.contains(QChar(0x06A9)) && titles[0].title.contains(QChar(0x064A)));
    // Lookup matches the field name exactly, and an unknown name gives an empty string.
    QCOMPARE(scaleTitle("Social"), QString()); // field names as the table spells them
    QCOMPARE(scaleTitle("total"), QString());
}

using Watch = FlagRule::Watch;
// Lets `std::optional<FlagRule>` be a QTest column and a `QFETCH` type.
Q_DECLARE_METATYPE(std::optional<FlagRule>)

// Shown by QCOMPARE when two rules differ.
char *toString(const std::optional<FlagRule> &rule)
{
    // The `qPrintable` pointer lives only until the end of this expression, so `qstrdup` copies it
    // first.
    return qstrdup(rule ? qPrintable(QStringLiteral("rule ") + rule->toText()) : "no rule");
}

// Accepted texts are blank (the standard rule), "off" in any case with blanks around it (no
// watches), or comma-separated item:answer entries. Items are 1-28 and answers 1-3, written in
// plain ASCII digits with no sign. Each item may appear once. Blanks around ':' are allowed, and
// entries come back sorted by item.
void TestScoring::flagRuleText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<FlagRule>>("rule"); // empty: the text is refused

    // Item 28 is watched with threshold 1; the `flagRaised` rows show a watch raises once the
    // answer is at or above its threshold.
    const FlagRule standard{{Watch{28, 1}}};
    QTest::newRow("empty: the standard rule") << QString() << std::optional(standard);
    QTest::newRow("blanks: the standard rule") << QStringLiteral("  ") << std::optional(standard);
    QTest::newRow("off") << QStringLiteral("off") << std::optional(FlagRule{});
    QTest::newRow("Off with blanks") << QStringLiteral(" Off ") << std::optional(FlagRule{});
    QTest::newRow("the standard text") << QStringLiteral("28:1") << std::optional(standard);
    QTest::newRow("several, sorted by item")
        << QStringLiteral("28:2, 9 : 3,1:1") << std::optional(FlagRule{{Watch{1, 1}, Watch{9, 3}, Watch{28, 2}}});
    QTest::newRow("item 0") << QStringLiteral("0:1") << std::optional<FlagRule>();
    QTest::newRow("item 29") << QStringLiteral("29:1") << std::optional<FlagRule>();
    QTest::newRow("answer 0") << QStringLiteral("28:0") << std::optional<FlagRule>();
    QTest::newRow("answer 4") << QStringLiteral("28:4") << std::optional<FlagRule>();
    QTest::newRow("no answer") << QStringLiteral("28") << std::optional<FlagRule>();
    QTest::newRow("an item twice") << QStringLiteral("28:1,28:2") << std::optional<FlagRule>();
    QTest::newRow("an empty entry") << QStringLiteral("28:1,") << std::optional<FlagRule>();
    QTest::newRow("a sign") << QStringLiteral("+28:1") << std::optional<FlagRule>();
    QTest::newRow("a fraction") << QStringLiteral("28:1.5") << std::optional<FlagRule>();
    QTest::newRow("Persian digits") << QStringLiteral("۲۸:۱") << std::optional<FlagRule>();
    QTest::newRow("three parts") << QStringLiteral("28:1:2") << std::optional<FlagRule>();
    QTest::newRow("a word") << QStringLiteral("on") << std::optional<FlagRule>();
}

// Every accepted text must survive a round trip through `toText` and `parse`, and `fromSetting`
// must return the parsed rule when the text is accepted.
void TestScoring::flagRuleText()
{
    QFETCH(QString, text);
    QFETCH(std::optional<FlagRule>, rule);
    QCOMPARE(FlagRule::parse(text), rule);
    if (rule) {
        // The written text reads back as the same rule.
        QCOMPARE(FlagRule::parse(rule->toText()), rule);
        QCOMPARE(FlagRule::fromSetting(text), *rule);
    } else {
        // A damaged setting keeps the standard rule rather than turning the flag off.
        QCOMPARE(FlagRule::fromSetting(text), FlagRule::standard());
    }
}

void TestScoring::flagRaised_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<AnswerTexts>("answers");
    QTest::addColumn<QList<int>>("raising");

    const QString standard = FlagRule::standard().toText();
    // Pins the standard rule's written form, which several rows below use as their rule text.
    QCOMPARE(standard, QStringLiteral("28:1"));
    QTest::newRow("item 28 at 0") << standard << answers(QStringLiteral("3"), {{28, QStringLiteral("0")}})
                                  << QList<int>{};
    // `addRow` formats the row name, giving rows such as "item 28 at 2"; answers 1, 2 and 3 all
    // reach threshold 1.
    for (const char *value : {"1", "2", "3"})
        QTest::addRow("item 28 at %s", value) << standard << answers(QStringLiteral("0"), {{28, QString::fromLatin1(value)}})
                                              << QList<int>{28};
    QTest::newRow("item 28 unanswered") << standard << answers(QStringLiteral("3"), {{28, QString()}}) << QList<int>{};
    QTest::newRow("other items high, 28 at 0")
        << standard << answers(QStringLiteral("3"), {{28, QStringLiteral("0")}}) << QList<int>{};
    QTest::newRow("off") << QStringLiteral("off") << answers(QStringLiteral("3")) << QList<int>{};
    QTest::newRow("from 2: answer 1 does not raise")
        << QStringLiteral("28:2") << answers(QStringLiteral("0"), {{28, QStringLiteral("1")}}) << QList<int>{};
    QTest::newRow("from 2: answer 2 raises")
        << QStringLiteral("28:2") << answers(QStringLiteral("0"), {{28, QStringLiteral("2")}}) << QList<int>{28};
    // Item 1 at 2 stays below its threshold 3, while item 9 at 3 and item 28 at 1 reach theirs;
    // the raising items come back in item order.
    QTest::newRow("several watched, two raise")
        << QStringLiteral("28:1,9:2,1:3")
        << answers(QStringLiteral("0"), {{1, QStringLiteral("2")}, {9, QStringLiteral("3")}, {28, QStringLiteral("1")}})
        << QList<int>{9, 28};
    // Read as the scores read it: the number at the start of the text.
    QTest::newRow("text after the number")
        << standard << answers(QStringLiteral("0"), {{28, QStringLiteral("2 ")}}) << QList<int>{28};
    // "x" reads 0, which is below threshold 1.
    QTest::newRow("text that is no number")
        << standard << answers(QStringLiteral("0"), {{28, QStringLiteral("x")}}) << QList<int>{};
}

// Every rule text in these rows must parse, and `raises` must be true exactly when `raisingItems`
// is non-empty.
void TestScoring::flagRaised()
{
    QFETCH(QString, rule);
    QFETCH(AnswerTexts, answers);
    QFETCH(QList<int>, raising);
    const std::optional<FlagRule> parsed = FlagRule::parse(rule);
    QVERIFY(parsed);
    QCOMPARE(parsed->raisingItems(answers), raising);
    QCOMPARE(parsed->raises(answers), !raising.isEmpty());
}

// Builds `main` without creating an application object; the moc include supplies the meta-object
// code for the `Q_OBJECT` class defined in this file.
QTEST_APPLESS_MAIN(TestScoring)
#include "tst_scoring.moc"
