#pragma once

#include <QList>
#include <QString>

#include "Dialogs.h"
#include "store/RecordView.h"

class AssessmentStore;
class QWidget;

// A read or write the database refused is shown to the operator (a box under
// the application title), and the window then acts on nothing: a failed read
// is never taken for "not found", a refused write never for "saved".
//
// Every box says in Persian what happened and what the operator can do; the
// words of the engine or the server (English, as they give them) are shown
// apart, below the sentence, never within it. A code another workstation
// took first is the registration's notice. A save whose outcome is unknown
// (the connection went as it was being committed) may have been kept: the
// operator is told to check it before making it again.
namespace StoreMessages {

// A failure as its box shows it.
struct Box
{
    QString text;    // the Persian sentence
    QString details; // the engine's or server's own words; empty when the sentence says all
    Dialogs::Icon icon = Dialogs::Icon::Critical;
};

// The box of a failure of that kind; words are the engine's text. Not for
// Failure::None and Failure::CodeTaken (the registration's notice).
Box failureBox(RecordView::Failure failure, const QString &words);

// Shows the view's failure when its last operation failed; true when it did.
bool reportFailure(QWidget *owner, const RecordView *view);

// The same for the first failed view of several (one box at most).
bool reportFirstFailure(QWidget *owner, const QList<const RecordView *> &views);

// Shows a failure the store gave as its text only (a read of the history, a
// subject brought back), as a box of that kind (a refusal unless told).
void reportRefusal(QWidget *owner, const QString &words, RecordView::Failure failure = RecordView::Failure::Refused);

// Shows why the store could not open its database: for the file, its path
// and the engine's text; for the server, its address (never a password) and
// its text; for a setting that cannot be used, every problem and its line.
// True when the store is closed (and the box was shown).
bool reportOpenFailure(QWidget *owner, const AssessmentStore &store);

// The sentences, as the boxes show them.
QString refusedText();
QString closedText();
QString subjectGoneText();
QString busyText();
QString connectionLostText();
QString fileUnavailableText();
QString outcomeUnknownText();
QString serverUnavailableText();
QString settingInvalidText();

} // namespace StoreMessages
