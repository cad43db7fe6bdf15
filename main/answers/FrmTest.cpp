#include "FrmTest.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include "AnswerText.h"
#include "BoundField.h"
#include "Controls.h"
#include "Dialogs.h"
#include "Program.h"
#include "Skin.h"
#include "SkinLabel.h"
#include "StoreMessages.h"
#include "SubjectCode.h"
#include "Theme.h"
#include "TypedKeys.h"
#include "Twips.h"
#include "common/NumberText.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"

namespace {

constexpr int ItemCount = 28;

// The option buttons: their colour, and the text each one stores.
struct OptionLook
{
    const char *name;
    const char *colour;
    double pointSize;
};
constexpr OptionLook OptionLooks[4] = {
    {"Option1", "#C000C0", 12},
    {"Option2", "#800080", 12},
    {"Option3", "#400040", 12},
    {"Option4", "#000040", 11.25},
};

// Visually right, whatever the layout direction.
constexpr Qt::Alignment VisualRight = Qt::AlignRight | Qt::AlignAbsolute;

QPointer<FrmTest> &theWindow()
{
    static QPointer<FrmTest> window;
    return window;
}

bool isDigitKey(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'\b' || c == u'\r';
}

} // namespace

void FrmTest::enter(QWidget *owner)
{
    if (!theWindow())
        theWindow() = new FrmTest; // loads the window, not yet shown
    FrmTest *window = theWindow();
    window->openStore();
    window->m_answerView->refresh();
    window->m_subjectView->refresh();

    const QString code = Dialogs::input(owner, AnswerText::CodePrompt(), AnswerText::CodePromptTitle());
    if (code.isEmpty()) {
        Dialogs::ShowNotice(owner, AnswerText::CodeMissing());
        return;
    }
    // The code is a bound value: whatever it holds, it is only compared.
    window->m_answerView->setFilter(QStringLiteral("code"), code);
    if (StoreMessages::reportFailure(owner, window->m_answerView))
        return;
    if (!window->m_answerView->hasCurrent()) {
        Dialogs::ShowNotice(owner, AnswerText::NoSuchSubject());
        return;
    }
    window->m_subjectView->setFilter(QStringLiteral("code"), code);
    window->m_secondAnswerView->setFilter(QStringLiteral("code"), code);
    if (StoreMessages::reportFirstFailure(owner, {window->m_subjectView, window->m_secondAnswerView}))
        return;
    window->m_code = code;
    window->showFor(owner);
}

FrmTest::FrmTest()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FrmTest"));
    setWindowTitle(AnswerText::TestCaption());
    setLayoutDirection(Qt::RightToLeft);
    setWindowModality(Qt::ApplicationModal);
    tw::fixWindowSize(this, 10320, 9075);
    buildControls();
    openStore();
    tw::placeWindow(this, 2340, 765);
    applyTheme();
    showReady();
}

// The views are closed while every control is still there: closing empties
// the bound fields.
FrmTest::~FrmTest()
{
    m_store->close();
}

