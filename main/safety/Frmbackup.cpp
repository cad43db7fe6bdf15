/*
 * Builds and runs the backup window: two path rows, each with a browse button that fills its box
 * through a file dialog and an action button that hands the path to Backup::makeBackup or
 * Backup::restoreDatabase. Both actions go through runCopy, which marks the window busy, lets a
 * close request stop the copy at its next block, and reopens the window's settings store after a
 * failure. The settings store feeds the hidden theme field that the skin reads at load, and a
 * one-second timer keeps the time label current. Success, a stop by closing, and any accepted
 * close end the program.
 */
#include "Frmbackup.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "BoundField.h"
#include "Controls.h"
#include "Dialogs.h"
#include "Fonts.h"
#include "Program.h"
#include "SafetyText.h"
#include "Skin.h"
#include "StoreMessages.h"
#include "Theme.h"
#include "Twips.h"
#include "common/Clock.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"

namespace {

// Makes a centred, left-to-right label at a twips rectangle; the date and time labels are made
// with it.
QLabel *label(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(Fonts::font(QStringLiteral("MS Sans Serif"), 12));
    l->setAlignment(Qt::AlignCenter);
    l->setLayoutDirection(Qt::LeftToRight);
    tw::place(l, left, top, width, height);
    return l;
}

QLineEdit *pathBox(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(Fonts::font(QStringLiteral("MS Sans Serif"), 10, false));
    tw::place(box, left, top, width, height);
    return box;
}

} // namespace

Frmbackup::Frmbackup()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Frmbackup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(SafetyText::BackupCaption());
    tw::fixWindowSize(this, 7395, 2760);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xFF, 0xC0, 0x80));
    setPalette(colours);
    setAutoFillBackground(true);
    m_skin = new Skin(this);
    m_skin->setObjectName(QStringLiteral("Skin1"));
    buildControls();
    openSettingsView();
    // A store that failed to open is reported, and the window is still built and shown.
    if (!m_store->isOpen()) {
        StoreMessages::reportOpenFailure(this, *m_store);
    }

    // Load.
    tw::placeWindow(this, 2340, 765);
    // The theme number in Text3 comes from the settings row bound in openSettingsView, so that
    // view must be open before the skin is applied.
    ApplyTheme(this, *m_skin, Text3->text(), SkinTableVariant::ElevenRows);
    // Fills the time at once, since the timer's first tick comes only after a second.
    showTime();
    Label1->setText(Backup::dateText(Clock::today()));
    // Both date labels are set once here; only the time label is refreshed, so a window left open
    // past midnight keeps the opening date.
    Label3->setText(Label1->text());
}

Frmbackup::~Frmbackup() = default;

void Frmbackup::buildControls()
{
    Text1 = pathBox(this, "Text1", 360, 480, 4815, 375);
    b1 = Controls::button(this, "b1", SafetyText::BrowseCaption(), 5280, 480, 495, 495);
    VisualButtonEx2 = Controls::button(this, "VisualButtonEx2", SafetyText::BackupButton(), 5880, 360, 1215, 735);
    Text2 = pathBox(this, "Text2", 360, 1680, 4815, 375);
    b2 = Controls::button(this, "b2", SafetyText::BrowseCaption(), 5280, 1680, 495, 495);
    VisualButtonEx3 = Controls::button(this, "VisualButtonEx3", SafetyText::RestoreButton(), 5895, 1560, 1215, 735);
    Label1 = label(this, "Label1", 2760, 60, 1575, 375);
    Label2 = label(this, "Label2", 1620, 60, 975, 375);
    Label3 = label(this, "Label3", 2040, 1140, 1575, 375);
    Command1 = Controls::button(this, "Command1", SafetyText::ExitButton(), 2460, 2220, 1455, 435,
                                QStringLiteral("Arial"), 14.25);
    Text3 = Controls::hiddenField(this, "Text3");

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &Frmbackup::showTime);
    Timer1->start();

    connect(b1, &QPushButton::clicked, this, &Frmbackup::browseForBackup);
    connect(b2, &QPushButton::clicked, this, &Frmbackup::browseForRestore);
    connect(VisualButtonEx2, &QPushButton::clicked, this, &Frmbackup::backUp);
    connect(VisualButtonEx3, &QPushButton::clicked, this, &Frmbackup::restore);
    connect(Command1, &QPushButton::clicked, this, &QWidget::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc goes through the exit button, so it closes the window and, outside a copy, ends the
    // program.
    connect(esc, &QShortcut::activated, Command1, &QPushButton::click);
}

// Opens a new store and its Theme view on each call; when called again after a failed copy, the
// hidden field's existing binding is moved to the new view rather than a second binding being
// added.
void Frmbackup::openSettingsView()
{
    m_store = new AssessmentStore(this);
    m_settingsView = m_store->open(QStringLiteral("Theme"));
    if (BoundField *binding = BoundField::of(Text3))
        binding->rebind(m_settingsView, QStringLiteral("TH"));
    else
        BoundField::bind(Text3, m_settingsView, QStringLiteral("TH"));
}

void Frmbackup::showTime()
{
    Label2->setText(Backup::timeText(Clock::timeOfDay()));
}

void Frmbackup::browseForBackup()
{
    // The proposed name uses the date and time the labels show now, so each browse proposes the
    // moment of that browse.
    CommonDialog1.fileName = Backup::proposedName(Label3->text(), Label2->text());
    CommonDialog1.folder = Backup::backupFolder();
    // Whether an existing backup is replaced is asked once, by BACKUP, in
    // the window's own words; the dialog asks nothing of its own.
    const QString chosen = Dialogs::saveFile(this, QString(), QDir(CommonDialog1.folder).filePath(CommonDialog1.fileName),
                                             CommonDialog1.filter, false);
    // The filter is set after the dialog was shown, so the save dialog shows
    // it from the second browse on.
    CommonDialog1.filter = SafetyText::BackupFilter();
    if (!chosen.isEmpty()) {
        // The chosen full path is kept as the dialog's file name and shown in the box; a cancelled
        // dialog leaves both as they were.
        CommonDialog1.fileName = chosen;
        Text1->setText(chosen);
    }
}

