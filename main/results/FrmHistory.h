#pragma once

#include <QDialog>

class AssessmentStore;
class QLabel;
class QPushButton;
class QTreeWidget;
class Skin;

// A subject's history, newest first: when (in the Persian calendar), on
// which computer, under which account, in which window, what was done, and
// each field's old and new value. It only reads: no entry can be changed or
// deleted here, or anywhere in the program. Modal over the scoring window,
// in its skin; the entries are read when the window is made.
class FrmHistory : public QDialog
{
    Q_OBJECT
public:
    // The history of the subject that holds the code, read through the
    // store; a read the database refuses is shown in a box and leaves the
    // list empty.
    FrmHistory(QWidget *owner, AssessmentStore &store, const QString &code, const Skin &skin);

    // Makes the window for the owner and shows it modal; it goes when closed.
    static FrmHistory *showModal(QWidget *owner, AssessmentStore &store, const QString &code, const Skin &skin);

private:
    void fill(AssessmentStore &store, const QString &code);

    QLabel *Label1 = nullptr;         // the heading with the subject's code
    QTreeWidget *ListHistory = nullptr; // one row per entry
    QPushButton *Command1 = nullptr;  // exit; also Esc
};