void FrmTest::buildControls()
{
    SkinLabel3 = Controls::skinLabel(this, "SkinLabel3", AnswerText::TestTitle(), 1200, 600, 7635, 1515,
                                     QStringLiteral("B Titr"), 36);
    SkinLabel3->setAlignment(Qt::AlignCenter);

    SkinLabel4 = Controls::skinLabel(this, "SkinLabel4", AnswerText::Instructions(), 600, 1890, 9075, 4095,
                                     QStringLiteral("B Nazanin"), 12);
    SkinLabel4->setWordWrap(true);
    SkinLabel4->setAlignment(VisualRight | Qt::AlignTop);

    SkinLbl5 = Controls::skinLabel(this, "SkinLbl5", QString(), 480, 4110, 8535, 1455, QStringLiteral("B Mitra"),
                                   15.75);
    SkinLbl5->setWordWrap(true);
    SkinLbl5->setAlignment(VisualRight | Qt::AlignTop);

    Text6 = Controls::field(this, "Text6", 9120, 4185, 615, 615, QStringLiteral("B Nazanin"), 15.75);
    Text6->setFrame(true);
    Text6->installEventFilter(this);
    connect(Text6, &QLineEdit::textChanged, this, &FrmTest::itemNumberChanged);

    Frame2 = new QGroupBox(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    tw::place(Frame2, 3645, 5490, 3300, 2415);
    m_options = new QButtonGroup(this);
    m_options->setExclusive(true);
    const QString captions[4] = {AnswerText::Option1Caption(), AnswerText::Option2Caption(),
                                 AnswerText::Option3Caption(), AnswerText::Option4Caption()};
    const int tops[4] = {480, 960, 1440, 1935};
    for (int i = 0; i < 4; ++i) {
        const OptionLook &look = OptionLooks[i];
        QPushButton *option = Controls::button(Frame2, look.name, captions[i], 30, tops[i], 3240, 435,
                                               QStringLiteral("B Nazanin"), look.pointSize);
        option->setCheckable(true);
        // A graphical option button in its own colour, sunk and framed while
        // it is the chosen one.
        option->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: palette(highlighted-text);"
                                             " border: 2px outset %1; border-radius: 2px; padding: 0px 4px; }"
                                             "QPushButton:hover { background: %1; border: 2px outset #d8d8d8; }"
                                             "QPushButton:checked { background: %1; border: 3px inset #ffd54f; }"
                                             "QPushButton:pressed { background: %1; border: 2px inset %1; }")
                                  .arg(QString::fromLatin1(look.colour)));
        m_options->addButton(option, i + 1);
        Option[i] = option;
    }
    connect(m_options, &QButtonGroup::idClicked, this, &FrmTest::choose);

    Cmdback = Controls::button(this, "Cmdback", AnswerText::BackCaption(), 2070, 5970, 1455, 885,
                               QStringLiteral("B Nazanin"), 14.25);
    Cmdnext = Controls::button(this, "Cmdnext", AnswerText::NextCaption(), 7065, 5970, 1455, 885,
                               QStringLiteral("B Nazanin"), 14.25);
    Command1 = Controls::button(this, "Command1", AnswerText::StartCaption(), 4230, 8340, 975, 465);
    Command5 = Controls::button(this, "Command5", AnswerText::SaveExitCaption(), 4230, 8340, 1575, 465);
    connect(Cmdnext, &QPushButton::clicked, this, [this] { step(+1); });
    connect(Cmdback, &QPushButton::clicked, this, [this] { step(-1); });
    connect(Command1, &QPushButton::clicked, this, &FrmTest::start);
    connect(Command5, &QPushButton::clicked, this, &QWidget::close);

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    tw::place(Frame1, 360, 315, 9495, 1530);
    // Each box with its label to its right.
    struct Label
    {
        const char *name;
        QString text;
        int left, top, width;
    };
    const Label labels[] = {
        {"SkinLabelCode", AnswerText::CodeLabel(), 8745, 180, 720},
        {"SkinLabelFName", AnswerText::FNameLabel(), 7425, 180, 585},
        {"SkinLabelLName", AnswerText::LNameLabel(), 4665, 180, 1185},
        {"SkinLabelJens", AnswerText::JensLabel(), 2385, 180, 585},
        {"SkinLabelSen", AnswerText::SenLabel(), 885, 180, 765},
        {"SkinLabelTaahol", AnswerText::TaaholLabel(), 8205, 900, 1260},
        {"SkinLabelTahsil", AnswerText::TahsilLabel(), 5745, 840, 1425},
        {"SkinLabelDate", AnswerText::DateLabel(), 3705, 840, 525},
        {"SkinLabelTime", AnswerText::TimeLabel(), 1605, 840, 585},
    };
    for (const Label &l : labels) {
        Controls::fieldLabel(Frame1, l.name, l.text, l.left, l.top, l.width, 435, QStringLiteral("B Nazanin"), 11);
    }
    Text1 = detailsBox("Text1", "Code", 8040, 180, 675, Qt::AlignCenter);
    Text3 = detailsBox("Text3", "FName", 5880, 180, 1515, VisualRight);
    Text4 = detailsBox("Text4", "LName", 3000, 180, 1635, VisualRight);
    Text10 = detailsBox("Text10", "Jens", 1680, 180, 675, Qt::AlignCenter);
    Text5 = detailsBox("Text5", "Sen", 180, 180, 675, Qt::AlignCenter);
    Text5->setMaxLength(3);
    Text5->installEventFilter(this);
    Text11 = detailsBox("Text11", "Taahol", 7200, 900, 975, Qt::AlignCenter);
    Text7 = detailsBox("Text7", "Tahsil", 4260, 840, 1455, VisualRight);
    Text8 = detailsBox("Text8", "Date", 2220, 840, 1455, Qt::AlignCenter);
    Text9 = detailsBox("Text9", "Time", 120, 840, 1455, Qt::AlignCenter);

    Text12 = Controls::hiddenField(this, "Text12");
    Text2 = Controls::hiddenField(this, "Text2");
}

