#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>

#include <QPointer>
#include <QWidget>

class AssessmentStore;
class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class RecordView;
class Skin;
class SkinLabel;

// The on-screen test: a registered subject answers the 28 items one at a
// time. Each choice goes into the subject's answer row as "0" ... "3" (the
// position of the chosen option); Next and Back write the row, the save
// button writes it with the subject's details and closes the window.
//
// The window is made on the first test of a program run and lives on after
// it, opened modally for one subject at a time; every opening starts in the
// same state as the first (title and instructions, the start button). It
// keeps its own store, and opens the file again when the store was closed in
// the meantime (by a backup or restore).
class FrmTest : public QWidget
{
    Q_OBJECT
public:
    // The test button of the main window (owner of the input box and of the
    // notices of the entry): asks for the subject's code, finds the subject's
    // answer row and shows the window for that subject, modal. Returns at
    // once; the window's close ends the test.
    static void enter(QWidget *owner);

    ~FrmTest() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FrmTest();
    void buildControls();
    QLineEdit *detailsBox(const char *name, const char *field, int left, int top, int width, Qt::Alignment alignment);
    void openStore();
    void applyTheme();
    void showReady();
    void showFor(QWidget *owner);

    void start();
    void itemNumberChanged();
    void loadItem(int item);
    void showStoredAnswer(const QString &value);
    void choose(int option);
    void step(int by);
    enum class Write { Done, Refused, Failed };
    Write writeEverything();
    bool leaveWithoutStoring();
    int itemNumber() const;

    std::unique_ptr<AssessmentStore> m_store;
    RecordView *m_answerView = nullptr;
    RecordView *m_subjectView = nullptr;
    RecordView *m_secondAnswerView = nullptr;
    RecordView *m_questionView = nullptr;
    RecordView *m_themeView = nullptr;
    RecordView *m_codeLookup = nullptr;       // IDE: is a new code taken?
    RecordView *m_answerCodeLookup = nullptr; // Answer: the same for the answer rows
    Skin *m_skin = nullptr;
    QString m_code; // the code the window was opened for
    std::optional<QString> m_confirmedCode; // a new code the operator confirmed, not yet written
    int m_loadedItem = 0;    // the item whose field the answer holder is tied to
    std::set<int> m_unwrittenItems; // items chosen since the answer row was last written

    // Controls, named as the operator's documentation names them.
    SkinLabel *SkinLabel3 = nullptr; // title
    SkinLabel *SkinLabel4 = nullptr; // instructions
    SkinLabel *SkinLbl5 = nullptr;   // question
    QLineEdit *Text6 = nullptr;      // item number
    QGroupBox *Frame2 = nullptr;     // options, captioned with the item number
    std::array<QPushButton *, 4> Option{};
    QButtonGroup *m_options = nullptr;
    QPushButton *Cmdback = nullptr;
    QPushButton *Cmdnext = nullptr;
    QPushButton *Command1 = nullptr; // start
    QPushButton *Command5 = nullptr; // save and exit
    QGroupBox *Frame1 = nullptr;     // the subject's details
    QLineEdit *Text1 = nullptr, *Text3 = nullptr, *Text4 = nullptr, *Text10 = nullptr, *Text5 = nullptr,
              *Text11 = nullptr, *Text7 = nullptr, *Text8 = nullptr, *Text9 = nullptr;
    QLineEdit *Text12 = nullptr; // the answer holder: bound to the current item's field
    QLineEdit *Text2 = nullptr;  // theme number, bound to the settings row
};
