#include "Progress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTimer>

#include "Desktop.h"
#include "Dialogs.h"
#include "FileDownloader.h"
#include "Fonts.h"
#include "SetupVerifier.h"
#include "Twips.h"
#include "UpdaterText.h"
#include "common/NumberText.h"
#include "common/Settings.h"
#include "common/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    m_background = new QSvgRenderer(QStringLiteral(":/updater/updater-background.svg"), this);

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
    const QByteArray leftover = QFile::encodeName(window->setupFile());
    struct stat status {};
    if (::lstat(leftover.constData(), &status) == 0 && !S_ISDIR(status.st_mode))
        ::unlink(leftover.constData());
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
    if (m_ending)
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
    endUpdater();
}

void Progress::closeEvent(QCloseEvent *event)
{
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
    Dialogs::message(this, UpdaterText::downloadSucceeded(), QStringLiteral("Success"), Dialogs::Icon::Information);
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
    if (verdict.trusted() && !m_ending) {
        QFile::setPermissions(verdict.program, QFile::permissions(verdict.program) | QFileDevice::ExeOwner
                                                   | QFileDevice::ExeUser);
        // The setup program installs into its working folder: it starts in the
        // program folder, wherever its checked copy lies. The copy stays for
        // it; the program inherits the copy's mark, and the next start of the
        // updater removes the copy once the setup has ended.
        if (!Desktop::startProgram(verdict.program, {}, m_programFolder, true)) {
            verdict.mark.release();
            MinisignSetupVerifier::removeCopy(verdict.program);
            Dialogs::message(this, UpdaterText::setupNotStarted(), UpdaterText::errorTitle(),
                             Dialogs::Icon::Critical);
        }
    } else if (verdict.trusted()) {
        // The updater was left while the file was being checked.
        verdict.mark.release();
        MinisignSetupVerifier::removeCopy(verdict.program);
    } else if (!m_ending) {
        reportRefusal(verdict);
    }
    verdict.mark.release();
    endUpdater(false);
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
    m_background->render(&painter, QRectF(rect()));
}
