#include "Dialogs.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

namespace Dialogs {

namespace {

Handler &handler()
{
    static Handler h;
    return h;
}

QMessageBox::Icon boxIcon(Icon icon)
{
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Critical: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Every box is laid out right to left and captions its buttons itself,
// whatever the application's direction (the updater's is left to right) and
// whether Qt's own Persian texts are loaded (their yeh is the Persian one,
// the program's texts use the Arabic one).
void makePersian(QMessageBox &box)
{
    box.setLayoutDirection(Qt::RightToLeft);
    const std::pair<QMessageBox::StandardButton, QString> captions[] = {
        {QMessageBox::Ok, okCaption()},
        {QMessageBox::Yes, yesCaption()},
        {QMessageBox::No, noCaption()},
        {QMessageBox::Cancel, cancelCaption()},
    };
    for (const auto &[which, caption] : captions)
        if (QAbstractButton *button = box.button(which))
            button->setText(caption);
}

// The details of a report as rich text: each line a paragraph of its own
// direction (an engine's English words left to right, a Persian line right
// to left), so that neither runs into the other.
QString detailsMarkup(const QString &details)
{
    QString markup;
    for (const QString &line : details.split(u'\n')) {
        const bool rightToLeft = line.isRightToLeft();
        markup += QStringLiteral("<p dir=\"%1\" align=\"%2\" style=\"margin:0\">%3</p>")
                      .arg(rightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"),
                           rightToLeft ? QStringLiteral("right") : QStringLiteral("left"),
                           line.trimmed().toHtmlEscaped());
    }
    return markup;
}

// The notice timer of an owner window: one per owner, so arming again
// replaces a timer that is still pending. Notices without an owner share one.
constexpr const char *NoticeTimerName = "NoticeTimer20480";

QTimer *noticeTimer(QWidget *owner)
{
    static QPointer<QTimer> ownerless;
    QTimer *timer = nullptr;
    if (owner) {
        timer = owner->findChild<QTimer *>(QString::fromLatin1(NoticeTimerName), Qt::FindDirectChildrenOnly);
    } else {
        timer = ownerless;
    }
    if (!timer) {
        timer = new QTimer(owner);
        timer->setObjectName(QString::fromLatin1(NoticeTimerName));
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer); // never close a notice early
        if (!owner)
            ownerless = timer;
    }
    return timer;
}

void armNoticeTimer(QWidget *owner, QMessageBox *box, int delayMs)
{
    QTimer *timer = noticeTimer(owner);
    timer->stop();
    QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
    // The timer closes exactly the notice it was armed for; when the user has
    // closed that notice already, it does nothing.
    QPointer<QMessageBox> target(box);
    QObject::connect(timer, &QTimer::timeout, timer, [target] {
        if (target && target->isVisible()) {
            if (QAbstractButton *ok = target->button(QMessageBox::Ok))
                ok->click();
        }
    });
    timer->start(delayMs);
}

// File filters are written as description|pattern pairs, joined by bars
// ("Database Backup |*.mdbB"); the platform's dialog wants
// "Database Backup (*.mdbB)", one filter a line.
QString dialogFilter(const QString &filter)
{
    if (!filter.contains(u'|'))
        return filter;
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i].trimmed() + QStringLiteral(" (") + parts[i + 1].trimmed() + u')';
    return filters.join(QStringLiteral(";;"));
}

// The description|pattern pairs of a filter.
QList<QPair<QString, QString>> filterTypes(const QString &filter)
{
    QList<QPair<QString, QString>> types;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        types.append({parts[i].trimmed(), parts[i + 1].trimmed()});
    return types;
}

// The extension a pattern gives a name: "*.xlsx" -> ".xlsx".
QString patternExtension(const QString &pattern)
{
    return pattern.startsWith(u'*') ? pattern.mid(1) : QString();
}

QString replaceQuestion(const QString &path)
{
    return QStringLiteral("فايل %1 وجود دارد. آيا ميخواهيد اين فايل را جايگزين کنيد؟").arg(path);
}

} // namespace

void setHandler(Handler h)
{
    handler() = std::move(h);
}

QString noticeTitle()
{
    return QStringLiteral("پيام");
}

QString yesCaption()
{
    return QStringLiteral("بله");
}

QString noCaption()
{
    return QStringLiteral("خير");
}

QString okCaption()
{
    return QStringLiteral("تأييد");
}

QString cancelCaption()
{
    return QStringLiteral("انصراف");
}

bool loadQtTexts(const QString &folder)
{
    auto *texts = new QTranslator(QCoreApplication::instance());
    if (!texts->load(QStringLiteral("qtbase_fa"),
                     folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder)) {
        delete texts;
        return false;
    }
    // A translation may name its language's direction, and Qt then turns the
    // application's: each program keeps the direction it chose.
    const Qt::LayoutDirection direction = QGuiApplication::layoutDirection();
    QCoreApplication::installTranslator(texts);
    QGuiApplication::setLayoutDirection(direction);
    return true;
}

