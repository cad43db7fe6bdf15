#include "export/SubjectTable.h"

#include <algorithm>

#include "calendar/PersianDate.h"
#include "export/ExportText.h"

namespace Export {

namespace {

// Members of SubjectRecord in the order of the IDE fields.
enum SubjectField { Code, FName, LName, Sen, Tahsil, Date, Time, Jens, Taahol, Group };

// A whole number written in decimal digits (of any script), nothing else.
bool wholeNumber(const QString &text, qint64 &value)
{
    if (text.isEmpty() || text.size() > 15)
        return false;
    qint64 result = 0;
    for (QChar c : text) {
        const int digit = c.digitValue();
        if (digit < 0)
            return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

Cell textCell(const QString &text)
{
    Cell cell;
    if (!text.isEmpty()) {
        cell.type = Cell::Text;
        cell.text = text;
    }
    return cell;
}

Cell numberCell(qint64 number)
{
    Cell cell;
    cell.type = Cell::Number;
    cell.number = number;
    return cell;
}

// The flag: 1 when an answer raises it; 0 only when every watched item was
// answered and none raises it; empty when a watched item is unanswered and
// nothing raises it (it cannot be told whether that answer would have), and
// when the clinic turned the flag off.
Cell flagCell(const FlagRule &rule, const AnswerTexts &answers)
{
    if (!rule.isOn())
        return Cell();
    if (rule.raises(answers))
        return numberCell(1);
    for (const FlagRule::Watch &watch : rule.watches)
        if (watch.item >= 1 && watch.item <= ItemCount && answers[watch.item - 1].isEmpty())
            return Cell();
    return numberCell(0);
}

} // namespace

SubjectTable::SubjectTable(const std::array<QuestionRecord, ItemCount> &questions, const FlagRule &flag)
    : m_questions(questions)
    , m_flag(flag)
{
    auto stored = [this](const char *name, const QString &title, int field, Kind kind = Kind::Text) {
        m_columns.append(Column{QString::fromLatin1(name), title, kind, field, 0});
    };
    auto computed = [this](const QString &name, const QString &title, Kind kind, int item = 0) {
        m_columns.append(Column{name, title, kind, -1, item});
    };
    stored("code", ExportText::codeTitle(), Code);
    stored("fname", ExportText::firstNameTitle(), FName);
    stored("lname", ExportText::lastNameTitle(), LName);
    stored("age", ExportText::ageTitle(), Sen, Kind::Number);
    stored("gender", ExportText::genderTitle(), Jens);
    stored("marital", ExportText::maritalTitle(), Taahol);
    stored("group", ExportText::groupTitle(), Group);
    stored("education", ExportText::educationTitle(), Tahsil);
    stored("date", ExportText::dateTitle(), Date);
    computed(QStringLiteral("date_gregorian"), ExportText::gregorianDateTitle(), Kind::Date);
    stored("time", ExportText::timeTitle(), Time);
    for (int item = 1; item <= ItemCount; ++item) {
        QString title = m_questions[item - 1].qu.simplified();
        if (title.isEmpty())
            title = ExportText::itemTitle(item);
        computed(QStringLiteral("q%1").arg(item), title, Kind::Number, item);
    }
    // The scales in item order, under the titles of the scoring window; the
    // names say what the titles say (the field `social` holds items 8-14,
    // shown as anxiety and insomnia; `anxiety` items 15-21, social function).
    computed(QStringLiteral("somatic"), scaleTitle("body"), Kind::Number);
    computed(QStringLiteral("anxiety"), scaleTitle("social"), Kind::Number);
    computed(QStringLiteral("social"), scaleTitle("anxiety"), Kind::Number);
    computed(QStringLiteral("depression"), scaleTitle("depression"), Kind::Number);
    computed(QStringLiteral("total"), scaleTitle("kol"), Kind::Number);
    computed(QStringLiteral("unanswered"), ExportText::unansweredTitle(), Kind::Number);
    computed(QStringLiteral("flag"), ExportText::flagTitle(), Kind::Number);
}

bool SubjectTable::fill(const SubjectAnswers &row, QList<Cell> &cells) const
{
    const SubjectRecord &s = row.subject;
    const AnswerTexts &answers = row.answers;
    cells.resize(m_columns.size());
    int c = 0;
    cells[c++] = textCell(s.code);
    cells[c++] = textCell(s.fName);
    cells[c++] = textCell(s.lName);
    qint64 age = 0;
    const bool ageIsNumber = wholeNumber(s.sen, age);
    cells[c++] = ageIsNumber ? numberCell(age) : textCell(s.sen);
    cells[c++] = textCell(s.jens);
    cells[c++] = textCell(s.taahol);
    cells[c++] = textCell(s.group);
    cells[c++] = textCell(s.tahsil);
    cells[c++] = textCell(s.date);
    Cell gregorian;
    gregorian.date = GregorianDate(s.date);
    if (gregorian.date.isValid())
        gregorian.type = Cell::Date;
    cells[c++] = gregorian;
    cells[c++] = textCell(s.time);
    for (int item = 0; item < ItemCount; ++item)
        cells[c++] = answers[item].isEmpty() ? Cell() : numberCell(itemValue(answers[item]));
    // The scores as core/scoring computes them, each only where every item
    // it adds up was answered: a missing answer never turns into a 0 of a
    // score (the answers beside them show what there is).
    const ScaleScores scores = computeScores(answers);
    const auto answered = [&answers](int first, int count) {
        return std::none_of(answers.cbegin() + first - 1, answers.cbegin() + first - 1 + count,
                            [](const QString &a) { return a.isEmpty(); });
    };
    const auto scale = [&](int first, int score) {
        return answered(first, ItemsPerScale) ? numberCell(score) : Cell();
    };
    cells[c++] = scale(1, scores.body);
    cells[c++] = scale(1 + ItemsPerScale, scores.social);
    cells[c++] = scale(1 + 2 * ItemsPerScale, scores.anxiety);
    cells[c++] = scale(1 + 3 * ItemsPerScale, scores.depression);
    cells[c++] = answered(1, ItemCount) ? numberCell(scores.kol) : Cell();
    cells[c++] = numberCell(unansweredCount(answers));
    cells[c++] = flagCell(m_flag, answers);
    Q_ASSERT(c == m_columns.size());
    return ageIsNumber || s.sen.isEmpty();
}

} // namespace Export
