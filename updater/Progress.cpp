#include "Progress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "Desktop.h"
#include "Dialogs.h"
#include "FileDownloader.h"
#include "Fonts.h"
#include "SetupVerifier.h"
#include "Twips.h"
#include "UpdaterText.h"
#include "common/NumberText.h"
#include "common/PackageInstall.h"
#include "common/Settings.h"
#include "common/SingleInstance.h"
#include "common/WinFiles.h"

#ifdef Q_OS_WIN
#include <QDir>
#include <QWinEventNotifier>
#include <windows.h>
#include <shellapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
// The setup program's manifest asks for an administrator: Windows starts it
// only through the shell's "runas", after its consent prompt (CreateProcess
// refuses it). It runs silently (/S) and writes nothing; its exit code is
// its answer. Waits, the window's events going on, until it ends.
// false when it was not started (the prompt refused, or the file unfit).
bool runAsAdministrator(const QString &program, const QString &folder, DWORD *exitCode)
{
    const std::wstring file = QDir::toNativeSeparators(program).toStdWString();
    const std::wstring directory = QDir::toNativeSeparators(folder).toStdWString();
    SHELLEXECUTEINFOW run {};
    run.cbSize = sizeof run;
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    run.lpVerb = L"runas";
    run.lpFile = file.c_str();
    run.lpParameters = L"/S";
    run.lpDirectory = directory.c_str();
    run.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&run) || !run.hProcess)
        return false;
    if (WaitForSingleObject(run.hProcess, 0) == WAIT_TIMEOUT) {
        QEventLoop waiting;
        QWinEventNotifier ended(run.hProcess);
        QObject::connect(&ended, &QWinEventNotifier::activated, &waiting, &QEventLoop::quit);
        waiting.exec();
        // Only the end of the application ends the wait early.
        WaitForSingleObject(run.hProcess, INFINITE);
    }
    if (!GetExitCodeProcess(run.hProcess, exitCode))
        *exitCode = DWORD(-1);
    CloseHandle(run.hProcess);
    return true;
}
#endif

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const QColor &background)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(Fonts::font(QStringLiteral("Tahoma"), 12));
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, background);
    button->setPalette(palette);
    button->setAutoFillBackground(true);
    return button;
}

} // namespace

Progress::Progress(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_programFolder(QCoreApplication::applicationDirPath())
    , m_verifier(std::make_unique<MinisignSetupVerifier>(Settings::publisherKey(), Settings::versionMajor(),
                                                         Settings::versionMinor()))
    , m_end([] { QCoreApplication::exit(0); })
{
    setObjectName(QStringLiteral("Progress"));
    setWindowTitle(QStringLiteral("Downloading File ... "));
    m_background = std::make_unique<Picture>(QStringLiteral(":/updater/updater-background.svg"));

    m_label3 = makeLabel(this, "Label3", QStringLiteral("Noravel"));
    m_label3->setAlignment(Qt::AlignCenter);
    m_label3->setFont(Fonts::font(QStringLiteral("MS Sans Serif"), 13.5));
    tw::place(m_label3, 2610, 45, 2355, 420);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    tw::place(m_progressBar, 45, 540, 7110, 750);

    m_label4 = makeLabel(this, "Label4", QString());
    m_label4->setFont(Fonts::font(QStringLiteral("MS Sans Serif"), 24));
    QPalette magenta = m_label4->palette();
    magenta.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0xC0));
    m_label4->setPalette(magenta);
    tw::place(m_label4, 7245, 585, 900, 660);

    m_label2Web = makeLabel(this, "Label2_1", Settings::webHost());
    m_label2Web->move(tw::point(450, 1305));
    m_label2Web->adjustSize();
    m_label2Mail = makeLabel(this, "Label2_0", Settings::email());
    m_label2Mail->move(tw::point(3930, 1305));
    m_label2Mail->adjustSize();

    m_command1 = makeButton(this, "Command1", UpdaterText::exitCaption(), QColor(0xFF, 0xC0, 0xC0));
    tw::place(m_command1, 2430, 2070, 1815, 375);
    m_cmdUpdate = makeButton(this, "cmdUpdate", UpdaterText::downloadCaption(), QColor(0xD1, 0xFF, 0xC6));
    tw::place(m_cmdUpdate, 4995, 2070, 1815, 375);

    m_downloader = new FileDownloader(this);
    m_downloader->move(tw::point(7245, 1305));
    // The checked copy of the setup file is made beside the download, so the
    // disk must hold the file twice.
    m_downloader->setRoomFactor(2);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(1000);

    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("Text"));
    m_text->setText(QStringLiteral("http://") + Settings::updateHost()
                    + QStringLiteral("/Soft/Noravel/setup-Noravel.exe"));
    tw::place(m_text, 2205, 4185, 6615, 405);
    m_label1 = makeLabel(this, "Label1", QStringLiteral("Address File :"));
    tw::place(m_label1, 1170, 4335, 975, 255);

    // Load: the window's place and size; the address box and its label hidden.
    tw::placeWindow(this, 2475, 1620);
    tw::fixWindowSize(this, 8400, 2900);
    m_label1->hide();
    m_text->hide();

    connect(m_cmdUpdate, &QPushButton::clicked, this, &Progress::cmdUpdate_Click);
    connect(m_command1, &QPushButton::clicked, this, &Progress::Command1_Click);
    connect(m_timer1, &QTimer::timeout, this, &Progress::Timer1_Timer);
    connect(m_downloader, &FileDownloader::DownloadProgress, this, &Progress::FileDownloader_DownloadProgress,
            Qt::DirectConnection);
    connect(m_downloader, &FileDownloader::DownloadErrors, this, &Progress::FileDownloader_DownloadErrors,
            Qt::DirectConnection);
    connect(m_downloader, &FileDownloader::DowloadComplete, this, &Progress::FileDownloader_DowloadComplete,
            Qt::DirectConnection);
    m_timer1->start();
}

