#pragma once

#include <QGroupBox>

class Frm1;
class QComboBox;
class QLineEdit;
class QPushButton;
class RecordView;
class SkinLabel;

// The registration panel inside the main window: a new subject's code
// (proposed), names, age, education, gender, marital status and group, with
// today's Persian date and the time. A save checks that every field is
// filled and that the code is free, then stores the subject's IDE row and
// its empty Answer row together.
//
// The fields are bound to the main window's registration view, which holds
// the pending new row; the main window's lookup view serves the proposal and
// the code check, and its Answer view the answer row. The three lists are
// not bound: each keeps its choice from one registration to the next, and
// its text is copied into a hidden bound field.
class RegistrationPanel : public QGroupBox
{
    Q_OBJECT
public:
    explicit RegistrationPanel(Frm1 *window);

    // Binds the fields to the main window's registration view.
    void bindViews();

    // Shows the panel with a new pending row, the time, today's date and the
    // proposed code, the focus in the first-name field.
    void open();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void save();
    void cancel();
    void copyLists();
    void proposeNextCode();
    bool ageKeyAllowed(QObject *watched, QEvent *event);

    Frm1 *m_window;
    QLineEdit *Text11; // code
    QLineEdit *Text6;  // first name
    QLineEdit *Text4;  // last name
    QLineEdit *Text5;  // age
    QComboBox *Combo1; // marital status
    QLineEdit *Text8;  // date
    QLineEdit *Text9;  // time
    QComboBox *Combo2; // gender
    QComboBox *Combo3; // group
    QLineEdit *Text7;  // education
    QLineEdit *Text15; // Taahol, copied from Combo1
    QLineEdit *Text16; // Jens, copied from Combo2
    QLineEdit *Text17; // Group, copied from Combo3
    QPushButton *Command8;
    QPushButton *Command10;
};
