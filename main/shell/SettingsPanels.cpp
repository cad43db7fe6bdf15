#include "SettingsPanels.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTextOption>

#include "Controls.h"
#include "Dialogs.h"
#include "Fonts.h"
#include "Frm1.h"
#include "ShellText.h"
#include "SkinLabel.h"
#include "Twips.h"
#include "scoring/Scoring.h"
#include "store/RecordView.h"

namespace {

// The text with Persian and Arabic-Indic digits as ASCII digits: a Persian
// keyboard types those.
QString latinDigits(QString text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
        else if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
    }
    return text;
}

} // namespace

SettingsMenu::SettingsMenu(Frm1 *window)
    : QGroupBox(window)
{
    setObjectName(QStringLiteral("Frame8"));
    setAutoFillBackground(true); // panels cover what lies beneath them
    hide();
    Command68 = Controls::button(this, "Command68", ShellText::Command68Caption(), 120, 240, 1905, 555);
    Command67 = Controls::button(this, "Command67", ShellText::Command67Caption(), 120, 840, 1905, 555);
    Cmndedit = Controls::button(this, "Cmndedit", ShellText::CmndeditCaption(), 120, 1455, 1905, 555);
    Command69 = Controls::button(this, "Command69", ShellText::Command69Caption(), 480, 2100, 1185, 435);

    connect(Command68, &QPushButton::clicked, window, &Frm1::openThemePanel);
    connect(Command67, &QPushButton::clicked, window, &Frm1::openClinicPanel);
    connect(Cmndedit, &QPushButton::clicked, window, &Frm1::openQuestionPanel);
    connect(Command69, &QPushButton::clicked, window, &Frm1::HidePanels);
}

void SettingsMenu::open()
{
    tw::place(this, 6060, 3780, 2175, 2775);
    show();
    raise();
}

ClinicSettings::ClinicSettings(Frm1 *window)
    : QGroupBox(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("Frame9"));
    setAutoFillBackground(true); // panels cover what lies beneath them
    hide();
    Text2 = Controls::field(this, "Text2", 120, 300, 5355, 615, QStringLiteral("B Nazanin"), 14);
    // The labels right of the fields: the colon follows the word for a
    // Persian reader. (The name label reaches past the panel's edge, so only
    // its left part shows.)
    SkinLabel4 = Controls::fieldLabel(this, "SkinLabel4", ShellText::SkinLabel4Caption(), 5580, 420, 615, 375);
    Text14 = Controls::field(this, "Text14", 120, 1020, 5355, 615, QStringLiteral("B Nazanin"), 12);
    SkinLabel5 = Controls::fieldLabel(this, "SkinLabel5", ShellText::SkinLabel5Caption(), 5460, 1140, 615, 375);
    // The flag setting, right of the two buttons in the address field's
    // columns; its text is written left to right ("9:2,28:1"). Empty, it
    // shows the standard rule it stands for.
    TextFlag = Controls::field(this, "TextFlag", 4140, 1710, 1260, 435, QStringLiteral("B Nazanin"), 12);
    TextFlag->setLayoutDirection(Qt::LeftToRight);
    TextFlag->setPlaceholderText(FlagRule::standard().toText());
    TextFlag->setToolTip(ShellText::FlagFieldTip());
    SkinLabelFlag = Controls::fieldLabel(this, "SkinLabelFlag", ShellText::FlagLabelCaption(), 5400, 1740, 675, 375);
    Command64 = Controls::button(this, "Command64", ShellText::Command64Caption(), 3180, 1680, 855, 495);
    Command7 = Controls::button(this, "Command7", ShellText::Command7Caption(), 2100, 1680, 855, 495);

    connect(Command64, &QPushButton::clicked, this, &ClinicSettings::save);
    // Cancel only closes the panel: what was typed stays in the fields (and
    // the heading), unsaved, until a later save or the next load.
    connect(Command7, &QPushButton::clicked, this, &QWidget::hide);
}

void ClinicSettings::open()
{
    tw::place(this, 1620, 840, 6075, 2295);
    show();
    raise();
}

