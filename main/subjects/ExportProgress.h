#pragma once

#include <QDialog>

#include "export/Exporter.h"

class QLabel;
class QProgressBar;
class QPushButton;
class Skin;

// The progress of an export run from the subject directory: how many
// subjects are written, how many of them have an age that is no whole
// number (shown once there is one), and a cancel button. The export runs in the
// directory's click handler and lets the window system work at each step
// (advance()), so the windows are drawn and the cancel button answers while
// rows are written. Modal: nothing else of the program takes input meanwhile.
class ExportProgress : public QDialog
{
    Q_OBJECT
public:
    // file: the name of the file being written, as the operator chose it.
    ExportProgress(QWidget *owner, const QString &file, const Skin &skin);

    // Shows the rows written of all and the ages that are no whole number,
    // lets the window system work, and says whether to go on (false once
    // the operator cancelled).
    bool advance(const Export::Progress &progress);
    bool cancelled() const { return m_cancelled; }

protected:
    // Esc and the close box cancel, as the cancel button does.
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void cancel();

    bool m_cancelled = false;
    QLabel *Label1 = nullptr;       // the file
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *Label2 = nullptr;       // rows written of all
    QLabel *Label3 = nullptr;       // ages that are no whole number
    QPushButton *Command1 = nullptr; // cancel
};