QLineEdit *FrmTest::detailsBox(const char *name, const char *field, int left, int top, int width,
                               Qt::Alignment alignment)
{
    QLineEdit *box = Controls::field(Frame1, name, left, top, width, 435, QStringLiteral("B Nazanin"), 12);
    box->setFrame(true);
    box->setAlignment(alignment | Qt::AlignVCenter);
    box->setProperty("boundField", QString::fromLatin1(field));
    return box;
}

// The window's views. Opened when the window loads, and again whenever the
// store was closed in the meantime; every bound field is tied to the new views.
void FrmTest::openStore()
{
    if (m_store && m_store->isOpen())
        return;
    m_store = std::make_unique<AssessmentStore>();
    m_store->setSource(History::Source::Test);
    m_answerView = m_store->open(QStringLiteral("Answer"));
    m_subjectView = m_store->open(QStringLiteral("IDE"));
    m_secondAnswerView = m_store->open(QStringLiteral("Answer"));
    m_questionView = m_store->open(QStringLiteral("QUS"));
    m_themeView = m_store->open(QStringLiteral("Theme"));
    m_codeLookup = m_store->open(QStringLiteral("IDE"));
    m_answerCodeLookup = m_store->open(QStringLiteral("Answer"));
    for (QLineEdit *box : {Text1, Text3, Text4, Text10, Text5, Text11, Text7, Text8, Text9})
        BoundField::bind(box, m_subjectView, box->property("boundField").toString());
    BoundField::bind(Text12, m_answerView, QString::number(std::max(1, itemNumber())));
    BoundField::bind(Text2, m_themeView, QStringLiteral("TH"));
}

// The stored theme, read afresh at each opening. A new skin component each
// time: a theme without a skin file must not keep the earlier skin.
void FrmTest::applyTheme()
{
    m_themeView->refresh();
    delete m_skin;
    m_skin = new Skin(this);
    m_skin->setObjectName(QStringLiteral("Skin1"));
    ApplyTheme(this, *m_skin, Text2->text(), SkinTableVariant::ElevenRows);
}

// The state Ready: title, instructions and the start button. Every opening
// begins here, with no option pressed.
void FrmTest::showReady()
{
    SkinLabel3->show();
    SkinLabel4->show();
    Command1->show();
    for (QWidget *w : {static_cast<QWidget *>(Cmdnext), static_cast<QWidget *>(Cmdback),
                       static_cast<QWidget *>(Command5), static_cast<QWidget *>(Frame1),
                       static_cast<QWidget *>(Frame2), static_cast<QWidget *>(Text6),
                       static_cast<QWidget *>(SkinLbl5), static_cast<QWidget *>(Text12)})
        w->hide();
    SkinLbl5->clear();
    showStoredAnswer(QString());
    Text6->setText(QStringLiteral("0"));
    m_unwrittenItems.clear();
    m_confirmedCode.reset();
}

void FrmTest::showFor(QWidget *owner)
{
    showReady();
    applyTheme();
    tw::placeWindow(this, 2340, 765);
    winId();
    if (owner && owner->window()->windowHandle())
        windowHandle()->setTransientParent(owner->window()->windowHandle());
    show();
    activateWindow();
    Command1->setFocus();
}

