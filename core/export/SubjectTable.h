#pragma once

#include <array>

#include <QDate>
#include <QList>
#include <QString>

#include "scoring/Scoring.h"
#include "store/RecordView.h"
#include "store/Records.h"

// The table an export writes: one row per subject, its columns, and how a
// subject's row is made from its IDE and Answer rows. Every writer (CSV,
// Excel, SPSS) writes this same table.
namespace Export {

// The cells of a column hold numbers, texts or dates.
enum class Kind { Text, Number, Date };

struct Column
{
    QString name;  // short ASCII name: code, q1 ... q28, total
    QString title; // Persian title, where the format has labels
    Kind kind = Kind::Text;
    // The IDE field the column shows as it is stored (index in
    // SubjectRecord's order), -1 for a column computed from the row.
    int subjectField = -1;
    int item = 0; // 1 ... 28 for the answer columns q1 ... q28
};

struct Cell
{
    enum Type { Empty, Number, Text, Date };
    Type type = Empty;
    qint64 number = 0;
    QString text;
    QDate date;
};

class SubjectTable
{
public:
    // The questions give the titles of the answer columns and, in SPSS,
    // the labels of their values (item n at index n - 1).
    SubjectTable(const std::array<QuestionRecord, ItemCount> &questions, const FlagRule &flag);

    const QList<Column> &columns() const { return m_columns; }
    const std::array<QuestionRecord, ItemCount> &questions() const { return m_questions; }

    // The cells of one subject's row, one per column (the list is reused).
    //   age: a number when the stored text is a whole number of digits,
    //        otherwise the stored text (which an SPSS file, whose age is a
    //        number, leaves missing);
    //   date: the stored Persian date; date_gregorian: its Gregorian date (empty
    //        when the stored text is no Persian date);
    //   q1 ... q28: each answer read as a number as the scores read it,
    //        empty when unanswered;
    //   the four scales and the total: computed by core/scoring from the
    //        answers (the stored scores play no part), each empty unless
    //        every item it adds up was answered: a subject never tested
    //        (no answers, or no Answer row) has all five empty;
    //   unanswered: how many items are empty;
    //   flag: 1 when an answer to a watched item raises the flag; 0 when
    //        every watched item was answered below the answer that raises
    //        it; empty when none raises it and a watched item is
    //        unanswered, and when the flag is turned off.
    // False when the age is stored but is no whole number.
    bool fill(const SubjectAnswers &subject, QList<Cell> &cells) const;

private:
    std::array<QuestionRecord, ItemCount> m_questions;
    FlagRule m_flag;
    QList<Column> m_columns;
};

} // namespace Export