void ClinicSettings::save()
{
    RecordView *settings = m_window->settingsView();
    const QString typed = latinDigits(TextFlag->text());
    const std::optional<FlagRule> rule = FlagRule::parse(typed);
    if (!rule) {
        // Nothing is stored: the name, the address and the flag text stay
        // typed, for the operator to mend.
        Dialogs::message(m_window, ShellText::FlagRefused(), ShellText::FlagRefusedTitle(), Dialogs::Icon::Warning);
        TextFlag->setFocus();
        return;
    }
    // Stored in its plain form ("9:2,28:1"); left empty, the standard rule.
    if (settings->hasCurrent())
        settings->setField(QStringLiteral("Flag"), typed.trimmed().isEmpty() ? QString() : rule->toText());
    if (!settings->update()) {
        // The typed name and address stay in the fields, so nothing is lost.
        m_window->reportWriteFailure(settings);
        return;
    }
    settings->refresh();
    settings->refresh();
    hide();
}

QuestionEditor::QuestionEditor(Frm1 *window)
    : QGroupBox(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("Frame1"));
    setAutoFillBackground(true); // panels cover what lies beneath them
    hide();
    Text21 = Controls::field(this, "Text21", 4080, 210, 1395, 615);
    SkinLabel7 = Controls::fieldLabel(this, "SkinLabel7", ShellText::SkinLabel7Caption(), 5520, 420, 1335, 375);

    Text22 = new QPlainTextEdit(this);
    Text22->setObjectName(QStringLiteral("Text22"));
    Text22->setFont(Fonts::font(QStringLiteral("B Nazanin"), 12));
    Text22->setFrameShape(QFrame::NoFrame);
    Text22->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text22->setLayoutDirection(Qt::RightToLeft);
    QTextOption option = Text22->document()->defaultTextOption();
    option.setAlignment(Qt::AlignRight);
    option.setTextDirection(Qt::RightToLeft);
    Text22->document()->setDefaultTextOption(option);
    tw::place(Text22, 240, 960, 6555, 1170);

    Command16 = Controls::button(this, "Command16", ShellText::Command16Caption(), 3840, 2295, 1215, 495,
                                 QStringLiteral("B Nazanin"), 12);
    Command15 = Controls::button(this, "Command15", ShellText::Command15Caption(), 2160, 2295, 1215, 495,
                                 QStringLiteral("B Nazanin"), 12);

    connect(Text21, &QLineEdit::textChanged, this, &QuestionEditor::numberChanged);
    connect(Command16, &QPushButton::clicked, this, &QuestionEditor::save);
    // Cancel only closes the panel; an unsaved edit stays pending in the view
    // and is stored by a later save.
    connect(Command15, &QPushButton::clicked, this, &QWidget::hide);
}

void QuestionEditor::open()
{
    show();
    raise();
    Text21->setText(QStringLiteral("1"));
}

bool QuestionEditor::keepPendingEdit()
{
    RecordView *questions = m_window->questionView();
    if (!questions->isDirty())
        return true;
    if (!questions->update()) {
        m_window->reportWriteFailure(questions);
        return false;
    }
    return true;
}

void QuestionEditor::numberChanged()
{
    if (Text21->text().isEmpty()) {
        Text21->setText(QStringLiteral("1")); // clearing the number shows question 1
        return;
    }
    // An edited question text is written before the panel moves off it; when
    // the file refuses it, the panel stays on that question with the edit.
    if (!keepPendingEdit()) {
        const QSignalBlocker quiet(Text21);
        Text21->setText(m_shownNumber);
        return;
    }
    m_shownNumber = Text21->text();
    RecordView *questions = m_window->questionView();
    questions->setFilter(QStringLiteral("code"), m_shownNumber);
    // Text typed while no question is shown would go nowhere.
    Text22->setReadOnly(!questions->hasCurrent());
}

void QuestionEditor::save()
{
    RecordView *questions = m_window->questionView();
    if (!questions->hasCurrent())
        return; // the number names no question: there is nothing to store
    if (!questions->update()) {
        m_window->reportWriteFailure(questions);
        return;
    }
    Dialogs::ShowNotice(m_window, ShellText::QuestionSaved());
}
