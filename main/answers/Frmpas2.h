#pragma once

#include <array>
#include <set>

#include <QString>
#include <QWidget>

#include "store/AssessmentStore.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class RecordView;
class Skin;
class SkinLabel;

// The answer-sheet entry: the operator selects a subject by code and types
// the 28 answers of a paper answer sheet, one digit 0 ... 3 per item, into
// 28 boxes; the focus moves on by itself. Each digit goes into the same field
// of the subject's answer row as the on-screen test writes, and a digit in
// boxes 1 to 27 reaches the file before its keystroke has been handled.
//
// Each typed box has a hidden twin bound to the item's field; the two mirror
// each other (typed 0 ... 3 or empty -> stored; stored 0 ... 3 or empty ->
// typed), and a loading flag keeps the boxes from being processed while they
// are filled from the file. An advance counter writes the row every 20 steps.
class Frmpas2 : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ItemCount = 28;

    // Loads the window and shows it, modal over the owner. It is unloaded
    // when it closes.
    static Frmpas2 *open(QWidget *owner);

    Frmpas2();
    ~Frmpas2() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void selectSubject();
    void clearSubject();
    void typedEdited(int item);
    void storedChanged(int item);
    void advance(int item, bool selectNext = false);
    void counterChanged();
    void save();
    bool writeRow();
    bool writePending();
    bool leaveWithoutStoring();
    void setLoadingFlag(const char *value);

    AssessmentStore m_store;
    RecordView *m_answerView = nullptr;
    std::array<RecordView *, 2> m_furtherViews{};
    RecordView *m_subjectView = nullptr;
    RecordView *m_themeView = nullptr;
    Skin *m_skin = nullptr;
    std::array<QString, ItemCount + 1> m_shown; // what each typed box shows, to restore a refused paste
    bool m_failureShown = false;                // one report of a refused write per keystroke
    QString m_selectedCode;                     // the code of the subject the boxes show
    std::set<int> m_unwritten;                  // items typed or cleared since the row was last written

    // Controls, named as the operator's documentation names them; index n is item n.
    QGroupBox *Frame3 = nullptr;
    SkinLabel *SkinLabel1 = nullptr; // instructions
    QGroupBox *Frame1 = nullptr;     // the boxes
    std::array<SkinLabel *, ItemCount + 1> SkinLbl1{}; // [0] is the loading flag
    std::array<QLineEdit *, ItemCount + 1> Txt1{};     // typed boxes, [0] unused
    std::array<QLineEdit *, ItemCount + 1> Txt2{};     // stored boxes, [0] unused
    QLineEdit *Text10 = nullptr; // name display
    QLineEdit *Text4 = nullptr;  // code
    QPushButton *Command3 = nullptr; // select
    QPushButton *Command1 = nullptr; // save
    QPushButton *Command2 = nullptr; // exit
    QLineEdit *Text13 = nullptr; // advance counter
    QLineEdit *Text3 = nullptr;  // page indicator: "1" shows the boxes
    QLineEdit *Text1 = nullptr;  // theme number, bound to the settings row
};
