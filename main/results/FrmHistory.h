#pragma once

#include <QDialog>

#include "store/AssessmentStore.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class Skin;

// A subject's history, newest first: when (in the Persian calendar), on
// which computer, under which account, in which window, what was done, and
// each field's old and new value. It only reads: no entry can be changed or
// deleted here, or anywhere in the program. Modal over the scoring window,
// in its skin. The newest entries are read when the window is made
// (AssessmentStore::HistoryPageSize of them); the button of older entries
// adds as many again below them each time it is pressed, and goes once the
// first entry is shown, so that a long history opens as fast as a short one.
class FrmHistory : public QDialog
{
    Q_OBJECT
public:
    // The history of the subject that holds the code, read through the
    // store, which stays the owner's and outlives the window; a read the
    // database refuses is shown in a box and adds nothing to the list.
    FrmHistory(QWidget *owner, AssessmentStore &store, const QString &code, const Skin &skin);

    // Makes the window for the owner and shows it modal; it goes when closed.
    static FrmHistory *showModal(QWidget *owner, AssessmentStore &store, const QString &code, const Skin &skin);

private:
    // Reads the next page of entries and adds them at the end of the list.
    void readOlder();

    AssessmentStore &m_store;
    AssessmentStore::HistoryCursor m_cursor;
    QLabel *Label1 = nullptr;         // the heading with the subject's code
    QTreeWidget *ListHistory = nullptr; // one row per entry
    QPushButton *Command1 = nullptr;  // exit; also Esc
    QPushButton *Command2 = nullptr;  // older entries; hidden once there are none
};
