#include "FrmUpdate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QWindow>

#include "BoundField.h"
#include "Controls.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "Program.h"
#include "Skin.h"
#include "SkinLabel.h"
#include "Theme.h"
#include "Twips.h"
#include "UpdateText.h"
#include "VersionFetch.h"
#include "common/MinisignKey.h"
#include "common/PackageInstall.h"
#include "common/Settings.h"
#include "store/RecordView.h"

FrmUpdate::FrmUpdate(QWidget *owner, ReleaseVersion running)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                           | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_running(running)
    , m_programFolder(QCoreApplication::applicationDirPath())
    , m_fetchTimeoutMs(VersionFetch::DefaultTimeoutMs)
    , m_publisherKey(Settings::publisherKey())
{
    setObjectName(QStringLiteral("FrmUpdate"));
    setWindowModality(Qt::ApplicationModal);
    if (owner) {
        // A window that stands over the owner keeps out of the task bar.
        winId();
        windowHandle()->setTransientParent(owner->window()->windowHandle());
    }
    tw::fixWindowSize(this, 5040, 3060);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    m_skin = new Skin(this);
    m_skin->setObjectName(QStringLiteral("Skin1"));

    Label1 = Controls::skinLabel(this, "Label1", QString(), 315, 90, 4335, 375);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setLayoutDirection(Qt::LeftToRight);
    SkinLabel1 = Controls::skinLabel(this, "SkinLabel1", UpdateText::SkinLabel1Caption(), 360, 585, 4290, 825);
    SkinLabel1->setWordWrap(true);
    SkinLabel1->setAlignment(Qt::AlignRight | Qt::AlignTop);

    Command1 = Controls::button(this, "Command1", UpdateText::Command1Caption(), 1935, 2385, 2430, 450,
                                QStringLiteral("B Nazanin"), 14.25);
    Command2 = Controls::button(this, "Command2", UpdateText::Command2Caption(), 450, 2385, 1170, 450,
                                QStringLiteral("B Nazanin"), 14.25);
    connect(Command1, &QPushButton::clicked, this, &FrmUpdate::check);
    connect(Command2, &QPushButton::clicked, this, &QDialog::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, Command2, &QPushButton::click);

    // The hidden settings view gives the theme.
    Text2 = Controls::hiddenField(this, "Text2");
    m_settingsView = m_store.open(QStringLiteral("Theme"));
    BoundField::bind(Text2, m_settingsView, QStringLiteral("TH"));

    // Load.
    setWindowTitle(versionText());
    Label1->setText(versionText());
    tw::placeWindow(this, 4085, 2745);
    ApplyTheme(this, *m_skin, Text2->text(), SkinTableVariant::ThirteenRows);
}

FrmUpdate::~FrmUpdate() = default;

QString FrmUpdate::versionFileUrl()
{
    return QStringLiteral("http://") + Settings::updateHost() + UpdateText::VersionFilePath();
}

QString FrmUpdate::updaterProgram() const
{
    return QDir(m_programFolder).filePath(UpdateText::UpdaterProgram());
}

bool FrmUpdate::takesSignedUpdates() const
{
    return Minisign::parsePublicKey(m_publisherKey).has_value();
}

QString FrmUpdate::versionText() const
{
    return Program::versionText(m_running.major, m_running.minor);
}

void FrmUpdate::check()
{
    Command1->setEnabled(false);
    setWindowTitle(UpdateText::PleaseWait());
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // The window takes no input while the version file is fetched.
    m_checking = true;
    const VersionFetch::Result fetched = VersionFetch::fetch(QUrl(versionFileUrl()), m_fetchTimeoutMs);
    m_checking = false;

    // A file that cannot be fetched, or holds no number at its start, names release 0.0.
    const ReleaseVersion published =
        fetched.ok ? ReleaseVersion::leading(QString::fromUtf8(fetched.text)).value_or(ReleaseVersion{})
                   : ReleaseVersion{};
    if (published > m_running && PackageInstall::owns(m_programFolder)) {
        // The program's files are the system package's: the administrator
        // installs the newer package, and no updater replaces them.
        QApplication::restoreOverrideCursor();
        Dialogs::message(this, UpdateText::UpdatedByPackage(published.toString()), Program::applicationTitle(),
                         Dialogs::Icon::Information);
        setWindowTitle(versionText());
        Command1->setEnabled(true);
        return;
    }
    if (published > m_running && !takesSignedUpdates()) {
        // This installation's updater has no key to check a setup program
        // with and would refuse every one after downloading it.
        QApplication::restoreOverrideCursor();
        Dialogs::message(this, UpdateText::CannotTakeSignedUpdates(published.toString()), Program::applicationTitle(),
                         Dialogs::Icon::Warning);
        setWindowTitle(versionText());
        Command1->setEnabled(true);
        return;
    }
    if (published > m_running) {
        if (Desktop::startProgram(updaterProgram(), {}, m_programFolder, true)) {
            close();
            QApplication::restoreOverrideCursor();
            Program::end(0);
            return;
        }
        // Without its updater the program stays: ending now would leave the
        // operator with neither the old release nor the new one.
        QApplication::restoreOverrideCursor();
        Dialogs::message(this, UpdateText::UpdaterMissing(), Program::applicationTitle(), Dialogs::Icon::Critical);
        setWindowTitle(versionText());
        Command1->setEnabled(true);
        return;
    }
    Dialogs::message(this, UpdateText::NoNewerVersion(), Program::applicationTitle(), Dialogs::Icon::Information);
    setWindowTitle(versionText());
    QApplication::restoreOverrideCursor();
    Command1->setEnabled(true);
}

void FrmUpdate::closeEvent(QCloseEvent *event)
{
    // The window does not respond while the version file is fetched.
    if (m_checking) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
