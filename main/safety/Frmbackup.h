#pragma once

#include <QWidget>

#include "Backup.h"

class AssessmentStore;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class RecordView;
class Skin;

// The backup window: copies the assessment database to a backup file, or a
// backup file over the database. It is the last window of the program:
// closing it in any way, and a backup or restore that succeeded, end the
// program; after a failure it stays open for another try.
class Frmbackup : public QWidget
{
    Q_OBJECT
public:
    Frmbackup();
    ~Frmbackup() override;

    bool isCopying() const { return m_copying; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void openSettingsView();
    void showTime();
    void browseForBackup();
    void browseForRestore();
    void backUp();
    void restore();
    // Runs one copy with the window's own store closed; the window stays
    // live while it runs, and closing it stops the copy.
    Backup::Outcome runCopy(const std::function<Backup::Outcome(const Backup::BlockHook &)> &copy);

    AssessmentStore *m_store = nullptr;
    RecordView *m_settingsView = nullptr;
    Skin *m_skin = nullptr;
    bool m_copying = false;
    bool m_leaving = false;

    // One file dialog for both browse buttons; what it was last given stays.
    struct FileDialogState
    {
        QString fileName;
        QString folder;
        QString filter;
    } CommonDialog1;

    QLineEdit *Text1 = nullptr; // backup destination
    QPushButton *b1 = nullptr;
    QPushButton *VisualButtonEx2 = nullptr; // BACKUP
    QLineEdit *Text2 = nullptr; // restore source
    QPushButton *b2 = nullptr;
    QPushButton *VisualButtonEx3 = nullptr; // REASTOR
    QLabel *Label1 = nullptr; // date
    QLabel *Label2 = nullptr; // time, kept current
    QLabel *Label3 = nullptr; // date again, between the rows
    QPushButton *Command1 = nullptr; // exit, also Esc
    QLineEdit *Text3 = nullptr; // theme number, bound to the settings row
    QTimer *Timer1 = nullptr;
};