Progress::~Progress() = default;

std::unique_ptr<Progress> Progress::load(const QString &programFolder)
{
    // The files of a folder the system's package installed are replaced by
    // a newer package only: nothing is done there, not even the guard made.
    if (PackageInstall::owns(programFolder)) {
        Dialogs::message(nullptr, UpdaterText::packageInstall(), UpdaterText::messageTitle(), Dialogs::Icon::Warning);
        return nullptr;
    }
    if (!SingleInstance::acquire(programFolder, instanceName())) {
        Dialogs::message(nullptr, UpdaterText::alreadyRunning(), UpdaterText::messageTitle(),
                         Dialogs::Icon::Information);
        return nullptr;
    }
    auto window = std::make_unique<Progress>();
    window->setProgramFolder(programFolder);
    // No other updater works here now, so nothing of what lies here is in
    // use by one: a run that was killed left its copy or its download behind.
    MinisignSetupVerifier::removeStaleCopies(programFolder);
#ifdef Q_OS_WIN
    if (const QFileInfo leftover(window->setupFile()); leftover.exists() && !leftover.isDir())
        WinFiles::remove(leftover.absoluteFilePath());
#else
    const QByteArray leftover = QFile::encodeName(window->setupFile());
    struct stat status {};
    if (::lstat(leftover.constData(), &status) == 0 && !S_ISDIR(status.st_mode))
        ::unlink(leftover.constData());
#endif
    return window;
}

void Progress::setProgramFolder(const QString &folder)
{
    m_programFolder = folder;
}

QString Progress::setupUrl() const
{
    return m_text->text();
}

QString Progress::setupFile() const
{
    return m_programFolder + u'/' + GetFileName(setupUrl());
}

void Progress::setPublisherKey(const QString &key)
{
    m_verifier = std::make_unique<MinisignSetupVerifier>(key, Settings::versionMajor(), Settings::versionMinor());
}

void Progress::setVerifier(std::unique_ptr<SetupVerifier> verifier)
{
    m_verifier = std::move(verifier);
}

void Progress::setEndHandler(EndHandler handler)
{
    m_end = std::move(handler);
}

QString Progress::GetFileName(const QString &url) const
{
    const qsizetype n = url.size() - 1;
    if (n <= 0)
        return {};
    if (!url.startsWith(QLatin1String("http://")) || url == QLatin1String("http://"))
        return {};
    // The last character is never looked at, neither for the "/" nor for the ".".
    const qsizetype slash = url.lastIndexOf(u'/', n - 1);
    if (slash < 0)
        return {};
    const QString part = url.mid(slash + 1);
    if (part.size() < 2 || part.lastIndexOf(u'.', part.size() - 2) < 0)
        return {};
    return part;
}

