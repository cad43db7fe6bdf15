#include "StoreMessages.h"

#include <QList>

#include "Dialogs.h"
#include "Program.h"
#include "store/RecordView.h"

namespace StoreMessages {

bool reportFailure(QWidget *owner, const RecordView *view)
{
    if (!view || !view->failed())
        return false;
    Dialogs::message(owner, view->lastError(), Program::applicationTitle(), Dialogs::Icon::Critical);
    return true;
}

bool reportFirstFailure(QWidget *owner, const QList<const RecordView *> &views)
{
    for (const RecordView *view : views)
        if (reportFailure(owner, view))
            return true;
    return false;
}

} // namespace StoreMessages