namespace {

Request messageRequest(QWidget *owner, const QString &text, const QString &title, Icon icon)
{
    Request request;
    request.kind = Kind::Message;
    request.owner = owner;
    request.title = title;
    request.text = text;
    request.icon = icon;
    return request;
}

// A message box: the question's buttons, or one OK button; a report's
// details below its text.
Answer showMessage(const Request &request)
{
    if (handler())
        return handler()(request).answer;
    const bool question = request.buttons == Buttons::YesNo;
    QMessageBox box(boxIcon(request.icon), request.title, request.text,
                    question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, request.owner);
    makePersian(box);
    if (question) {
        box.setDefaultButton(request.defaultAnswer == Answer::No ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    if (!request.details.trimmed().isEmpty()) {
        box.setInformativeText(detailsMarkup(request.details.trimmed()));
        if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::RichText);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
    }
    const int pressed = box.exec();
    if (question)
        return pressed == QMessageBox::Yes ? Answer::Yes : Answer::No;
    return Answer::Ok;
}

} // namespace

Answer message(QWidget *owner, const QString &text, const QString &title, Icon icon, Buttons buttons,
               Answer defaultAnswer)
{
    Request request = messageRequest(owner, text, title, icon);
    request.buttons = buttons;
    request.defaultAnswer = defaultAnswer;
    return showMessage(request);
}

void report(QWidget *owner, const QString &text, const QString &details, const QString &title, Icon icon)
{
    Request request = messageRequest(owner, text, title, icon);
    request.details = details;
    showMessage(request);
}

QString input(QWidget *owner, const QString &prompt, const QString &title, const QString &defaultText)
{
    if (handler()) {
        Request request;
        request.kind = Kind::Input;
        request.owner = owner;
        request.title = title;
        request.text = prompt;
        request.value = defaultText;
        const Reply reply = handler()(request);
        return reply.answer == Answer::Cancel ? QString() : reply.text;
    }
    QInputDialog box(owner);
    box.setLayoutDirection(Qt::RightToLeft);
    box.setInputMode(QInputDialog::TextInput);
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setTextValue(defaultText);
    box.setOkButtonText(okCaption());
    box.setCancelButtonText(cancelCaption());
    return box.exec() == QDialog::Accepted ? box.textValue() : QString();
}

namespace {

// What the test handler is told of a file dialog.
Request fileRequest(Kind kind, QWidget *owner, const QString &title, const QString &value, const QString &filter)
{
    Request request;
    request.kind = kind;
    request.owner = owner;
    request.title = title;
    request.value = value;
    request.filter = filter;
    return request;
}

} // namespace

QString openFile(QWidget *owner, const QString &title, const QString &folder, const QString &filter)
{
    if (handler()) {
        const Reply reply = handler()(fileRequest(Kind::OpenFile, owner, title, folder, filter));
        return reply.answer == Answer::Cancel ? QString() : reply.text;
    }
    return QFileDialog::getOpenFileName(owner, title, folder, dialogFilter(filter));
}

QString saveFile(QWidget *owner, const QString &title, const QString &proposedPath, const QString &filter,
                 bool confirmOverwrite)
{
    if (handler()) {
        Request request = fileRequest(Kind::SaveFile, owner, title, proposedPath, filter);
        request.confirmOverwrite = confirmOverwrite;
        const Reply reply = handler()(request);
        return reply.answer == Answer::Cancel ? QString() : reply.text;
    }
    const QFileDialog::Options options =
        confirmOverwrite ? QFileDialog::Options() : QFileDialog::Options(QFileDialog::DontConfirmOverwrite);
    return QFileDialog::getSaveFileName(owner, title, proposedPath, dialogFilter(filter), nullptr, options);
}

QString saveFileOfType(QWidget *owner, const QString &title, const QString &proposedPath, const QString &filter,
                       QString *chosenType)
{
    const QList<QPair<QString, QString>> types = filterTypes(filter);
    QString path;
    QString pattern;
    if (handler()) {
        const Reply reply = handler()(fileRequest(Kind::SaveFile, owner, title, proposedPath, filter));
        if (reply.answer == Answer::Cancel)
            return QString();
        path = reply.text;
        pattern = reply.fileType;
    } else {
        QString selected;
        for (const auto &[description, typePattern] : types)
            if (proposedPath.endsWith(patternExtension(typePattern), Qt::CaseInsensitive))
                selected = dialogFilter(description + u'|' + typePattern);
        path = QFileDialog::getSaveFileName(owner, title, proposedPath, dialogFilter(filter), &selected);
        for (const auto &[description, typePattern] : types)
            if (selected == dialogFilter(description + u'|' + typePattern))
                pattern = typePattern;
    }
    if (path.isEmpty())
        return QString();
    bool known = false;
    for (const auto &type : types)
        known = known || path.endsWith(patternExtension(type.second), Qt::CaseInsensitive);
    if (pattern.isEmpty() && !types.isEmpty())
        pattern = types.first().second;
    if (!known && !patternExtension(pattern).isEmpty()) {
        // The dialog saw the name without the extension: a file of the
        // longer name has not been asked about yet.
        path += patternExtension(pattern);
        if (QFileInfo::exists(path)
            && message(owner, replaceQuestion(path), title, Icon::Warning, Buttons::YesNo, Answer::No) != Answer::Yes)
            return QString();
    }
    if (chosenType)
        *chosenType = pattern;
    return path;
}

QString documentsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder.isEmpty() || !QDir(folder).exists() ? QDir::homePath() : folder;
}

void ShowNotice(QWidget *owner, const QString &text, int delayMs)
{
    if (handler()) {
        Request request;
        request.kind = Kind::Notice;
        request.owner = owner;
        request.title = noticeTitle();
        request.text = text;
        request.delayMs = delayMs;
        handler()(request);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, noticeTitle(), text, QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("Notice"));
    makePersian(box);
    armNoticeTimer(owner, &box, delayMs);
    box.exec();
}

} // namespace Dialogs