void Progress::cmdUpdate_Click()
{
    if (m_ending || m_installing)
        return;
    if (m_cmdUpdate->text() != UpdaterText::downloadCaption()) {
        m_downloader->Cancel();
        m_progressBar->setValue(0);
        m_cmdUpdate->setText(UpdaterText::downloadCaption());
        return;
    }
    m_cmdUpdate->setText(UpdaterText::cancelCaption());
    m_progressBar->setValue(0);
    m_downloader->DownloadFile(setupUrl(), setupFile());
    if (m_abandoned) {
        // The updater was left during the download: nothing of it stays.
        QFile::remove(setupFile());
    }
}

void Progress::Command1_Click()
{
    if (m_installing)
        return;
    endUpdater();
}

void Progress::closeEvent(QCloseEvent *event)
{
    if (m_installing) {
        event->ignore();
        return;
    }
    event->accept();
    endUpdater();
}

void Progress::Timer1_Timer()
{
    m_label4->setText(QString::number(m_progressBar->value()));
}

void Progress::FileDownloader_DownloadProgress(QString &intPercent)
{
    m_progressBar->setValue(int(leadingNumber(intPercent)));
}

void Progress::FileDownloader_DownloadErrors(QString &strError)
{
    if (m_ending)
        return;
    Dialogs::message(this, strError, QStringLiteral("Error"), Dialogs::Icon::Critical);
    m_cmdUpdate->setText(UpdaterText::downloadCaption());
    m_progressBar->setValue(0);
    // Keeps the engine from reporting completion after an error.
    m_downloader->Cancel();
}

void Progress::FileDownloader_DowloadComplete()
{
    m_cmdUpdate->setText(UpdaterText::downloadCaption());
    m_progressBar->setValue(0);

    // The check may wait for the server; the window stays live, but a second
    // download cannot start meanwhile.
    m_cmdUpdate->setEnabled(false);
    const QString downloaded = setupFile();
    m_verifying = true;
    SetupVerdict verdict = m_verifier->verify(downloaded, setupUrl());
    m_verifying = false;
    if (verdict.program != downloaded)
        QFile::remove(downloaded);
    if (m_ending) {
        // The updater was left while the file was being checked.
        if (verdict.trusted()) {
            verdict.mark.release();
            MinisignSetupVerifier::removeCopy(verdict.program);
        }
        return;
    }
    if (!verdict.trusted()) {
        reportRefusal(verdict);
        endUpdater(false);
        return;
    }
    // Only a file that passed the check, and is now started, is a success.
    Dialogs::message(this, UpdaterText::downloadSucceeded(), QStringLiteral("Success"), Dialogs::Icon::Information);
    install(verdict);
    endUpdater(false);
}

