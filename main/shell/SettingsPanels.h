#pragma once

#include <QGroupBox>
#include <QString>

class Frm1;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SkinLabel;

// The settings menu inside the main window: change the theme, enter the
// clinic's name and address, edit the question texts.
class SettingsMenu : public QGroupBox
{
    Q_OBJECT
public:
    SettingsMenu(Frm1 *window);

    // Shows the menu at its place in the main window.
    void open();

private:
    QPushButton *Command68;
    QPushButton *Command67;
    QPushButton *Cmndedit;
    QPushButton *Command69;
};

// The clinic panel: the clinic's name (which heads the main window) and
// address, and which answers raise the flag for the clinician's attention,
// stored in the settings row. A flag text that does not parse is refused
// with a message and nothing is stored; what was typed stays in the fields.
class ClinicSettings : public QGroupBox
{
    Q_OBJECT
public:
    ClinicSettings(Frm1 *window);

    void open();

private:
    void save();

    Frm1 *m_window;
    QLineEdit *Text2;
    SkinLabel *SkinLabel4;
    QLineEdit *Text14;
    SkinLabel *SkinLabel5;
    // The flag setting (FlagRule's text), bound to the settings row.
    QLineEdit *TextFlag;
    SkinLabel *SkinLabelFlag;
    QPushButton *Command64;
    QPushButton *Command7;
};

// The question panel: the text of one question, chosen by its number.
// Only the question text can be edited; the option texts are fixed.
class QuestionEditor : public QGroupBox
{
    Q_OBJECT
public:
    QuestionEditor(Frm1 *window);

    // Shows the panel with question 1.
    void open();

    // Writes an edit of the shown question that was not saved (it is never
    // dropped silently); false, after telling the operator, when the file
    // refuses it.
    bool keepPendingEdit();

private:
    void numberChanged();
    void save();

    Frm1 *m_window;
    QString m_shownNumber; // the number of the question shown
    QLineEdit *Text21;
    SkinLabel *SkinLabel7;
    QPlainTextEdit *Text22;
    QPushButton *Command16;
    QPushButton *Command15;
};