void Frmbackup::browseForRestore()
{
    // The open dialog always starts in the Back folder, whatever was chosen before.
    CommonDialog1.folder = Backup::backupFolder();
    CommonDialog1.filter = SafetyText::BackupFilter();
    const QString chosen = Dialogs::openFile(this, QString(), CommonDialog1.folder, CommonDialog1.filter);
    if (!chosen.isEmpty()) {
        CommonDialog1.fileName = chosen;
        Text2->setText(chosen);
    }
}

Backup::Outcome Frmbackup::runCopy(const std::function<Backup::Outcome(const Backup::BlockHook &)> &copy)
{
    // m_copying stays set for the whole copy; the copy processes window events, so button clicks
    // and close requests can arrive meanwhile, and backUp, restore and closeEvent check this flag.
    m_copying = true;
    // The file is copied only when no store of the program holds it, this
    // window's own included; the window opens a new store when it stays.
    const Backup::Outcome outcome = copy([this](qint64) { return !m_leaving; });
    m_copying = false;
    // After success the store is not reopened, because the caller then ends the program.
    if (outcome.kind == Backup::Outcome::Done)
        return outcome;
    // A close during the copy turns any outcome other than Done into Stopped, so no failure
    // message is shown on the way out.
    if (m_leaving)
        return {Backup::Outcome::Stopped, {}}; // closed during the copy: the program ends
    // The window stays: the old store is deleted and a new one opened, which also rebinds the
    // theme field.
    delete m_store;
    openSettingsView();
    return outcome;
}

void Frmbackup::backUp()
{
    if (m_copying)
        return; // one copy at a time: a second one would write the same files
    const QString title = Program::applicationTitle();
    if (Text1->text().isEmpty()) {
        Dialogs::message(this, SafetyText::BackupPathMissing(), SafetyText::ErrorTitle(), Dialogs::Icon::Warning);
        return;
    }
    const QString destination = Text1->text();
    // An existing destination is confirmed here; a No shows the not-done message and leaves that
    // file untouched.
    if (QFileInfo::exists(destination)
        && Dialogs::message(this, SafetyText::BackupReplaceQuestion(), title, Dialogs::Icon::None,
                            Dialogs::Buttons::YesNo)
               != Dialogs::Answer::Yes) {
        Dialogs::message(this, SafetyText::BackupNotDone(), title, Dialogs::Icon::Information);
        return;
    }
    const Backup::Outcome outcome =
        runCopy([&](const Backup::BlockHook &hook) { return Backup::makeBackup(this, destination, hook); });
    switch (outcome.kind) {
    case Backup::Outcome::Done:
        Dialogs::message(this, SafetyText::BackupDone(), title, Dialogs::Icon::None);
        Program::end(0);
        break;
    case Backup::Outcome::Failed:
        // Failed carries text not yet shown, given here under the Latin error title; Reported was
        // already shown inside the copy, so it needs nothing more.
        Dialogs::message(this, outcome.description, SafetyText::ErrorTitleLatin(), Dialogs::Icon::None);
        break;
    case Backup::Outcome::Stopped:
        Program::end(0); // the window was closed during the copy
        break;
    case Backup::Outcome::Reported:
        break;
    }
}

void Frmbackup::restore()
{
    // Same guard as in backUp: the copy processes window events, so the buttons can be pressed
    // while it runs.
    if (m_copying)
        return;
    const QString title = Program::applicationTitle();
    if (Text2->text().isEmpty()) {
        Dialogs::message(this, SafetyText::RestorePathMissing(), SafetyText::ErrorTitle(), Dialogs::Icon::Warning);
        return;
    }
    // Every restore is confirmed first, whether or not any file would be replaced.
    if (Dialogs::message(this, SafetyText::RestoreQuestion(), title, Dialogs::Icon::None, Dialogs::Buttons::YesNo)
        != Dialogs::Answer::Yes) {
        Dialogs::message(this, SafetyText::RestoreNotDone(), title, Dialogs::Icon::None);
        return;
    }
    const QString source = Text2->text();
    const Backup::Outcome outcome =
        runCopy([&](const Backup::BlockHook &hook) { return Backup::restoreDatabase(this, source, hook); });
    switch (outcome.kind) {
    case Backup::Outcome::Done:
        Dialogs::message(this, SafetyText::RestoreDone(), title, Dialogs::Icon::None);
        Program::end(0);
        break;
    case Backup::Outcome::Failed:
        // The advice on a line of its own: the description ends with the
        // engine's or the system's words, which no Persian may run into.
        Dialogs::message(this, outcome.description + u'\n' + SafetyText::CloseOtherWindows(), SafetyText::ErrorTitle(),
                         Dialogs::Icon::Warning);
        break;
    case Backup::Outcome::Stopped:
        Program::end(0);
        break;
    case Backup::Outcome::Reported:
        break;
    }
}

void Frmbackup::closeEvent(QCloseEvent *event)
{
    if (m_copying) {
        // The copy stops at its next block, and the program ends then.
        m_leaving = true;
        event->ignore();
        return;
    }
    // Outside a copy, any close, whether by the exit button, by Esc or through the window system,
    // ends the program.
    event->accept();
    Program::end(0);
}
