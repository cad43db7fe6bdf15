#pragma once

#include <QString>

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

// The notices, as the registration shows them.
QString missingText();
QString takenText();

} // namespace SubjectCode
