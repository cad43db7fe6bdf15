#pragma once

#include <array>

#include <QString>
#include <QStringList>

#include "scoring/Scoring.h"

class RecordView;

// The rows of the four tables as plain values, read from (or written to) a
// view's current row. The windows work through bound fields; these serve the
// code that needs a whole row at once.

struct SubjectRecord // table IDE
{
    QString code, fName, lName, sen, tahsil, date, time, jens, taahol, group;
    QString body, social, anxiety, depression, kol;

    static SubjectRecord read(const RecordView &view);
    void write(RecordView &view) const;
    // A record from the values of the table's fields in the order of the
    // members above (the order of Schema's IDE fields); missing values are empty.
    static SubjectRecord fromValues(const QStringList &values);
};

// A subject's IDE row with its Answer row, as an export reads them
// (SubjectReader).
struct SubjectAnswers
{
    qint64 key = 0; // the IDE row's ID
    // The IDE row's fields, but for its stored scores (body ... kol, left
    // empty): the export computes the scores afresh from the answers.
    SubjectRecord subject;
    // The subject's Answer row: the first in stored order with the subject's
    // code, as the scoring window finds it. Without one the answers are empty.
    bool hasAnswerRow = false;
    AnswerTexts answers;
};

struct AnswerRecord // table Answer
{
    QString code;
    AnswerTexts items; // item n at index n - 1

    static AnswerRecord read(const RecordView &view);
    void write(RecordView &view) const;
};

struct QuestionRecord // table QUS
{
    QString code, qu, p1, p2, p3, p4;

    static QuestionRecord read(const RecordView &view);
};

struct SettingsRecord // table Theme
{
    QString th, name, adress;

    static SettingsRecord read(const RecordView &view);
};
