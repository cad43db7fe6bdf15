/*
 * Turns rows of the four tables into plain record values and back, always through a RecordView's
 * current row and field names. Subjects are handled by index over two parallel arrays, the IDE
 * field names and the SubjectRecord members, so entry i of one must match entry i of the other;
 * the static_assert checks only that their lengths agree. Answer items are fields named by their
 * number. Writing goes through setField, so it only changes the current or pending row; nothing
 * reaches the file until the view's update().
 */
#include "Records.h"

#include <iterator>

#include "RecordView.h"

namespace {

// The IDE fields in the order of SubjectRecord's members.
constexpr const char *SubjectFields[] = {"Code",   "FName", "LName", "Sen",    "Tahsil",
                                         "Date",   "Time",  "Jens",  "Taahol", "Group",
                                         "body",   "social", "anxiety", "depression", "kol"};

using S = SubjectRecord;
// Pointers to members in the same order as SubjectFields: entry i receives the value of field
// SubjectFields[i], so reordering one array without the other silently swaps fields.
constexpr QString S::*SubjectMembers[] = {&S::code, &S::fName, &S::lName,  &S::sen,     &S::tahsil,
                                          &S::date, &S::time,  &S::jens,   &S::taahol, &S::group,
                                          &S::body, &S::social, &S::anxiety, &S::depression, &S::kol};
static_assert(std::size(SubjectMembers) == std::size(SubjectFields));

// Answer items are numbered from 1 while the array is from 0: index 0 is field "1", index 4 is
// field "5".
QString itemField(int index)
{
    return QString::number(index + 1);
}

} // namespace

SubjectRecord SubjectRecord::read(const RecordView &view)
{
    SubjectRecord record;
    for (size_t i = 0; i < std::size(SubjectFields); ++i)
        record.*SubjectMembers[i] = view.getField(QString::fromLatin1(SubjectFields[i]));
    return record;
}

SubjectRecord SubjectRecord::fromValues(const QStringList &values)
{
    SubjectRecord record;
    // Stops at the shorter of the two. Three values fill code, fName and lName and leave the rest
    // empty; values beyond the fifteenth members are ignored.
    for (size_t i = 0; i < std::size(SubjectMembers) && qsizetype(i) < values.size(); ++i)
        record.*SubjectMembers[i] = values.at(qsizetype(i));
    return record;
}

// Each setField call is ignored when there is no current row, and an unchanged value neither marks
// the row dirty nor emits fieldChanged, so writing back a record just read changes nothing.
void SubjectRecord::write(RecordView &view) const
{
    for (size_t i = 0; i < std::size(SubjectFields); ++i)
        view.setField(QString::fromLatin1(SubjectFields[i]), this->*SubjectMembers[i]);
}

AnswerRecord AnswerRecord::read(const RecordView &view)
{
    AnswerRecord record;
    record.code = view.getField(QStringLiteral("Code"));
    for (int i = 0; i < ItemCount; ++i)
        record.items[i] = view.getField(itemField(i));
    return record;
}

void AnswerRecord::write(RecordView &view) const
{
    view.setField(QStringLiteral("Code"), code);
    for (int i = 0; i < ItemCount; ++i)
        view.setField(itemField(i), items[i]);
}

QuestionRecord QuestionRecord::read(const RecordView &view)
{
    QuestionRecord record;
    record.code = view.getField(QStringLiteral("code"));
    record.qu = view.getField(QStringLiteral("QU"));
    record.p1 = view.getField(QStringLiteral("P1"));
    record.p2 = view.getField(QStringLiteral("P2"));
    record.p3 = view.getField(QStringLiteral("P3"));
    record.p4 = view.getField(QStringLiteral("P4"));
    return record;
}

SettingsRecord SettingsRecord::read(const RecordView &view)
{
    SettingsRecord record;
    record.th = view.getField(QStringLiteral("TH"));
    record.name = view.getField(QStringLiteral("Name"));
    record.adress = view.getField(QStringLiteral("Adress"));
    return record;
}
