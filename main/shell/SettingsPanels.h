#pragma once

#include <QGroupBox>
#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class RecordView;
class SkinLabel;

// The settings menu inside the main window: change the theme, enter the
// clinic's name and address, edit the question texts. The menu tells which
// button was pressed; the main window opens the panel.
class SettingsMenu : public QGroupBox
{
    Q_OBJECT
public:
    explicit SettingsMenu(QWidget *parent);

    // Shows the menu at its place in the main window.
    void open();

signals:
    void themePanelRequested();
    void clinicPanelRequested();
    void questionPanelRequested();
    // The menu's exit button: the panels close.
    void closeRequested();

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
// The main window binds the fields to its view of the settings row, which
// the panel is given when made.
class ClinicSettings : public QGroupBox
{
    Q_OBJECT
public:
    ClinicSettings(QWidget *parent, RecordView *settings);

    void open();

signals:
    // The file refused the settings row; what was typed stays in the fields.
    void writeFailed(const RecordView *view);

private:
    void save();

    RecordView *m_settings;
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
// Only the question text can be edited; the option texts are fixed. The
// panel works on the main window's view of the questions, given when made.
class QuestionEditor : public QGroupBox
{
    Q_OBJECT
public:
    QuestionEditor(QWidget *parent, RecordView *questions);

    // Shows the panel with question 1.
    void open();

    // Writes an edit of the shown question that was not saved (it is never
    // dropped silently); false, after writeFailed, when the file refuses it.
    bool keepPendingEdit();

signals:
    // The file refused the question text; the edit stays pending in the view.
    void writeFailed(const RecordView *view);

private:
    void numberChanged();
    void save();

    RecordView *m_questions;
    QString m_shownNumber; // the number of the question shown
    QLineEdit *Text21;
    SkinLabel *SkinLabel7;
    QPlainTextEdit *Text22;
    QPushButton *Command16;
    QPushButton *Command15;
};
