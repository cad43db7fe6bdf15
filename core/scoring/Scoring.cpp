#include "scoring/Scoring.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/NumberText.h"

namespace {

int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

// The sum of the items first ... first + 6 (1-based item numbers).
int scaleSum(const AnswerTexts &answers, int first)
{
    qint64 sum = 0;
    for (int item = first; item < first + ItemsPerScale; ++item)
        sum += itemValue(answers[item - 1]);
    return clampToInt(sum);
}

} // namespace

int itemValue(const QString &answer)
{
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
    scores.body = scaleSum(answers, 1);
    scores.social = scaleSum(answers, 8);
    scores.anxiety = scaleSum(answers, 15);
    scores.depression = scaleSum(answers, 22);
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

QString scaleTitle(const char *field)
{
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
