#pragma once

#include <functional>

#include <QList>
#include <QQueue>

#include "Dialogs.h"
#include "Desktop.h"

// Answers every dialog in advance while it lives, and records what was asked.
// Replies are taken in order; without one left, a message box answers OK (or
// No for a Yes/No box), an input box and a file dialog are cancelled.
class ScriptedDialogs
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs();
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    void answer(Dialogs::Answer answer);        // next message box
    void type(const QString &text);             // next input box or file dialog
    void cancel();                              // next input box or file dialog
    // Next save dialog: the name typed and the type chosen ("*.xlsx").
    void saveAs(const QString &path, const QString &fileType);

    // Run as each dialog is asked for, before it is answered: what happens
    // meanwhile elsewhere (another workstation) while the operator reads it.
    std::function<void(const Dialogs::Request &)> whileAsked;

    QList<Dialogs::Request> requests;
    QList<Dialogs::Request> ofKind(Dialogs::Kind kind) const;
    QStringList noticeTexts() const;
    QStringList messageTexts() const;
    // Forgets what was recorded so far.
    void clear() { requests.clear(); }

private:
    QQueue<Dialogs::Reply> m_replies;
};

// Records programs started and addresses opened while it lives, instead of
// starting them.
class RecordedLaunches
{
public:
    explicit RecordedLaunches(bool succeed = true);
    ~RecordedLaunches();
    QList<Desktop::Launch> launches;
};
