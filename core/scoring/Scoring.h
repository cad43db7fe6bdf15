#pragma once

#include <array>
#include <optional>

#include <QList>
#include <QString>
#include <QStringView>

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

// How many items are unanswered (empty), 0 ... 28: the items that
// unansweredItems() lists.
int unansweredCount(const AnswerTexts &answers);

// The flag raised for the clinician's attention by answers to watched items:
// item 28 asks about thoughts of death or of ending one's life, and any answer
// above its first option ("0") calls for a look. A clinic chooses which items
// are watched and from which answer; with no item watched the flag is off.
struct FlagRule
{
    struct Watch
    {
        int item = 0; // 1 ... 28
        int from = 1; // the lowest answer that raises the flag, 1 ... 3
        friend bool operator==(const Watch &, const Watch &) = default;
    };
    QList<Watch> watches; // in increasing item order, each item once
    friend bool operator==(const FlagRule &, const FlagRule &) = default;

    // Item 28, from answer 1.
    static FlagRule standard();
    static FlagRule off() { return {}; }
    bool isOn() const { return !watches.isEmpty(); }

    // The rule as a clinic setting writes it: "off", or entries item:from
    // separated by commas ("28:1", "9:2, 28:1"), blanks anywhere between the
    // numbers; letter case does not matter. The empty text is the standard
    // rule (a setting never made). Empty for any other text: an item outside
    // 1 ... 28, an answer outside 1 ... 3, an item named twice, a stray sign.
    static std::optional<FlagRule> parse(QStringView text);
    // The rule a stored setting gives: a text that does not parse gives the
    // standard rule, so that a damaged setting never turns the flag off.
    static FlagRule fromSetting(QStringView text);
    // The setting's text: "off", or the entries in item order ("9:2,28:1");
    // parse() gives the same rule back.
    QString toText() const;

    // The watched items whose answer raises the flag (an answer read as a
    // number, as the scores read it, at or above the item's `from`), in
    // increasing order. An unanswered item never raises it.
    QList<int> raisingItems(const AnswerTexts &answers) const;
    bool raises(const AnswerTexts &answers) const { return !raisingItems(answers).isEmpty(); }
};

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
