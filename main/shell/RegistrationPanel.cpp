#include "RegistrationPanel.h"

#include <cmath>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>

#include "BoundField.h"
#include "Controls.h"
#include "Dialogs.h"
#include "Fonts.h"
#include "Program.h"
#include "RegistrationText.h"
#include "SkinLabel.h"
#include "StoreMessages.h"
#include "Twips.h"
#include "calendar/PersianDate.h"
#include "common/Clock.h"
#include "common/NumberText.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"

namespace {

// The time of day in the system's time format, without the time zone that a
// long format may add, written with ASCII digits like every stored number.
QString systemTimeText(const QTime &time)
{
    const QLocale system = QLocale::system();
    QString format = system.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?\\bt+\\b\\)?"));
    format.remove(zone);
    QString text = system.toString(time, format.trimmed());
    for (QChar &c : text) {
        if (c.isDigit() && c.unicode() > 0x7f)
            c = QChar(u'0' + c.digitValue());
    }
    return text;
}

// A code as decimal text: whole numbers without a fraction or exponent.
QString codeText(double value)
{
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

QLineEdit *panelField(QWidget *panel, const char *name, int left, int top, int width, int height,
                      Qt::Alignment alignment)
{
    QLineEdit *field = Controls::field(panel, name, left, top, width, height, QStringLiteral("Arial"), 12);
    field->setFrame(true);
    field->setAlignment(alignment | Qt::AlignVCenter | Qt::AlignAbsolute);
    return field;
}

QComboBox *panelList(QWidget *panel, const char *name, const QStringList &items, int left, int top, int width,
                     int height)
{
    auto *list = new QComboBox(panel);
    list->setObjectName(QString::fromLatin1(name));
    list->setFont(Fonts::font(QStringLiteral("Arial"), 12));
    list->setLayoutDirection(Qt::RightToLeft);
    list->addItems(items);
    list->setCurrentIndex(-1); // nothing chosen until the operator chooses
    tw::place(list, left, top, width, height);
    return list;
}

// A label to the right of its field, up to the next field (or the panel's
// edge). The texts are written blank and colon first for a left-to-right
// label: drawn that way, against the field, the colon follows the word.
void panelLabel(QWidget *panel, const char *name, const QString &text, int left, int right, int top, int height)
{
    Controls::fieldLabel(panel, name, text, left, top, right - left, height, QStringLiteral("B Nazanin"), 11);
}

} // namespace

RegistrationPanel::RegistrationPanel(QWidget *parent, AssessmentStore &store, RecordView *subjects,
                                     RecordView *lookup, RecordView *answers)
    : QGroupBox(parent)
    , m_store(store)
    , m_subjects(subjects)
    , m_lookup(lookup)
    , m_answers(answers)
{
    setObjectName(QStringLiteral("Frame10"));
    setAutoFillBackground(true); // panels cover what lies beneath them
    setLayoutDirection(Qt::RightToLeft);
    hide();

    Text11 = panelField(this, "Text11", 5340, 300, 675, 435, Qt::AlignHCenter);
    panelLabel(this, "Label11", RegistrationText::CodeLabel(), 6015, 6675, 300, 435);
    Text6 = panelField(this, "Text6", 3180, 300, 1515, 435, Qt::AlignRight);
    panelLabel(this, "Label6", RegistrationText::FirstNameLabel(), 4695, 5340, 300, 435);
    Text4 = panelField(this, "Text4", 120, 300, 1815, 510, Qt::AlignRight);
    panelLabel(this, "Label4", RegistrationText::LastNameLabel(), 1935, 3180, 300, 510);

    Text5 = panelField(this, "Text5", 5490, 840, 675, 435, Qt::AlignHCenter);
    Text5->setMaxLength(2);
    Text5->installEventFilter(this);
    panelLabel(this, "Label5", RegistrationText::AgeLabel(), 6165, 6675, 840, 435);
    Combo1 = panelList(this, "Combo1",
                       {RegistrationText::Single(), RegistrationText::Married(), RegistrationText::Divorced(),
                        RegistrationText::Widowed()},
                       4095, 855, 915, 405);
    Combo1->setToolTip(RegistrationText::MaritalTip());
    panelLabel(this, "LabelCombo1", RegistrationText::MaritalLabel(), 5010, 5490, 855, 405);
    Text8 = panelField(this, "Text8", 2310, 840, 1155, 435, Qt::AlignHCenter);
    panelLabel(this, "Label8", RegistrationText::DateLabel(), 3465, 4095, 840, 435);
    Text9 = panelField(this, "Text9", 120, 840, 1590, 435, Qt::AlignHCenter);
    Text9->setReadOnly(true);
    panelLabel(this, "Label9", RegistrationText::TimeLabel(), 1710, 2310, 840, 435);

    Combo2 = panelList(this, "Combo2", {RegistrationText::Male(), RegistrationText::Female()}, 4920, 1380, 1035, 510);
    Combo2->setToolTip(RegistrationText::GenderTip());
    panelLabel(this, "LabelCombo2", RegistrationText::GenderLabel(), 5955, 6675, 1380, 510);
    QStringList groups;
    for (char16_t letter = u'A'; letter <= u'G'; ++letter)
        groups << QString(QChar(letter));
    Combo3 = panelList(this, "Combo3", groups, 2940, 1380, 1395, 510);
    panelLabel(this, "LabelCombo3", RegistrationText::GroupLabel(), 4335, 4920, 1380, 510);
    Text7 = panelField(this, "Text7", 120, 1320, 1815, 510, Qt::AlignRight);
    panelLabel(this, "Label7", RegistrationText::EducationLabel(), 1935, 2940, 1320, 510);

    Text15 = Controls::hiddenField(this, "Text15");
    Text16 = Controls::hiddenField(this, "Text16");
    Text17 = Controls::hiddenField(this, "Text17");

    Command8 = Controls::button(this, "Command8", RegistrationText::SaveCaption(), 2040, 2220, 975, 555);
    Command10 = Controls::button(this, "Command10", RegistrationText::CancelCaption(), 960, 2220, 975, 555);

    // Each list's text goes to its hidden bound field whenever the choice
    // changes or an entry is clicked.
    const std::pair<QComboBox *, QLineEdit *> copies[] = {{Combo1, Text15}, {Combo2, Text16}, {Combo3, Text17}};
    for (const auto &[list, field] : copies) {
        connect(list, &QComboBox::currentTextChanged, field, &QLineEdit::setText);
        connect(list, &QComboBox::activated, field, [list, field] { field->setText(list->currentText()); });
    }
    connect(Command8, &QPushButton::clicked, this, &RegistrationPanel::save);
    connect(Command10, &QPushButton::clicked, this, &RegistrationPanel::cancel);

    const std::pair<QLineEdit *, const char *> bound[] = {
        {Text11, "Code"}, {Text6, "FName"}, {Text4, "LName"}, {Text5, "Sen"},     {Text8, "Date"},
        {Text9, "Time"},  {Text7, "Tahsil"}, {Text15, "Taahol"}, {Text16, "Jens"}, {Text17, "Group"}};
    for (const auto &[field, name] : bound)
        BoundField::bind(field, m_subjects, QString::fromLatin1(name));
}

