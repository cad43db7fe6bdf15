#pragma once

#include <QDialog>

#include "common/ReleaseVersion.h"
#include "store/AssessmentStore.h"

class QLineEdit;
class QPushButton;
class RecordView;
class Skin;
class SkinLabel;

// The version check: shows the running version, fetches the version file
// from the update server and, when it names a newer release, starts the
// updater program from the program's folder and ends the program. Otherwise
// it says so and can check again. A program folder the system's package
// installed gets no updater: the operator is told that the administrator
// installs the newer package.
class FrmUpdate : public QDialog
{
    Q_OBJECT
public:
    // The window stands over owner (which it does not take as its parent,
    // so the owner's skin stays the owner's). The running release is the
    // build's unless given.
    explicit FrmUpdate(QWidget *owner = nullptr, ReleaseVersion running = ReleaseVersion::current());
    ~FrmUpdate() override;

    // The address of the published version file on the update server.
    static QString versionFileUrl();

    // The folder of the program's files, where the updater lies; the
    // running program's own unless set.
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }
    QString programFolder() const { return m_programFolder; }
    // The updater program in the program folder.
    QString updaterProgram() const;

    ReleaseVersion runningVersion() const { return m_running; }
    QString versionText() const;
    Skin *skin() const { return m_skin; }

    // The publisher's key the updater of this installation trusts; the
    // build's unless set. Without a usable one no updater is started.
    void setPublisherKey(const QString &key) { m_publisherKey = key; }
    bool takesSignedUpdates() const;

    // How long the fetch may take (milliseconds).
    void setFetchTimeout(int milliseconds) { m_fetchTimeoutMs = milliseconds; }
    bool isChecking() const { return m_checking; }

    // The check button's action.
    void check();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ReleaseVersion m_running;
    QString m_programFolder;
    AssessmentStore m_store;
    RecordView *m_settingsView = nullptr;
    Skin *m_skin = nullptr;
    int m_fetchTimeoutMs;
    bool m_checking = false;
    QString m_publisherKey;

    SkinLabel *Label1 = nullptr;
    SkinLabel *SkinLabel1 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QLineEdit *Text2 = nullptr; // theme number, bound to the settings row
};
