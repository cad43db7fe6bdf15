#pragma once

#include <array>
#include <memory>

#include <QDialog>
#include <QString>

#include "Picture.h"

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

// The about window: the program's name and the credits float upwards over a
// picture in changing colours, and an English credit sentence assembles
// itself letter by letter in a box at the bottom.
//
// Four labels carry the credit lines. Whenever a label has floated up to the
// top it goes back to the bottom with the next of nine slots (the seven
// credit lines and two blank gaps), so the lines follow each other in a
// cycle. The colour of the first label steps through the even entries of
// the sixteen-colour palette, one step per tick, where it left off the last
// time the window was open; the third label takes a random colour.
class About : public QDialog
{
    Q_OBJECT
public:
    static constexpr int SlotCount = 11;

    // The window stands over owner without taking it as its parent.
    explicit About(QWidget *owner = nullptr);
    ~About() override;

    // The credit sentence as stored: its letters and dots spread apart by blanks.
    static QString storedSentence();
    // The sentence it assembles into.
    static QString finalSentence();

    // The text of a slot, 1 ... 11.
    QString creditLine(int slot) const;

public slots:
    void Timer1_Timer();  // 700 ms: colours
    void Timer10_Timer(); // 55 ms: float
    void Timer3_Timer();  // 1 ms: sentence assembly

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void placeLabel(int index);

    std::array<QString, SlotCount + 1> m_creditLines; // slot 0 unused
    int m_nextLine = 0;
    QString m_searchText;
    QString m_replaceText;
    std::array<QLabel *, 4> m_labels{};
    std::array<int, 4> m_tops{};        // twips
    std::array<int, 4> m_rightEdges{};  // twips; the labels grow leftwards from here

    std::unique_ptr<Picture> m_background;
    QLineEdit *Text1 = nullptr;
    QToolButton *Command1 = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer10 = nullptr;
    QTimer *Timer3 = nullptr;
};