void RegistrationPanel::open()
{
    tw::place(this, 1500, 780, 6675, 2895);
    show();
    raise();
    m_subjects->addNew(); // the bound fields become empty
    Text9->setText(systemTimeText(Clock::timeOfDay()));
    Text8->setText(PersianDate(Clock::today(), 0));
    Text6->setFocus();
    proposeNextCode();
}

// The last subject in stored order, + 1; + 2 when + 1 is taken (that one is
// not tested again: the check at save catches it). Nothing is proposed for
// an empty table, nor when a read fails (the failure is shown instead).
void RegistrationPanel::proposeNextCode()
{
    m_proposed.clear();
    RecordView *lookup = m_lookup;
    lookup->refresh();
    if (StoreMessages::reportFailure(window(), lookup) || !lookup->hasCurrent())
        return;
    lookup->moveLast();
    if (StoreMessages::reportFailure(window(), lookup))
        return;
    const double candidate = leadingNumber(lookup->getField(QStringLiteral("Code"))) + 1;
    if (!std::isfinite(candidate))
        return;
    Text11->setText(codeText(candidate));
    m_proposed = Text11->text();

    // SkipTakenCode.
    lookup->setFilter(QStringLiteral("Code"), codeText(candidate));
    const bool taken = lookup->hasCurrent();
    if (StoreMessages::reportFailure(window(), lookup)) {
        Text11->clear(); // not known to be free: the operator types a code
        m_proposed.clear();
        return;
    }
    if (taken)
        Text11->setText(codeText(candidate + 1));
    m_proposed = Text11->text();
}

// The code was found taken at save. When it is the one the panel proposed
// (another workstation registered a subject under it since), the next code
// is proposed in its place, ready for the next save; a code the operator
// typed is the operator's to change.
void RegistrationPanel::proposeAgain()
{
    if (!m_proposed.isEmpty() && Text11->text() == m_proposed)
        proposeNextCode();
    Text11->setFocus();
}

void RegistrationPanel::copyLists()
{
    Text15->setText(Combo1->currentText());
    Text16->setText(Combo2->currentText());
    Text17->setText(Combo3->currentText());
}

