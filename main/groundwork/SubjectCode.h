#pragma once

#include <QString>

class QTime;
class QWidget;
class RecordView;

// A subject is its IDE row and its Answer row with the same code. Where a
// window lets the operator change a registered subject's code, both rows take
// the new code in one write; before that the new code is checked here.
namespace SubjectCode {

// True when code may become the subject's new code: it is not empty and no
// IDE or Answer row holds it. Otherwise the operator is told why (the
// registration's notices for a missing and a taken code, or the engine's
// text when a lookup failed) and false is returned. The two lookup views, of
// IDE and of Answer, are left filtered on the code.
bool acceptNew(QWidget *owner, RecordView *subjectLookup, RecordView *answerLookup, const QString &code);

// The code proposed for a new subject: the last subject's code in stored
// order + 1, or + 2 when + 1 is taken (that one is not tested again: the
// check at save catches it). Empty for an empty table, and when a read
// failed (the failure is shown). The lookup view of IDE is read afresh and
// left filtered.
QString propose(QWidget *owner, RecordView *subjectLookup);

// A code as decimal text: whole numbers without a fraction or exponent.
QString codeText(double value);

// The time of day as a new subject's Time field holds it: the system's time
// format, without the time zone that a long format may add, written with
// ASCII digits like every stored number.
QString timeText(const QTime &time);

// The notices, as the registration shows them.
QString missingText();
QString takenText();

} // namespace SubjectCode
