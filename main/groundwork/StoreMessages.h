#pragma once

#include <QList>

class QWidget;
class RecordView;

// A read or write the database file refused is shown to the operator with
// the engine's own text (a critical box under the application title), and
// the window then acts on nothing: a failed read is never taken for "not
// found", a refused write never for "saved".
namespace StoreMessages {

// Shows the view's error when its last operation failed; true when it did.
bool reportFailure(QWidget *owner, const RecordView *view);

// The same for the first failed view of several (one box at most).
bool reportFirstFailure(QWidget *owner, const QList<const RecordView *> &views);

} // namespace StoreMessages
