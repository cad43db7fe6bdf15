#pragma once

#include <array>

#include <QString>

// The questionnaire's 28 items form four scales of seven items each:
// items 1-7 somatic function (body), 8-14 anxiety and insomnia (social),
// 15-21 social function (anxiety), 22-28 depression (depression).
// The field names social/anxiety do not match their titles; see ScaleTitles.
constexpr int ItemCount = 28;
constexpr int ItemsPerScale = 7;

// The answers of one subject, item 1 at index 0; each "0" ... "3" or empty.
using AnswerTexts = std::array<QString, ItemCount>;

struct ScaleScores
{
    int body = 0;       // items 1-7
    int social = 0;     // items 8-14
    int anxiety = 0;    // items 15-21
    int depression = 0; // items 22-28
    int kol = 0;        // the four added
    friend bool operator==(const ScaleScores &, const ScaleScores &) = default;
};

// An item's value: its stored answer read as a number (the number at the
// start of the text, 0 for an empty or non-numeric answer), whole part.
// Only "0" ... "3" are ever written; a value beyond the range of int (a file
// changed by hand) is held at the nearest end of that range.
int itemValue(const QString &answer);

// The four scale sums and their total. Sums that would leave the range of int
// are held at its ends instead of wrapping.
ScaleScores computeScores(const AnswerTexts &answers);

// The unanswered items, in increasing order, each written as one blank, the
// item number and two blanks: items 3 and 17 give " 3   17  ". Empty when
// every item is answered.
QString unansweredItems(const AnswerTexts &answers);

// Titles under which the scores are shown (this window, the report) and the
// row titles of the profile chart.
struct ScaleTitle
{
    const char *field;
    QString title;
    QString chartTitle;
};
const std::array<ScaleTitle, 5> &scaleTitles();
// The title of one score field ("social" -> "اضطراب و بي خوابي"); empty for
// a name that is not a score field.
QString scaleTitle(const char *field);
