#pragma once

#include <QGroupBox>
#include <QStringList>

#include <optional>

class AssessmentStore;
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
// The fields are bound to the registration view, which holds the pending
// new row; the lookup view serves the proposal and the code check, and the
// Answer view the answer row (the main window's views, given when the panel
// is made). The three lists are not bound: each keeps its choice from one
// registration to the next, and its text is copied into a hidden bound field.
// When the proposed code turns out taken at save (another workstation
// registered under it meanwhile), the next one is proposed in its place.
class RegistrationPanel : public QGroupBox
{
    Q_OBJECT
public:
    RegistrationPanel(QWidget *parent, AssessmentStore &store, RecordView *subjects, RecordView *lookup,
                      RecordView *answers);

    // Shows the panel with a new pending row, the time, today's date and the
    // proposed code, the focus in the first-name field.
    void open();

signals:
    // Both rows of the subject were stored; the panel is done.
    void registered(const QString &code);
    // The operator cancelled; the pending row was dropped.
    void cancelled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void save();
    bool settleUnsure();
    void cancel();
    void copyLists();
    void proposeNextCode();
    void proposeAgain();
    bool ageKeyAllowed(QObject *watched, QEvent *event);

    AssessmentStore &m_store;
    RecordView *m_subjects; // the registration view: the pending new row
    RecordView *m_lookup;   // the proposal and the code check
    RecordView *m_answers;  // the subject's answer row
    QString m_proposed;     // the code the panel proposed last (empty when none)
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

    // A save whose outcome was unknown (the connection to the server went
    // as it was being committed): the code and every field it wrote. The
    // next save finds out whether it was kept before it registers the same
    // subject again (under that code, or under another).
    struct Unsure
    {
        QString code;
        QStringList values; // IDE's fields, in the table's order
    };
    std::optional<Unsure> m_unsure;
};
