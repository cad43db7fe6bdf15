/*
 * Turns database failures into one message box each, covering three cases: a failed RecordView, a
 * refusal carrying the store's words, and a store that did not open. failureBox looks the failure
 * up in the Tellings table to get its sentence, its icon, and whether the engine's words go into
 * the details. A failure not in the table falls back to the refusal sentence with the words kept.
 * reportFailure and reportOpenFailure return true only when they showed something, so a caller can
 * stop at once.
 */
#include "StoreMessages.h"

#include <QList>

#include "Program.h"
#include "SubjectCode.h"
#include "store/AssessmentStore.h"

namespace StoreMessages {

QString refusedText()
{
    return QStringLiteral("بانک اطلاعات اين کار را انجام نداد.");
}

QString closedText()
{
    return QStringLiteral("بانک اطلاعات باز نيست و اين کار انجام نشد.");
}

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

QString fileUnavailableText()
{
    return QStringLiteral("فايل بانک اطلاعات باز نشد.");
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
    return QStringLiteral("تنظيم بانک اطلاعات نادرست است. ايراد آن و جايي که آمده است در زير نوشته شده است.");
}

namespace {

// What the operator is told of each kind of failure, one row a kind: the
// sentence, the box's icon, and whether the engine's words are shown below it.
struct Telling
{
    RecordView::Failure failure;
    QString (*sentence)();
    Dialogs::Icon icon;
    bool withWords;
};

// One row per failure; failureBox takes the first matching row. RowGone is the only row that
// leaves out the engine's words.
constexpr Telling Tellings[] = {
    {RecordView::Failure::Refused, refusedText, Dialogs::Icon::Critical, true},
    {RecordView::Failure::Closed, closedText, Dialogs::Icon::Critical, true},
    {RecordView::Failure::Busy, busyText, Dialogs::Icon::Critical, true},
    {RecordView::Failure::ConnectionLost, connectionLostText, Dialogs::Icon::Critical, true},
    {RecordView::Failure::OutcomeUnknown, outcomeUnknownText, Dialogs::Icon::Warning, true},
    {RecordView::Failure::RowGone, subjectGoneText, Dialogs::Icon::Warning, false},
};

void show(QWidget *owner, const Box &box)
{
    // Every box carries the application's title rather than a title of its own.
    Dialogs::report(owner, box.text, box.details, Program::applicationTitle(), box.icon);
}

} // namespace

Box failureBox(RecordView::Failure failure, const QString &words)
{
    for (const Telling &telling : Tellings)
        if (telling.failure == failure)
            return {telling.sentence(), telling.withWords ? words : QString(), telling.icon};
    // Any kind not in the table, CodeTaken among them, gets the refusal sentence, a critical icon
    // and the words.
    return {refusedText(), words, Dialogs::Icon::Critical};
}

bool reportFailure(QWidget *owner, const RecordView *view)
{
    // A null view, or a view that has not failed, shows nothing and returns false.
    if (!view || !view->failed())
        return false;
    // A taken code is shown as the registration's notice instead of a failure box.
    if (view->failure() == RecordView::Failure::CodeTaken)
        Dialogs::ShowNotice(owner, SubjectCode::takenText());
    else
        show(owner, failureBox(view->failure(), view->lastError()));
    return true;
}

bool reportFirstFailure(QWidget *owner, const QList<const RecordView *> &views)
{
    // Stops at the first failed view, so at most one box is shown; a null entry is skipped because
    // reportFailure returns false for it.
    for (const RecordView *view : views)
        if (reportFailure(owner, view))
            return true;
    return false;
}

void reportRefusal(QWidget *owner, const QString &words, RecordView::Failure failure)
{
    // Always shows a box, even when the words are empty; the failure kind chooses the sentence and
    // icon.
    show(owner, failureBox(failure, words));
}

bool reportOpenFailure(QWidget *owner, const AssessmentStore &store)
{
    if (store.isOpen())
        return false;
    Box box;
    // A server store shows its location and error. A file store with an empty path means the
    // setting itself was wrong, so the error is shown alone. Otherwise the box shows the file path
    // and the error.
    if (store.isServer())
        box = {serverUnavailableText(), store.location() + u'\n' + store.errorText()};
    else if (store.filePath().isEmpty()) // the setting itself
        box = {settingInvalidText(), store.errorText()};
    else
        box = {fileUnavailableText(), store.filePath() + u'\n' + store.errorText()};
    show(owner, box);
    return true;
}

} // namespace StoreMessages