// Start: the details, the first item and its options.
void FrmTest::start()
{
    tw::place(SkinLbl5, 480, 4110, 8535, 1455);
    SkinLbl5->show();
    SkinLabel3->hide();
    Frame1->show();
    Frame2->show();
    Text6->show();
    Cmdnext->show();
    Text6->setText(QStringLiteral("0"));
    Cmdback->show();
    Text1->setFocus();
    Command1->hide();
    Command5->show();
    Text6->setText(QStringLiteral("1"));
}

// The item number as a whole number: "05" names item 5.
int FrmTest::itemNumber() const
{
    const double value = leadingNumber(Text6->text());
    if (!std::isfinite(value))
        return value > 0 ? ItemCount + 1 : -1;
    return static_cast<int>(std::clamp(value, -1.0, double(ItemCount + 1)));
}

// A change of the item number loads that item; the number stays within 0 ... 28
// (0: no new item, the last one loaded stays). Never writes the answer row.
void FrmTest::itemNumberChanged()
{
    if (Text6->text().isEmpty()) {
        SkinLbl5->clear();
        Text6->setText(QStringLiteral("1"));
        return;
    }
    const double value = leadingNumber(Text6->text());
    if (value > ItemCount) {
        Dialogs::ShowNotice(this, AnswerText::PastTheEnd());
        Text6->setText(QString::number(ItemCount));
        return;
    }
    if (value < 0) {
        Dialogs::ShowNotice(this, AnswerText::BeforeTheStart());
        Text6->setText(QStringLiteral("1"));
        return;
    }
    const int item = itemNumber();
    if (item == 0)
        return;
    loadItem(item);
}

void FrmTest::loadItem(int item)
{
    const QString number = QString::number(item);
    m_loadedItem = item;
    BoundField::bind(Text12, m_answerView, number);
    showStoredAnswer(Text12->text());
    Frame2->setTitle(number);
    m_questionView->setFilter(QStringLiteral("code"), number);
    // A question that cannot be read, or is missing, shows empty; the test goes on.
    StoreMessages::reportFailure(this, m_questionView);
    SkinLbl5->setText(m_questionView->getField(QStringLiteral("QU")));
    for (int i = 0; i < 4; ++i)
        Option[i]->setText(m_questionView->getField(QStringLiteral("P%1").arg(i + 1)));
}

// The stored answer of the item: its option pressed, none when unanswered; a
// value that names no option leaves the buttons as they were.
void FrmTest::showStoredAnswer(const QString &value)
{
    if (value.isEmpty()) {
        m_options->setExclusive(false);
        for (QPushButton *option : Option)
            option->setChecked(false);
        m_options->setExclusive(true);
        return;
    }
    if (value.size() == 1 && value.at(0) >= u'0' && value.at(0) <= u'3')
        Option[value.at(0).unicode() - u'0']->setChecked(true);
}

// Option k stores k - 1 in the field of the item loaded last.
void FrmTest::choose(int option)
{
    const QString value = QString::number(option - 1);
    if (Text12->text() == value)
        return;
    Text12->setText(value);
    m_unwrittenItems.insert(m_loadedItem);
}

// Next (+1) and Back (-1): on an item, the answer row is written first; a
// refused write keeps the item and its choice on screen.
void FrmTest::step(int by)
{
    const int item = itemNumber();
    if (item >= 1 && item <= ItemCount) {
        if (!m_answerView->update()) {
            StoreMessages::reportFailure(this, m_answerView);
            return;
        }
        m_unwrittenItems.clear();
    }
    Text6->setText(QString::number(item + by));
}

