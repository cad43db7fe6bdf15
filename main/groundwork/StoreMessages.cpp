#include "StoreMessages.h"

#include <QList>

#include "Dialogs.h"
#include "Program.h"
#include "SubjectCode.h"
#include "store/AssessmentStore.h"
#include "store/DatabaseSetting.h"
#include "store/RecordView.h"

namespace StoreMessages {

QString subjectGoneText()
{
    return QStringLiteral("اين آزمودني ديگر در بانک اطلاعات نيست؛ در رايانه ديگري حذف شده است. چيزي ذخيره نشد.");
}

QString busyText()
{
    return QStringLiteral("بانک اطلاعات در دست برنامه يا رايانه ديگري است. چند لحظه بعد دوباره امتحان کنيد.");
}

QString connectionLostText()
{
    return QStringLiteral("ارتباط با سرور بانک اطلاعات قطع شد و اين کار انجام نشد. دوباره امتحان کنيد؛ برنامه "
                          "دوباره به سرور وصل مي شود.");
}

QString outcomeUnknownText()
{
    return QStringLiteral("ارتباط با سرور بانک اطلاعات هنگام ذخيره قطع شد و معلوم نيست اين کار انجام شده است يا نه. پيش از اينکه دوباره انجامش دهيد، بررسي کنيد که ذخيره شده است يا نه.");
}

QString serverUnavailableText()
{
    return QStringLiteral("اتصال به سرور بانک اطلاعات برقرار نشد.");
}

QString settingInvalidText()
{
    return QStringLiteral("تنظيم بانک اطلاعات نادرست است (فايل Noravel.conf يا متغير NORAVEL_DATABASE):");
}

QString addressLabel()
{
    return QStringLiteral("نشاني سرور: ");
}

QString serverTextLabel()
{
    return QStringLiteral("پيام سرور: ");
}

bool reportFailure(QWidget *owner, const RecordView *view)
{
    if (!view || !view->failed())
        return false;
    QString text = view->lastError();
    Dialogs::Icon icon = Dialogs::Icon::Critical;
    switch (view->failure()) {
    case RecordView::Failure::CodeTaken:
        Dialogs::ShowNotice(owner, SubjectCode::takenText());
        return true;
    case RecordView::Failure::RowGone:
        text = subjectGoneText();
        icon = Dialogs::Icon::Warning;
        break;
    case RecordView::Failure::Busy:
        text = busyText() + u'\n' + view->lastError();
        break;
    case RecordView::Failure::ConnectionLost:
        text = connectionLostText() + u'\n' + serverTextLabel() + view->lastError();
        break;
    case RecordView::Failure::OutcomeUnknown:
        text = outcomeUnknownText() + u'\n' + serverTextLabel() + view->lastError();
        icon = Dialogs::Icon::Warning;
        break;
    case RecordView::Failure::None:
    case RecordView::Failure::Refused:
    case RecordView::Failure::Closed:
        break;
    }
    Dialogs::message(owner, text, Program::applicationTitle(), icon);
    return true;
}

bool reportFirstFailure(QWidget *owner, const QList<const RecordView *> &views)
{
    for (const RecordView *view : views)
        if (reportFailure(owner, view))
            return true;
    return false;
}

bool reportOpenFailure(QWidget *owner, const AssessmentStore &store)
{
    if (store.isOpen())
        return false;
    QString text;
    if (store.isServer()) {
        text = serverUnavailableText() + u'\n' + addressLabel() + store.location() + u'\n' + serverTextLabel()
               + store.errorText();
    } else if (store.filePath().isEmpty()) { // the setting itself
        text = settingInvalidText() + u'\n' + store.errorText();
    } else {
        text = store.errorText() + u'\n' + store.filePath();
    }
    Dialogs::message(owner, text, Program::applicationTitle(), Dialogs::Icon::Critical);
    return true;
}

} // namespace StoreMessages
