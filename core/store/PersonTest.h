#pragma once

#include <QList>
#include <QString>

#include "scoring/Scoring.h"

// One test of a person, as AssessmentStore::personTests() reads it for the
// views of a person's tests over time (the scoring window, the chart, the
// report, the export).
struct PersonTest
{
    qint64 key = 0; // the IDE row's ID
    QString code, date, time, age;
    // The answers of the first Answer row of its code (as the scoring window
    // finds it); all empty without one.
    bool hasAnswerRow = false;
    AnswerTexts answers;
    ScaleScores scores;   // computed from the answers, as scoring does
    int unanswered = ItemCount;
    QList<int> flagItems; // the items that raise the flag under the rule given
};
