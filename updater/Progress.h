#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "Picture.h"

class FileDownloader;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class SetupVerifier;
struct SetupVerdict;

// The updater's only window: one button starts the download of the setup
// program into the updater's folder and, while it runs, cancels it. A
// download that ends well is checked against the publisher's signature; the
// setup program that passes is started in the program folder and waited for,
// its result is shown and, after an installation, the new Noravel started;
// then the updater ends.
class Progress : public QWidget
{
    Q_OBJECT
public:
    explicit Progress(QWidget *parent = nullptr);
    ~Progress() override;

    // The updater's start in its program folder. A folder the system's
    // package installed is refused with a message and no window. Only one
    // updater works in a folder at a time: when another one does, this says
    // so and gives no window. Otherwise it removes what earlier runs left there (their
    // checked copies, unless still in use, and a half-written download) and
    // gives the window, not yet shown.
    static std::unique_ptr<Progress> load(const QString &programFolder);
    // The name of the updater's guard in the folder.
    static QString instanceName() { return QStringLiteral("Noravelupdate"); }
    // The main program in the program folder, started after an installation.
    static QString mainProgram() { return QStringLiteral("Noravel"); }
    // At most this much of what the setup program writes is kept to be shown.
    static constexpr qsizetype SetupWordsLimit = 4096;

    // The file name at the end of an http:// address ("setup-Noravel.exe"),
    // or the empty text.
    QString GetFileName(const QString &url) const;

    // The folder the setup file is downloaded into and started from; the
    // updater's own folder unless set.
    void setProgramFolder(const QString &folder);
    QString programFolder() const { return m_programFolder; }
    QString setupUrl() const;
    QString setupFile() const;

    // The key the setup file must be signed with; the build's key unless set.
    void setPublisherKey(const QString &key);
    void setVerifier(std::unique_ptr<SetupVerifier> verifier);

    // What ends the updater; leaving the application's event loop unless set.
    using EndHandler = std::function<void()>;
    void setEndHandler(EndHandler handler);

    FileDownloader *downloader() const { return m_downloader; }

public slots:
    void cmdUpdate_Click();
    void Command1_Click();
    void Timer1_Timer();

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void FileDownloader_DownloadProgress(QString &intPercent);
    void FileDownloader_DownloadErrors(QString &strError);
    void FileDownloader_DowloadComplete();
    // Ends the updater; a download that is still running is abandoned and
    // nothing of it stays, unless it has just completed.
    void endUpdater(bool abandonDownload = true);
    // Tells the operator why the checked setup program is not started.
    void reportRefusal(const SetupVerdict &verdict);
    // Runs the checked setup program, waits for it and says how it went.
    void install(SetupVerdict &verdict);

    QLabel *m_label3 = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_label4 = nullptr;
    QLabel *m_label2Web = nullptr;
    QLabel *m_label2Mail = nullptr;
    QPushButton *m_command1 = nullptr;
    QPushButton *m_cmdUpdate = nullptr;
    FileDownloader *m_downloader = nullptr;
    QTimer *m_timer1 = nullptr;
    QLineEdit *m_text = nullptr;
    QLabel *m_label1 = nullptr;
    std::unique_ptr<Picture> m_background;

    QString m_programFolder;
    std::unique_ptr<SetupVerifier> m_verifier;
    EndHandler m_end;
    bool m_ending = false;
    bool m_abandoned = false;
    bool m_verifying = false;
    bool m_installing = false;
};
