#pragma once

#include <memory>

#include <QDialog>

#include "store/AssessmentStore.h"

class PagedRows;
class QGroupBox;
class QLineEdit;
class QPushButton;
class RecordView;
class SearchList;
class Skin;
class SubjectGrid;

// The subject directory: every registered subject with its code, found by
// first name, last name or group, and deleted by code (both of its rows, in
// one transaction). Modal over the main window; loaded each time it is
// opened, with its own views of the database, and unloaded when it closes.
class FrmCode : public QDialog
{
    Q_OBJECT
public:
    // Loads the window and shows it modal over the owner; it unloads itself
    // when it closes.
    static FrmCode *showModal(QWidget *owner);

    explicit FrmCode(QWidget *owner = nullptr);
    ~FrmCode() override;

protected:
    // Esc presses the exit button.
    void reject() override;

private:
    void buildControls();
    void openViews();
    // A search on one list: the other two are emptied (without searches of
    // their own) and the grid shows the rows whose field equals the text.
    void search(SearchList *chosen, const QString &field, const QString &text);
    void deleteSubject();
    // Writes the subjects the grid shows (the last search's, or every
    // subject) to a file the operator chooses, with a progress window, and
    // says how it went.
    void exportSubjects();
    // The deleted subjects, to bring one back.
    void openDeleted();
    // A person's tests: a retest of the grid's chosen subject, the two
    // chosen subjects (the second with Ctrl and a click) linked as one
    // person's tests, the chosen subject's test taken out of its person.
    void retest();
    void linkChosen();
    void unlinkChosen();
    // Every subject in the grid again, without a search filter.
    void showAllSubjects();
    // Reads the grid's rows afresh after the filter or the rows changed.
    void showRows();

    AssessmentStore m_store;
    RecordView *Adodc1 = nullptr; // Theme: the theme number
    RecordView *Adodc2 = nullptr; // IDE: the grid's rows and the name lists; the searches filter it
    RecordView *Adodc3 = nullptr; // IDE: the subject to delete
    RecordView *Adodc4 = nullptr; // Answer: the subject's answer row
    std::unique_ptr<PagedRows> m_rows;
    Skin *m_skin = nullptr;
    // The field and value of the last search; it applies while Adodc2 is
    // filtered.
    std::pair<QString, QString> m_search;

    QLineEdit *Text1 = nullptr; // the theme number, bound to the settings row
    SubjectGrid *DataGrid1 = nullptr;
    SearchList *DataCombo6 = nullptr; // first names
    SearchList *DataCombo1 = nullptr; // last names
    SearchList *Combo3 = nullptr;     // groups
    QGroupBox *Frame1 = nullptr;
    QLineEdit *Text5 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *CmdExport = nullptr;
    QPushButton *CmdDeleted = nullptr;
    QPushButton *CmdRetest = nullptr;
    QPushButton *CmdLink = nullptr;
    QPushButton *CmdUnlink = nullptr;
};
