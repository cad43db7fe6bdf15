#pragma once

#include <QDialog>

class AssessmentStore;
class QLabel;
class QPushButton;
class QTreeWidget;
class Skin;

// The subjects deleted from the directory, newest deletion first (code,
// names, when, on which computer and under which account), and bringing one
// back: both of its rows as they were, in one transaction with its history
// entry. Refused with a message when its code has been given to another
// subject since. Modal over the directory, in its skin.
class FrmDeleted : public QDialog
{
    Q_OBJECT
public:
    // How many deletions the list shows at most (the newest).
    static constexpr int ListedDeletions = 1000;

    FrmDeleted(QWidget *owner, AssessmentStore &store, const Skin &skin);

    static FrmDeleted *showModal(QWidget *owner, AssessmentStore &store, const Skin &skin);

signals:
    // A subject came back: the directory shows it.
    void broughtBack(const QString &code);

private:
    // Reads the deletions afresh.
    void fill();
    void bringBack();

    AssessmentStore &m_store;
    QLabel *Label1 = nullptr;
    QTreeWidget *ListDeleted = nullptr; // one row per deletion not undone
    QPushButton *Command1 = nullptr;    // bring back
    QPushButton *Command2 = nullptr;    // exit; also Esc
};
