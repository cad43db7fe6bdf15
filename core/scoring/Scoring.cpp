/*
 * Turns one subject's stored answer texts into numbers: itemValue reads each answer, scaleSum adds
 * seven consecutive items, and computeScores builds the four scales and their total from those
 * sums. FlagRule converts between a clinic's setting text and a sorted list of watched items, and
 * raisingItems checks a subject's answers against that list. The score titles sit in one static
 * table that scaleTitle searches by field name.
 */
#include "scoring/Scoring.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QStringList>

#include "common/NumberText.h"

namespace {

// Holds a 64-bit value at the ends of int instead of wrapping, so 3000000000 becomes 2147483647.
int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

// The sum of the items first ... first + 6 (1-based item numbers).
int scaleSum(const AnswerTexts &answers, int first)
{
    // Seven items of up to INT_MAX each fit easily in qint64, although their sum can pass the
    // range of int.
    qint64 sum = 0;
    for (int item = first; item < first + ItemsPerScale; ++item)
        sum += itemValue(answers[item - 1]);
    return clampToInt(sum);
}

} // namespace

int itemValue(const QString &answer)
{
    // trunc cuts toward zero, so a leading 2.9 gives 2 and -1.5 gives -1. The bounds are checked
    // as doubles first, because converting an out-of-range double to int is undefined.
    const double value = std::trunc(leadingNumber(answer));
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(value);
}

ScaleScores computeScores(const AnswerTexts &answers)
{
    ScaleScores scores;
    // The blocks start at items 1, 8, 15 and 22. The field names follow the header's item mapping,
    // not the titles shown for them.
    scores.body = scaleSum(answers, 1);
    scores.social = scaleSum(answers, 8);
    scores.anxiety = scaleSum(answers, 15);
    scores.depression = scaleSum(answers, 22);
    // The four sums are already clamped, and adding them again in qint64 cannot overflow before
    // the final clamp.
    scores.kol = clampToInt(qint64(scores.body) + scores.social + scores.anxiety
                            + scores.depression);
    return scores;
}

QString unansweredItems(const AnswerTexts &answers)
{
    QString list;
    for (int item = 1; item <= ItemCount; ++item) {
        if (answers[item - 1].isEmpty())
            list += u' ' + QString::number(item) + QStringLiteral("  ");
    }
    return list;
}

int unansweredCount(const AnswerTexts &answers)
{
    return int(std::count_if(answers.cbegin(), answers.cend(), [](const QString &a) { return a.isEmpty(); }));
}

FlagRule FlagRule::standard()
{
    return FlagRule{{Watch{ItemCount, 1}}};
}

std::optional<FlagRule> FlagRule::parse(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return standard();
    if (trimmed.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return off();
    // A whole number of ASCII digits in [low, high], blanks around it allowed.
    auto number = [](QStringView part, int low, int high) -> std::optional<int> {
        part = part.trimmed();
        // Two digits at most, so "007" fails. The digit loop rejects signs such as "+5", which
        // toInt alone would accept.
        if (part.isEmpty() || part.size() > 2)
            return std::nullopt;
        for (QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        const int value = part.toInt();
        if (value < low || value > high)
            return std::nullopt;
        return value;
    };
    FlagRule rule;
    // Splitting an empty part, as in "28:1,", gives a single half, so a trailing comma rejects the
    // whole text.
    for (QStringView entry : trimmed.split(u',')) {
        const QList<QStringView> halves = entry.split(u':');
        if (halves.size() != 2)
            return std::nullopt;
        const std::optional<int> item = number(halves.at(0), 1, ItemCount);
        const std::optional<int> from = number(halves.at(1), 1, 3);
        if (!item || !from)
            return std::nullopt;
        // A repeated item rejects the whole text instead of keeping only one of the entries.
        for (const Watch &w : std::as_const(rule.watches))
            if (w.item == *item)
                return std::nullopt;
        rule.watches.append(Watch{*item, *from});
    }
    // Sorting makes "28:1, 9:2" and "9:2,28:1" equal rules and gives toText its item order.
    std::sort(rule.watches.begin(), rule.watches.end(),
              [](const Watch &a, const Watch &b) { return a.item < b.item; });
    return rule;
}

FlagRule FlagRule::fromSetting(QStringView text)
{
    return parse(text).value_or(standard());
}

QString FlagRule::toText() const
{
    if (!isOn())
        return QStringLiteral("off");
    QStringList entries;
    for (const Watch &w : watches)
        entries << QStringLiteral("%1:%2").arg(w.item).arg(w.from);
    return entries.join(u',');
}

QList<int> FlagRule::raisingItems(const AnswerTexts &answers) const
{
    QList<int> items;
    for (const Watch &w : watches) {
        // A rule built by hand may name an item outside 1 ... 28. Skipping it keeps the array
        // index in range.
        if (w.item < 1 || w.item > ItemCount)
            continue;
        const QString &answer = answers[w.item - 1];
        // With the standard rule, an answer of "2" gives 2 >= 1 and raises the flag, while "0"
        // does not.
        if (!answer.isEmpty() && itemValue(answer) >= w.from)
            items << w.item;
    }
    // A rule built by hand may list its watches in any order.
    std::sort(items.begin(), items.end());
    return items;
}

QString scaleTitle(const char *field)
{
    // qstrcmp compares the characters, not the pointers, so any copy of the name matches.
    for (const ScaleTitle &t : scaleTitles())
        if (qstrcmp(t.field, field) == 0)
            return t.title;
    return QString();
}

const std::array<ScaleTitle, 5> &scaleTitles()
{
    // The field names social and anxiety are shown under each other's titles:
    // social (items 8-14) as anxiety and insomnia, anxiety (items 15-21) as
    // social function.
    static const std::array<ScaleTitle, 5> titles = {
        ScaleTitle{"body", QStringLiteral("کارکرد جسماني"), QStringLiteral("مقياس کارکرد جسماني")},
        ScaleTitle{"social", QStringLiteral("اضطراب و بي خوابي"), QStringLiteral("مقياس اضطراب و بي خوابي")},
        ScaleTitle{"anxiety", QStringLiteral("کارکرد اجتماعي"), QStringLiteral("مقياس کارکرد اجتماعي")},
        ScaleTitle{"depression", QStringLiteral("افسردگي"), QStringLiteral("مقياس افسردگي")},
        ScaleTitle{"kol", QStringLiteral("نمره کل"), QStringLiteral("نمره کل")},
    };
    return titles;
}
