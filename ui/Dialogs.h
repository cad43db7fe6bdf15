#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QWidget;

// Every message box, input box, file dialog and self-closing notice of both
// programs goes through this service. A test installs a handler that answers
// in advance and records what was asked; without one, real dialogs are shown.
//
// The boxes are Persian whatever the program around them: laid out right to
// left, their buttons captioned by the program itself (below), so that a
// system without Qt's Persian texts shows the same boxes.
namespace Dialogs {

enum class Icon { None, Information, Warning, Critical, Question };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No, Cancel };
enum class Kind { Message, Input, OpenFile, SaveFile, Notice };

struct Request
{
    Kind kind = Kind::Message;
    QWidget *owner = nullptr;
    QString title;
    QString text;      // message text, input prompt or notice text
    QString details;   // a report's words of the database, server or system, shown apart
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    Answer defaultAnswer = Answer::Yes; // the button Enter presses in a Yes/No box
    QString value;     // input default, or the folder / proposed name of a file dialog
    QString filter;    // file dialogs
    bool confirmOverwrite = true; // save dialog: it asks before a file is replaced
    int delayMs = 0;   // notices
};

struct Reply
{
    Answer answer = Answer::Ok;
    QString text; // input text or chosen file; empty when cancelled
    QString fileType = {}; // the type chosen in a save dialog of several types: its pattern ("*.csv")
};

using Handler = std::function<Reply(const Request &)>;

// Installs a handler that answers every request instead of a real dialog;
// an empty handler restores the real dialogs.
void setHandler(Handler handler);

// A modal message box; returns the button pressed. A Yes/No box presses Yes
// on Enter, or No where defaultAnswer says so (a question whose Yes loses
// what the operator typed); Esc answers No.
Answer message(QWidget *owner, const QString &text, const QString &title, Icon icon,
               Buttons buttons = Buttons::Ok, Answer defaultAnswer = Answer::Yes);

// A modal box that says in Persian what happened (text) and shows the words
// of the database, the server or the system apart from it (details: below
// the text, each line in its own direction, selectable for copying), so that
// no foreign words run into the Persian sentence. One OK button.
void report(QWidget *owner, const QString &text, const QString &details, const QString &title, Icon icon);

// A modal input box; returns the typed text, or the empty text when cancelled.
QString input(QWidget *owner, const QString &prompt, const QString &title,
              const QString &defaultText = QString());

// File dialogs; return the chosen path or the empty text when cancelled. The
// filter is "description|pattern" pairs joined by bars ("Text files|*.txt"),
// or the platform dialog's own form "Text files (*.txt)".
QString openFile(QWidget *owner, const QString &title, const QString &folder, const QString &filter);
// The save dialog asks whether to replace a file that exists, unless
// confirmOverwrite is false: for a window that asks that question itself.
QString saveFile(QWidget *owner, const QString &title, const QString &proposedPath,
                 const QString &filter, bool confirmOverwrite = true);

// A save dialog that offers several types of file ("CSV|*.csv|Excel|*.xlsx",
// each pattern one extension), the type of proposedPath chosen at first.
// Returns the chosen path, or the empty text when cancelled; *chosenType
// receives the chosen type's pattern ("*.xlsx"). A name that does not end in
// one of the types' extensions gets the chosen type's; when a file of that
// longer name exists, the operator is asked whether to replace it (No keeps
// it and cancels).
QString saveFileOfType(QWidget *owner, const QString &title, const QString &proposedPath, const QString &filter,
                       QString *chosenType);

// The folder a save dialog proposes: the user's documents folder, or the
// home folder where there is none.
QString documentsFolder();

// The self-closing notice: a modal box titled "پيام" with the text, one OK
// button and no icon, closed after delayMs as if OK were pressed (the user
// may press OK earlier). Arming again on the same owner replaces a pending
// timer. Returns when the box has closed.
void ShowNotice(QWidget *owner, const QString &text, int delayMs = 1000);

// The title of every notice.
QString noticeTitle();

// The captions of the boxes' buttons.
QString yesCaption();    // "بله"
QString noCaption();     // "خير"
QString okCaption();     // "تأييد"
QString cancelCaption(); // "انصراف"

// Loads Qt's own Persian texts (the file dialogs, the text boxes' context
// menus) from folder, Qt's translations folder when it is empty. Nothing of
// the boxes depends on them: without the file (the system lacks Debian's
// qt6-translations-l10n) Qt's texts stay English. True when they were
// loaded. The application's layout direction stays what the program set.
bool loadQtTexts(const QString &folder = QString());

} // namespace Dialogs
