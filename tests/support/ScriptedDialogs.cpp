/*
 * Installs test handlers for Dialogs and Desktop for as long as an object lives. Each dialog
 * request is recorded, passed to whileAsked, and then answered from the queue of scripted replies,
 * with defaults once the queue is empty. Each launch is recorded and answered with the fixed
 * success flag. The destructors hand an empty handler back.
 */
#include "ScriptedDialogs.h"

ScriptedDialogs::ScriptedDialogs()
{
    // The handler captures this, so it must be replaced before the object goes away, which the
    // destructor does.
    Dialogs::setHandler([this](const Dialogs::Request &request) {
        requests.append(request);
        if (whileAsked)
            whileAsked(request);
        // Notices get Ok without using up a queued reply, so queued replies go only to messages,
        // input boxes and file dialogs.
        if (request.kind == Dialogs::Kind::Notice)
            return Dialogs::Reply{Dialogs::Answer::Ok, {}};
        if (!m_replies.isEmpty())
            return m_replies.dequeue();
        // With no reply left, a Yes/No message answers No, any other message answers Ok, and every
        // other kind is cancelled.
        if (request.kind == Dialogs::Kind::Message)
            return Dialogs::Reply{request.buttons == Dialogs::Buttons::YesNo ? Dialogs::Answer::No
                                                                              : Dialogs::Answer::Ok,
                                  {}};
        return Dialogs::Reply{Dialogs::Answer::Cancel, {}};
    });
}

ScriptedDialogs::~ScriptedDialogs()
{
    Dialogs::setHandler({});
}

void ScriptedDialogs::answer(Dialogs::Answer answer)
{
    m_replies.enqueue({answer, {}});
}

void ScriptedDialogs::type(const QString &text)
{
    m_replies.enqueue({Dialogs::Answer::Ok, text});
}

void ScriptedDialogs::saveAs(const QString &path, const QString &fileType)
{
    m_replies.enqueue({Dialogs::Answer::Ok, path, fileType});
}

void ScriptedDialogs::cancel()
{
    m_replies.enqueue({Dialogs::Answer::Cancel, {}});
}

QList<Dialogs::Request> ScriptedDialogs::ofKind(Dialogs::Kind kind) const
{
    // Requests come back in the order they were asked.
    QList<Dialogs::Request> result;
    for (const auto &r : requests)
        if (r.kind == kind)
            result.append(r);
    return result;
}

QStringList ScriptedDialogs::noticeTexts() const
{
    QStringList texts;
    for (const auto &r : ofKind(Dialogs::Kind::Notice))
        texts << r.text;
    return texts;
}

QStringList ScriptedDialogs::messageTexts() const
{
    QStringList texts;
    for (const auto &r : ofKind(Dialogs::Kind::Message))
        texts << r.text;
    return texts;
}

RecordedLaunches::RecordedLaunches(bool succeed)
{
    Desktop::setHandler([this, succeed](const Desktop::Launch &launch) {
        launches.append(launch);
        return succeed;
    });
}

RecordedLaunches::~RecordedLaunches()
{
    Desktop::setHandler({});
}
