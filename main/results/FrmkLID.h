#pragma once

#include <array>
#include <memory>

#include <QList>
#include <QPointer>
#include <QWidget>

#include "scoring/Scoring.h"
#include "store/AssessmentStore.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RecordView;
class Skin;
class SkinLabel;
class Frm3;
struct ChartValues;
class ReportPreview;

// The scoring window: selects a subject by code, turns the stored answers
// into the four scale scores and the total, stores them with the subject,
// warns about unanswered items, and shows the subject's details for
// correction. From here the profile chart and the printed report are opened.
//
// Each selection reads the answers afresh and computes and stores the scores
// again. The window is unloaded when it closes (it is made afresh for each
// opening), and then closes the chart and report windows it opened.
class FrmkLID : public QWidget
{
    Q_OBJECT
public:
    // Loads the window: opens its views, takes its place and applies the
    // stored theme. Not yet shown.
    FrmkLID();
    ~FrmkLID() override;

    RecordView *settingsView() const { return m_settingsView; }
    RecordView *answerView() const { return m_answerView; }
    RecordView *subjectView() const { return m_subjectView; }
    Skin *skin() const { return m_skin; }

    // The chart window while it is open.
    Frm3 *chart() const;
    // The report windows opened from here that are still open.
    QList<ReportPreview *> reports() const;

signals:
    // The window has closed; the main window comes back.
    void unloaded();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void buildSubjectFrame();
    void buildScoreFrame();
    void buildButtonFrame();
    QLineEdit *box(QWidget *parent, int index, int left, int top, int width, int height, double pointSize,
                   Qt::Alignment alignment);
    bool openViews();
    void bindFields();

    void selectSubject();
    void compute(const AnswerTexts &answers);
    void saveChanges();
    void openChart();
    // A new test of the selected subject's person.
    void retest();
    // The selected subject's history, in a window of its own.
    void openHistory();
    ChartValues chartValues() const;
    void followNewCode(const QString &code);
    void printReport();
    // After a code that was not found, or a read the file refused: nothing
    // is selected, so nothing can be charted or printed.
    void forgetSubject();
    // Shows the flag's notice for the answers under the clinic's rule, or
    // hides it.
    void showFlag(const AnswerTexts &answers);

    std::unique_ptr<AssessmentStore> m_store;
    RecordView *m_settingsView = nullptr; // Adodc1
    RecordView *m_answerView = nullptr;   // Adodc2
    RecordView *m_subjectView = nullptr;  // Adodc3
    RecordView *m_codeLookup = nullptr;   // finds who else holds a code
    RecordView *m_answerLookup = nullptr;
    Skin *m_skin = nullptr;
    QString m_selectedCode; // the code of the subject row as last read or saved
    QString m_flagText;     // the flag's notice for the selected subject, empty when not raised
    QPointer<Frm3> m_chart;
    QList<QPointer<ReportPreview>> m_reports;

    // Controls, named as the operator's documentation names them.
    QLineEdit *Text1 = nullptr; // theme number, bound to the settings row
    QLineEdit *Text5 = nullptr; // the ready flag: "1" once a subject is scored
    std::array<QLineEdit *, 28> Text3{};
    std::array<QLineEdit *, ItemCount + 1> Txt{}; // Txt[1] ... Txt[28]
    QGroupBox *Frame5 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame4 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Cmdprof2 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command7 = nullptr;
    QPushButton *CmdHistory = nullptr; // the selected subject's history
    QPushButton *CmdRetest = nullptr;  // a new test of the selected subject's person
    // The flag's notice beside the scores, shown while the selected
    // subject's answers raise it.
    QLabel *LabelFlag = nullptr;
};
