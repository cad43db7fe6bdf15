#pragma once

#include <QWidget>

class PicturePair;
class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

// The exit confirmation: the small borderless window between the main window
// and the end of the program. Confirming (the confirm picture, or Esc) ends
// the program, or opens the backup window when the backup box is ticked;
// cancelling tells whoever opened it, which brings the main window back.
// Closing it through the window system cancels, so the program is never left
// without a window.
class exitpro : public QWidget
{
    Q_OBJECT
public:
    exitpro();

    void confirm();
    void cancel();

signals:
    // The operator did not leave: the cancel picture, or a close request.
    // Sent once, before the window goes.
    void cancelled();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void reportCancelled();

    PicturePair *m_confirm = nullptr; // k1, k2
    PicturePair *m_cancel = nullptr;  // c1, c2
    bool m_handedOver = false;         // the main window or the backup window has taken over

    QLabel *Label1 = nullptr;
    QCheckBox *Check1 = nullptr;
    QPushButton *Command1 = nullptr; // outside the visible area; pressed by Esc
    QTimer *Timer2 = nullptr;
    QTimer *Timer3 = nullptr;
    QTimer *tmCaptionAnimate = nullptr;
};
