#pragma once

#include <QPointer>
#include <QWidget>

#include "store/AssessmentStore.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class RecordView;
class PictureBox;
class Skin;
class SkinLabel;
class SettingsMenu;
class ClinicSettings;
class QuestionEditor;
class ThemePanel;
class RegistrationPanel;
class exitpro;

// The main window: the menu from which every other window is opened, the
// clinic's name, the program's version, the hint line, the links to the
// maker, and the panels that open inside it (registration, settings, clinic,
// questions, themes).
//
// The window is loaded afresh whenever it comes back after having been
// unloaded (after a theme change); each load reads all its views again.
class Frm1 : public QWidget
{
    Q_OBJECT
public:
    // Runs the start steps and returns the window, not yet shown; returns
    // nullptr (and ends the program) when another instance of the program is
    // already running in this folder.
    static Frm1 *load();
    ~Frm1() override;

    // The exit confirmation, not yet shown, as the main window opens it when
    // it is left: cancelled, it loads the main window afresh.
    static exitpro *newExitPrompt();

    // Closes the panels before most menu actions and discards a registration
    // in progress.
    void HidePanels();

    // The window's views of the database.
    AssessmentStore &store() { return m_store; }
    RecordView *settingsView() const { return m_settingsView; }
    RecordView *subjectView() const { return m_subjectView; }
    RecordView *lookupView() const { return m_lookupView; } // registration's proposal and code check
    RecordView *answerView() const { return m_answerView; }
    RecordView *questionView() const { return m_questionView; }

    Skin *skin() const { return m_skin; }
    SkinLabel *heading() const { return SkinLabel1; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Frm1();
    void openViews();
    void buildControls();
    void buildMenu();
    void bindFields();
    void runStartSteps();
    QPushButton *menuButton(const char *name, const QString &caption, int top);
    void showHint(const QString &text);
    void hideHint();
    void leave();
    void showExitPrompt();
    bool subjectRegistered();
    void openRegistration();
    void openTest();
    void openScoring();
    void openDirectory();
    void openAnswerSheet();
    void openAbout();
    void openVersionCheck();
    void startCalculator();
    void openSettingsMenu();

    // The settings menu's actions.
    void openThemePanel();
    void openClinicPanel();
    void openQuestionPanel();

    // Stores the theme number and reloads the window through the theme
    // confirmation window.
    void changeTheme(int themeNumber);

    // Shows a refused write of the database to the operator.
    void reportWriteFailure(const RecordView *view);

    AssessmentStore m_store;
    RecordView *m_settingsView = nullptr;
    RecordView *m_subjectView = nullptr;
    RecordView *m_lookupView = nullptr;
    RecordView *m_answerView = nullptr;
    RecordView *m_questionView = nullptr;
    Skin *m_skin = nullptr;
    QPointer<QWidget> m_exitPrompt; // the exit confirmation, once leaving has begun

    // Controls, named as the operator's documentation names them.
    SkinLabel *SkinLabel1 = nullptr;
    SkinLabel *SkinLabel9 = nullptr;
    SkinLabel *SkinLabel2 = nullptr;
    SkinLabel *SkinLabel21_10 = nullptr;
    QToolButton *CmdHelp = nullptr;
    QGroupBox *Frame7 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Cmdpasokh = nullptr;
    QPushButton *Command5 = nullptr;
    QPushButton *Command9 = nullptr;
    QPushButton *Command12 = nullptr;
    QPushButton *Cmdupdate7 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command14 = nullptr;
    QPushButton *Cmandkanal = nullptr;
    PictureBox *Picture1 = nullptr;
    QLineEdit *Text1 = nullptr; // theme number, bound to the settings row
    QLineEdit *Text3 = nullptr; // exit flag: "2" in normal use, "1" while closing for a theme change

    SettingsMenu *Frame8 = nullptr;
    ClinicSettings *Frame9 = nullptr;
    QuestionEditor *Frame1 = nullptr;
    ThemePanel *Frame6 = nullptr;
    RegistrationPanel *Frame10 = nullptr;
};