// Writes the answer row and the subject's details in one transaction. A code
// changed in the details (a stray key of the subject may have done it) is
// written only once the operator confirms it; No puts the old code back. A
// confirmed code goes into both rows, so that they stay one subject; an empty
// code, or one another subject has, is refused. Refused (by those checks) or
// Failed (the file refused the write): nothing is written, and what was
// chosen and typed stays on screen.
FrmTest::Write FrmTest::writeEverything()
{
    if (m_subjectView->hasCurrent()) {
        QString code = m_subjectView->getField(QStringLiteral("Code"));
        if (code != m_code && code != m_confirmedCode) {
            const Dialogs::Answer answer =
                Dialogs::message(this, AnswerText::ConfirmCodeChange(m_code, code), Program::applicationTitle(),
                                 Dialogs::Icon::Question, Dialogs::Buttons::YesNo, Dialogs::Answer::No);
            if (answer == Dialogs::Answer::Yes) {
                m_confirmedCode = code;
            } else {
                Text1->setText(m_code);
                code = m_code;
            }
        }
        if (code != m_code && !SubjectCode::acceptNew(this, m_codeLookup, m_answerCodeLookup, code)) {
            Text1->setFocus();
            // A lookup the file refused is a failure of the file, not a
            // refusal of the code.
            return m_codeLookup->failed() || m_answerCodeLookup->failed() ? Write::Failed : Write::Refused;
        }
        m_answerView->setField(QStringLiteral("Code"), code);
    }
    // A new code is claimed by both rows (an unchanged one claims nothing):
    // the write checks once more, in its transaction, that no other
    // workstation took it meanwhile; if one did, that is a refused code.
    using Change = AssessmentStore::Change;
    if (!m_store->write({Change::claimCode(m_answerView), Change::claimCode(m_subjectView)})) {
        // The answer row keeps its code: Next and Back write it alone, and
        // must never carry a new code without the subject row.
        m_answerView->setField(QStringLiteral("Code"), m_code);
        StoreMessages::reportFirstFailure(this, {m_answerView, m_subjectView});
        if (m_answerView->failure() == RecordView::Failure::CodeTaken) {
            Text1->setFocus();
            return Write::Refused;
        }
        return Write::Failed;
    }
    m_unwrittenItems.clear();
    m_confirmedCode.reset();
    return Write::Done;
}

// After a write the file refused: asks whether to leave without storing,
// naming what would not be stored. True to leave.
bool FrmTest::leaveWithoutStoring()
{
    QStringList notStored;
    if (!m_unwrittenItems.empty()) {
        QStringList items;
        for (int item : m_unwrittenItems)
            items << QString::number(item);
        notStored << AnswerText::NotStoredAnswers() + items.join(QStringLiteral("، "));
    }
    if (m_subjectView->isDirty())
        notStored << AnswerText::NotStoredDetails();
    return Dialogs::message(this, AnswerText::LeaveWithoutStoring(m_code, notStored), Program::applicationTitle(),
                            Dialogs::Icon::Warning, Dialogs::Buttons::YesNo, Dialogs::Answer::No)
           == Dialogs::Answer::Yes;
}

// Save and exit, Esc, and the close box alike: what was chosen is written
// before the window goes. A write refused by the checks keeps the window
// open; one the file refused asks whether to leave without storing or to
// stay and try again. Left without storing, the views are not read again
// now (the file refuses): what they hold unwritten is dropped by the next
// opening, which reads them afresh before anything else.
void FrmTest::closeEvent(QCloseEvent *event)
{
    if (!isVisible()) { // closed already: nothing is open to write
        event->accept();
        return;
    }
    const Write written = writeEverything();
    if (written == Write::Refused || (written == Write::Failed && !leaveWithoutStoring())) {
        event->ignore();
        return;
    }
    if (written == Write::Done) {
        m_answerView->refresh();
        m_subjectView->refresh();
        m_secondAnswerView->refresh();
    }
    event->accept();
    showReady();
}

void FrmTest::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter is Next, except on a focused command button, which takes
        // its own Enter (see Controls::button).
        if (Cmdnext->isVisible()) {
            Cmdnext->click();
            return;
        }
    } else if (key == Qt::Key_Escape && Command5->isVisible()) {
        Command5->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The item number and the age take digits, Backspace and Enter; any other
// key is dropped with a beep and a notice.
bool FrmTest::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == Text6 || watched == Text5) && event->type() == QEvent::KeyPress) {
        const QString typed = TypedKeys::typedText(static_cast<QKeyEvent *>(event));
        if (!typed.isEmpty() && !TypedKeys::allOf(typed, isDigitKey)) {
            QApplication::beep();
            Dialogs::ShowNotice(this, AnswerText::DigitsOnly());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