void Progress::install(SetupVerdict &verdict)
{
    // The window waits for the setup program and cannot be left meanwhile:
    // the setup replaces the programs, and stopping it half way is what it
    // is built to survive, not what it is for.
    m_installing = true;
    m_cmdUpdate->setEnabled(false);
    m_command1->setEnabled(false);
    const QString caption = windowTitle();
    setWindowTitle(UpdaterText::installingCaption());
    setCursor(Qt::BusyCursor);

    // The setup program installs into its working folder: it starts in the
    // program folder, wherever its checked copy lies. It is started through
    // the descriptor of the checked copy, which it inherits, never by the
    // copy's name, which lies in a folder another account might change.
    // What it writes (its reason, when it fails) is kept for the operator.
#ifdef Q_OS_WIN
    DWORD code = 0;
    const bool started = runAsAdministrator(verdict.program, m_programFolder, &code);
    verdict.mark.release();
    const bool stoppedHalfWay = false;
    const int exitCode = int(code);
    const QString said;
#else
    QProcess setup;
    if (verdict.mark.isHeld()) {
        setup.setProgram(QStringLiteral("/bin/sh"));
        setup.setArguments({QStringLiteral("/dev/fd/%1").arg(verdict.mark.descriptor())});
    } else {
        QFile::setPermissions(verdict.program,
                              QFile::permissions(verdict.program) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        setup.setProgram(verdict.program);
    }
    setup.setWorkingDirectory(m_programFolder);
    setup.setProcessChannelMode(QProcess::MergedChannels);
    setup.setStandardInputFile(QProcess::nullDevice());
    QByteArray words;
    const auto take = [&setup, &words] {
        words += setup.readAll();
        if (words.size() > SetupWordsLimit)
            words.remove(0, words.size() - SetupWordsLimit);
    };
    QEventLoop waiting;
    connect(&setup, &QProcess::readyRead, &waiting, take);
    connect(&setup, &QProcess::finished, &waiting, &QEventLoop::quit);
    setup.start();
    const bool started = setup.waitForStarted(30000);
    // The setup program inherited the copy's mark and holds it while it
    // runs; should the updater end meanwhile, a later one leaves the copy be.
    verdict.mark.release();
    if (started) {
        if (setup.state() != QProcess::NotRunning)
            waiting.exec();
        // Only the end of the application ends the wait early.
        if (setup.state() != QProcess::NotRunning)
            setup.waitForFinished(-1);
        take();
    }
    const bool stoppedHalfWay = started && setup.exitStatus() != QProcess::NormalExit;
    const int exitCode = started ? setup.exitCode() : -1;
    const QString said = QString::fromLocal8Bit(words).trimmed();
#endif
    MinisignSetupVerifier::removeCopy(verdict.program);
    unsetCursor();
    setWindowTitle(caption);
    m_installing = false;

    if (!started) {
        Dialogs::message(this, UpdaterText::setupNotStarted(), UpdaterText::errorTitle(), Dialogs::Icon::Critical);
    } else if (stoppedHalfWay) {
        const QString stopped = UpdaterText::setupStopped();
        Dialogs::message(this, UpdaterText::setupFailed(said.isEmpty() ? stopped : said + u'\n' + stopped),
                         UpdaterText::errorTitle(), Dialogs::Icon::Critical);
    } else if (exitCode != 0) {
        Dialogs::message(this, UpdaterText::setupFailed(said.isEmpty() ? UpdaterText::setupExitCode(exitCode) : said),
                         UpdaterText::errorTitle(), Dialogs::Icon::Critical);
    } else {
        Dialogs::message(this, UpdaterText::setupDone(), UpdaterText::messageTitle(), Dialogs::Icon::Information);
        // The operator was in Noravel when the update began: the new one takes its place.
        if (!Desktop::startProgram(m_programFolder + u'/' + mainProgram(), {}, m_programFolder))
            Dialogs::message(this, UpdaterText::noravelNotStarted(), UpdaterText::errorTitle(),
                             Dialogs::Icon::Critical);
    }
}

void Progress::reportRefusal(const SetupVerdict &verdict)
{
    QString text;
    switch (verdict.outcome) {
    case SetupVerdict::Outcome::SignatureUnavailable:
        text = UpdaterText::signatureUnavailable(verdict.detail);
        break;
    case SetupVerdict::Outcome::NoRoom:
        text = UpdaterText::diskFull();
        break;
    case SetupVerdict::Outcome::CopyFailed:
        text = UpdaterText::copyFailed(verdict.detail);
        break;
    case SetupVerdict::Outcome::NotNewer:
        text = UpdaterText::notNewer(verdict.detail);
        break;
    case SetupVerdict::Outcome::NotGenuine:
    case SetupVerdict::Outcome::Trusted:
        text = UpdaterText::publisherCheckFailed();
        break;
    }
    Dialogs::message(this, text, UpdaterText::errorTitle(), Dialogs::Icon::Critical);
}

void Progress::endUpdater(bool abandonDownload)
{
    if (m_ending)
        return;
    m_ending = true;
    if (abandonDownload && m_downloader->isDownloading()) {
        m_abandoned = true;
        m_downloader->Cancel();
    }
    if (m_verifying)
        m_verifier->abort();
    m_timer1->stop();
    hide();
    if (m_end)
        m_end();
}

void Progress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_background->render(painter, QRectF(rect()));
}
