#pragma once

#include <QString>

class AssessmentStore;
class QWidget;
class RecordView;

// What the directory and the scoring window do with a person's tests, each
// after a question that names the person: register a retest, link two
// subjects as tests of one person, undo a link. Every refusal is told in
// Persian (PersonText, StoreMessages) and nothing is written then.
namespace PersonTests {

// A new test of the person of the subject with the code: the operator
// confirms the person and the age; the code is proposed as registration
// proposes it (through the lookup view of IDE). Returns the new code, or
// the empty text when nothing was registered.
QString registerRetest(QWidget *owner, AssessmentStore &store, RecordView *subjectLookup, const QString &code);

// Links the subjects of the two codes (names as the operator sees them).
// True when they were linked.
bool link(QWidget *owner, AssessmentStore &store, const QString &firstCode, const QString &firstName,
          const QString &secondCode, const QString &secondName);

// Takes the subject's test out of its person. True when it was.
bool unlink(QWidget *owner, AssessmentStore &store, const QString &code, const QString &name);

} // namespace PersonTests
