#include "SubjectCode.h"

#include "Dialogs.h"
#include "StoreMessages.h"
#include "store/RecordView.h"

namespace SubjectCode {

QString missingText()
{
    return QStringLiteral("کد آزمودني را وارد کنيد");
}

QString takenText()
{
    return QStringLiteral("فردديگري با اين کد ثبت شده");
}

bool acceptNew(QWidget *owner, RecordView *subjectLookup, RecordView *answerLookup, const QString &code)
{
    if (code.isEmpty()) {
        Dialogs::ShowNotice(owner, missingText());
        return false;
    }
    subjectLookup->setFilter(QStringLiteral("Code"), code);
    answerLookup->setFilter(QStringLiteral("Code"), code);
    if (StoreMessages::reportFirstFailure(owner, {subjectLookup, answerLookup}))
        return false;
    if (subjectLookup->hasCurrent() || answerLookup->hasCurrent()) {
        Dialogs::ShowNotice(owner, takenText());
        return false;
    }
    return true;
}

} // namespace SubjectCode