void RegistrationPanel::save()
{
    copyLists();

    // The first empty field, in this order, is reported (a blank is filled).
    const struct
    {
        QLineEdit *field;
        QString notice;
        QWidget *focus;
    } checks[] = {
        {Text11, RegistrationText::CodeMissing(), Text11},       {Text6, RegistrationText::FirstNameMissing(), Text6},
        {Text4, RegistrationText::LastNameMissing(), Text4},     {Text16, RegistrationText::GenderMissing(), Combo2},
        {Text5, RegistrationText::AgeMissing(), Text5},          {Text15, RegistrationText::MaritalMissing(), Combo1},
        {Text17, RegistrationText::GroupMissing(), Combo3},      {Text7, RegistrationText::EducationMissing(), Text7},
    };
    for (const auto &check : checks) {
        if (check.field->text().isEmpty()) {
            Dialogs::ShowNotice(window(), check.notice);
            check.focus->setFocus();
            return;
        }
    }

    // A save whose outcome was unknown is settled first: the subject is not
    // registered twice.
    if (m_unsure && settleUnsure())
        return;

    // The code must be free. A lookup that fails is shown and saves nothing:
    // it never passes for a free code.
    RecordView *lookup = m_lookup;
    lookup->setFilter(QStringLiteral("Code"), Text11->text());
    const int holders = lookup->failed() ? 0 : lookup->recordCount();
    if (StoreMessages::reportFailure(window(), lookup)) {
        lookup->refresh();
        return;
    }
    if (holders != 0) {
        Dialogs::ShowNotice(window(), RegistrationText::CodeTaken());
        lookup->refresh();
        proposeAgain();
        return;
    }

    // Both rows of the subject in one transaction: a subject is never left
    // without its answer row, nor an answer row without its subject. The
    // rows claim their code: the write checks again, inside its transaction,
    // that no other workstation took the code since the check above.
    RecordView *subjects = m_subjects;
    RecordView *answers = m_answers;
    const QString code = Text11->text();
    answers->addNew();
    answers->setField(QStringLiteral("Code"), code); // the 28 items stay empty
    using Change = AssessmentStore::Change;
    if (!m_store.write({Change::claimCode(subjects), Change::claimCode(answers)})) {
        // What was typed stays on screen for another try (a taken code gets
        // the same notice as above). A save that may have been kept is
        // remembered, so that the next one finds out.
        if (subjects->failure() == RecordView::Failure::OutcomeUnknown) {
            Unsure unsure{code, {}};
            for (const QString &field : subjects->fieldNames())
                if (field != QLatin1String("ID"))
                    unsure.values << subjects->getField(field);
            m_unsure = unsure;
        }
        StoreMessages::reportFailure(window(), subjects);
        answers->refresh();
        if (subjects->failure() == RecordView::Failure::CodeTaken)
            proposeAgain();
        return;
    }
    subjects->refresh();
    answers->refresh();
    emit registered(code); // the main window closes the panel and enables the register button
}

// Whether the save whose outcome was unknown was kept, and the subject typed
// now is that subject (the same fields, whatever the code, date and time
// typed now): then the operator is told so, nothing is written again, and the
// panel is done, as after a save; true. True as well when the server cannot
// be asked yet (shown; nothing is written). False when the save may go on:
// the earlier one was not kept, or was another subject's.
bool RegistrationPanel::settleUnsure()
{
    RecordView *lookup = m_lookup;
    lookup->setFilter(QStringLiteral("Code"), m_unsure->code);
    if (StoreMessages::reportFailure(window(), lookup)) {
        lookup->refresh();
        return true;
    }
    QStringList fields = m_subjects->fieldNames();
    fields.removeAll(QStringLiteral("ID"));
    bool kept = lookup->hasCurrent(), same = true;
    for (qsizetype i = 0; i < fields.size() && i < m_unsure->values.size(); ++i) {
        const QString &field = fields.at(i);
        kept = kept && lookup->getField(field) == m_unsure->values.at(i);
        const bool typedAnew = field == QLatin1String("Code") || field == QLatin1String("Date")
                               || field == QLatin1String("Time");
        same = same && (typedAnew || m_subjects->getField(field) == m_unsure->values.at(i));
    }
    lookup->refresh();
    const QString code = m_unsure->code;
    m_unsure.reset(); // settled either way
    if (!kept || !same)
        return false;
    Dialogs::message(window(), RegistrationText::AlreadyRegistered(code), Program::applicationTitle(),
                     Dialogs::Icon::Information);
    m_subjects->refresh();
    m_answers->refresh();
    emit registered(code);
    return true;
}

void RegistrationPanel::cancel()
{
    m_subjects->refresh(); // the pending row is dropped
    emit cancelled();      // the main window closes the panel
    m_lookup->refresh();
}

bool RegistrationPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text5 && event->type() == QEvent::KeyPress && !ageKeyAllowed(watched, event)) {
        QApplication::beep();
        Dialogs::ShowNotice(window(), RegistrationText::DigitsOnly());
        return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

// The age field takes digits, Backspace and Enter. Keys that type nothing
// (arrows, Delete, Tab, function keys) are not typing and pass.
bool RegistrationPanel::ageKeyAllowed(QObject *, QEvent *event)
{
    const auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
    case Qt::Key_Escape:
        return true;
    default:
        break;
    }
    const QString text = key->text();
    if (text.isEmpty())
        return true;
    return text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9';
}
