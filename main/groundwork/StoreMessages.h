#pragma once

#include <QList>
#include <QString>

class AssessmentStore;
class QWidget;
class RecordView;

// A read or write the database refused is shown to the operator (a box under
// the application title), and the window then acts on nothing: a failed read
// is never taken for "not found", a refused write never for "saved".
//
// What the operator can act on is said in Persian: a subject deleted on
// another workstation, a lock another program or workstation held too long
// (with the engine's words), a lost connection to the server (with the
// server's words), a code another workstation took first (the registration's
// notice), a save whose outcome is unknown because the connection went as it
// was being committed (with the server's words: it may have been kept and is
// to be checked before it is made again). Any other refusal shows the
// database's own text.
namespace StoreMessages {

// Shows the view's failure when its last operation failed; true when it did.
bool reportFailure(QWidget *owner, const RecordView *view);

// The same for the first failed view of several (one box at most).
bool reportFirstFailure(QWidget *owner, const QList<const RecordView *> &views);

// Shows why the store could not open its database: for the file, the engine's
// text and the file's path; for the server, in Persian, with the server's
// address (never a password) and its text; for a setting that cannot be
// used, in Persian, with every problem and its line. True when the store is
// closed (and the box was shown).
bool reportOpenFailure(QWidget *owner, const AssessmentStore &store);

// The texts, as the boxes show them.
QString subjectGoneText();
QString busyText();
QString connectionLostText();
QString outcomeUnknownText();
QString serverUnavailableText();
QString settingInvalidText();
QString addressLabel();
QString serverTextLabel();

} // namespace StoreMessages
