#include "Frmpas2.h"

#include <QApplication>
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
#include "Theme.h"
#include "TypedKeys.h"
#include "Twips.h"
#include "common/NumberText.h"
#include "store/RecordView.h"

namespace {

// One digit 0 ... 3: the answer to an item.
bool isAnswer(const QString &text)
{
    return text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'3';
}

bool isAnswerKey(QChar c)
{
    return (c >= u'0' && c <= u'3') || c == u'\b';
}

// The item's place: items 1-10, 11-20 and 21-28 in three columns.
struct ItemPlace
{
    int label, typed, stored, top;
};
ItemPlace itemPlace(int item)
{
    static constexpr int labels[3] = {315, 2250, 4365};
    static constexpr int typed[3] = {720, 2655, 4770};
    static constexpr int stored[3] = {1215, 3150, 5265};
    const int column = (item - 1) / 10;
    const int row = (item - 1) % 10;
    return {labels[column], typed[column], stored[column], 495 + 360 * row};
}

} // namespace

Frmpas2 *Frmpas2::open(QWidget *owner)
{
    auto *window = new Frmpas2;
    window->winId();
    if (owner && owner->window()->windowHandle())
        window->windowHandle()->setTransientParent(owner->window()->windowHandle());
    window->show();
    window->activateWindow();
    return window;
}

Frmpas2::Frmpas2()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Frmpas2"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QString()); // the window has no caption text
    tw::fixWindowSize(this, 9360, 7920);
    m_skin = new Skin(this);
    m_skin->setObjectName(QStringLiteral("Skin1"));
    buildControls();

    m_store.setSource(History::Source::Sheet);
    m_answerView = m_store.open(QStringLiteral("Answer"));
    m_furtherViews = {m_store.open(QStringLiteral("Answer")), m_store.open(QStringLiteral("Answer"))};
    m_subjectView = m_store.open(QStringLiteral("IDE"));
    m_themeView = m_store.open(QStringLiteral("Theme"));
    BoundField::bind(Text1, m_themeView, QStringLiteral("TH"));
    if (!m_store.isOpen()) {
        StoreMessages::reportOpenFailure(this, m_store);
    }

    // Load.
    tw::placeWindow(this, 2085, 745);
    tw::place(Frame1, 1530, 945, 6660, 4875);
    Frame1->hide();
    Text3->hide();
    ApplyTheme(this, *m_skin, Text1->text(), SkinTableVariant::ThirteenRows);
    // The loading flag is "3": the stored boxes take the values of the
    // unfiltered view and mirror them into the typed boxes unprocessed.
    for (int n = 1; n <= ItemCount; ++n) {
        Txt2[n]->hide();
        SkinLbl1[n]->setText(QString::number(n));
        Txt1[n]->setMaxLength(1);
        BoundField::bind(Txt2[n], m_answerView, QString::number(n));
    }
}

// The views are closed while every control is still there: closing empties
// the bound boxes, and the typed boxes follow.
Frmpas2::~Frmpas2()
{
    m_store.close();
}

void Frmpas2::buildControls()
{
    Frame3 = new QGroupBox(this);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    Frame3->setFlat(true);
    Frame3->setStyleSheet(QStringLiteral("QGroupBox#Frame3 { border: none; background: transparent; margin: 0px; }"));
    // The instructions take two lines. The stand-in for the designed font is
    // taller, so the label and its frame reach down to the boxes frame
    // (1080 and 855 twips high instead of 825 and 510); the places stay.
    tw::place(Frame3, 210, -135, 8910, 1080);
    SkinLabel1 = Controls::skinLabel(Frame3, "SkinLabel1", AnswerText::SheetInstruction(), 240, 225, 8370, 855,
                                     QStringLiteral("Arabic Transparent"), 11.25);
    SkinLabel1->setWordWrap(true);
    SkinLabel1->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setStyleSheet(QStringLiteral("QGroupBox#Frame1 { background: #C0C0FF; }"));
    tw::place(Frame1, 1530, 945, 6660, 4875);

    SkinLbl1[0] = Controls::skinLabel(this, "SkinLbl1_0", QStringLiteral("3"), 0, 0, 420, 330);
    SkinLbl1[0]->hide();
    for (int n = 1; n <= ItemCount; ++n) {
        const ItemPlace place = itemPlace(n);
        const QByteArray suffix = QByteArray::number(n);
        SkinLbl1[n] = Controls::skinLabel(Frame1, QByteArray("SkinLbl1_" + suffix).constData(), QString(), place.label,
                                          place.top, 420, 330, QStringLiteral("MS Sans Serif"), 12);
        SkinLbl1[n]->setAlignment(Qt::AlignCenter);
        Txt1[n] = Controls::field(Frame1, QByteArray("Txt1_" + suffix).constData(), place.typed, place.top, 465, 375,
                                  QStringLiteral("MS Sans Serif"), 12);
        Txt1[n]->setFrame(true);
        Txt1[n]->installEventFilter(this);
        Txt2[n] = Controls::field(Frame1, QByteArray("Txt2_" + suffix).constData(), place.stored, place.top, 465, 375,
                                  QStringLiteral("MS Sans Serif"), 12);
        connect(Txt1[n], &QLineEdit::textEdited, this, [this, n] { typedEdited(n); });
        connect(Txt2[n], &QLineEdit::textChanged, this, [this, n] { storedChanged(n); });
    }

    Text10 = Controls::field(this, "Text10", 765, 6525, 2235, 465, QStringLiteral("MS Sans Serif"), 12);
    Text10->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    Text10->setReadOnly(true);
    Text10->setEnabled(false);
    Text4 = Controls::field(this, "Text4", 3090, 6525, 855, 465, QStringLiteral("MS Sans Serif"), 12);
    Text4->setFrame(true);
    Command3 = Controls::button(this, "Command3", AnswerText::SelectCaption(), 4050, 6570, 1215, 555,
                               QStringLiteral("Arial"), 10);
    Command1 = Controls::button(this, "Command1", AnswerText::SaveCaption(), 6150, 6570, 1215, 555,
                               QStringLiteral("Arial"), 10);
    Command2 = Controls::button(this, "Command2", AnswerText::ExitCaption(), 7470, 6570, 1215, 555,
                               QStringLiteral("Arial"), 10);
    connect(Command3, &QPushButton::clicked, this, &Frmpas2::selectSubject);
    connect(Text4, &QLineEdit::returnPressed, this, &Frmpas2::selectSubject);
    connect(Command1, &QPushButton::clicked, this, &Frmpas2::save);
    connect(Command2, &QPushButton::clicked, this, &QWidget::close);

    Text13 = Controls::hiddenField(this, "Text13");
    Text13->setText(QStringLiteral("0"));
    connect(Text13, &QLineEdit::textChanged, this, &Frmpas2::counterChanged);
    Text3 = Controls::hiddenField(this, "Text3");
    connect(Text3, &QLineEdit::textChanged, this, [this](const QString &page) {
        if (page == QLatin1String("1"))
            Frame1->show();
    });
    Text1 = Controls::hiddenField(this, "Text1");
}

void Frmpas2::setLoadingFlag(const char *value)
{
    SkinLbl1[0]->setText(QString::fromLatin1(value));
}

// Select a subject (the select button, or Enter in the code box). The code
// is found in IDE, compared as a bound value whatever it holds; a code that
// is not registered leaves the boxes on the subject selected before.
void Frmpas2::selectSubject()
{
    setLoadingFlag("3");
    const QString code = Text4->text();
    if (code.isEmpty()) {
        Dialogs::ShowNotice(this, AnswerText::CodeMissing());
        return;
    }
    m_subjectView->setFilter(QStringLiteral("Code"), code);
    if (StoreMessages::reportFailure(this, m_subjectView))
        return;
    if (!m_subjectView->hasCurrent()) {
        Dialogs::ShowNotice(this, AnswerText::NoSuchSubject());
        return;
    }
    // What was typed for the subject on screen and not yet written (a digit
    // in box 28, a cleared item) is written before the boxes change subject.
    if (!writePending())
        return;
    m_answerView->setFilter(QStringLiteral("code"), code);
    for (RecordView *view : m_furtherViews)
        view->setFilter(QStringLiteral("code"), code);
    if (StoreMessages::reportFirstFailure(this, {m_answerView, m_furtherViews[0], m_furtherViews[1]})) {
        clearSubject();
        return;
    }
    if (!m_answerView->hasCurrent()) {
        // Registered without an answer row: there is nothing to type into.
        clearSubject();
        Dialogs::ShowNotice(this, AnswerText::NoAnswerRow());
        return;
    }
    Text10->setText(m_subjectView->getField(QStringLiteral("FName")) + u' '
                    + m_subjectView->getField(QStringLiteral("LName")));
    m_selectedCode = code;
    m_unwritten.clear();
    Text3->setText(QStringLiteral("1"));
}

// No subject on screen: no boxes, no name.
void Frmpas2::clearSubject()
{
    Text3->clear();
    Frame1->hide();
    Text10->clear();
}

// A key in a typed box: Backspace and 0 ... 3 pass, any other key that types
// something is dropped with a beep. Every key ends the loading.
bool Frmpas2::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        for (int n = 1; n <= ItemCount; ++n) {
            if (watched != Txt1[n])
                continue;
            const QString typed = TypedKeys::typedText(static_cast<QKeyEvent *>(event));
            const bool refused = !typed.isEmpty() && !TypedKeys::allOf(typed, isAnswerKey);
            if (refused)
                QApplication::beep();
            setLoadingFlag("4");
            return refused;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The operator changed typed box k: by a key, or by pasting or dropping text
// (which counts as typing, whatever the loading flag). A cleared box clears
// the item; a digit 0 ... 3 is stored and the row written at once (boxes 1 to
// 27); anything else is refused and the box shows what it showed before.
void Frmpas2::typedEdited(int item)
{
    QLineEdit *typed = Txt1[item];
    const QString text = typed->text();
    if (!text.isEmpty() && !isAnswer(text)) {
        QApplication::beep();
        typed->setText(m_shown[item]);
        return;
    }
    setLoadingFlag("4");
    m_failureShown = false;
    m_unwritten.insert(item);
    if (text.isEmpty()) {
        advance(item);
        Txt2[item]->clear();
        m_shown[item] = text;
        return;
    }
    advance(item);
    Txt2[item]->setText(text);
    m_shown[item] = text;
    for (int i = 0; i < 27; ++i)
        advance(item);
    setLoadingFlag("1");
    advance(item, true);
}

// One advance step from box k: the boxes shown, the counter one up (which
// writes the row at 20), the focus on box k + 1; nothing after box 28.
void Frmpas2::advance(int item, bool selectNext)
{
    if (item >= ItemCount)
        return;
    Frame1->show();
    Text13->setText(QString::number(static_cast<int>(leadingNumber(Text13->text())) + 1));
    QLineEdit *next = Txt1[item + 1];
    if (selectNext)
        next->selectAll();
    next->setFocus();
}

// The stored box k changed (a subject selected, or a digit stored): the
// typed box shows the answer; it is empty for an unanswered item and for a
// value that names no option (a file changed by hand), never showing what it
// showed for the subject selected before. It changes
// only when it differs, so the two boxes never go back and forth, and the
// stored value stays as it is until the operator types over it.
void Frmpas2::storedChanged(int item)
{
    const QString value = Txt2[item]->text();
    const QString shown = isAnswer(value) ? value : QString();
    if (Txt1[item]->text() != shown)
        Txt1[item]->setText(shown);
    m_shown[item] = Txt1[item]->text();
}

// Every 20 advance steps the answer row is written and the count starts again.
void Frmpas2::counterChanged()
{
    if (Text13->text() != QLatin1String("20"))
        return;
    writeRow();
    Text13->setText(QStringLiteral("0"));
}

// Writes the answer row (with the two further views, in one transaction). A
// refused write is reported once per keystroke; the typed digits stay in the
// boxes and in the view, and the next write takes them.
bool Frmpas2::writeRow()
{
    using Change = AssessmentStore::Change;
    if (m_store.write({Change::update(m_answerView), Change::update(m_furtherViews[0]),
                       Change::update(m_furtherViews[1])})) {
        m_unwritten.clear();
        return true;
    }
    if (!m_failureShown)
        StoreMessages::reportFirstFailure(this, {m_answerView, m_furtherViews[0], m_furtherViews[1]});
    m_failureShown = true;
    return false;
}

// Writes what the views hold and the file does not (a digit in box 28, a
// cleared item); true when nothing waits.
bool Frmpas2::writePending()
{
    if (!m_answerView->isDirty() && !m_furtherViews[0]->isDirty() && !m_furtherViews[1]->isDirty())
        return true;
    m_failureShown = false;
    return writeRow();
}

void Frmpas2::save()
{
    if (Text4->text().isEmpty()) {
        Dialogs::ShowNotice(this, AnswerText::SelectFirst());
        return;
    }
    m_failureShown = false;
    if (!writeRow())
        return;
    Text13->setText(QStringLiteral("0"));
    Dialogs::ShowNotice(this, AnswerText::Saved());
}

// Exit, Esc and the close box: what was typed is written first. When the
// file refuses it, the operator is asked whether to leave without storing
// (the window then goes and writes nothing) or to stay and try again.
void Frmpas2::closeEvent(QCloseEvent *event)
{
    if (!writePending() && !leaveWithoutStoring()) {
        event->ignore();
        return;
    }
    event->accept();
}

// After a write the file refused: asks whether to leave without storing,
// naming the items whose answers would not be stored. True to leave.
bool Frmpas2::leaveWithoutStoring()
{
    QStringList notStored;
    if (!m_unwritten.empty()) {
        QStringList items;
        for (int item : m_unwritten)
            items << QString::number(item);
        notStored << AnswerText::NotStoredAnswers() + items.join(QStringLiteral("، "));
    }
    return Dialogs::message(this, AnswerText::LeaveWithoutStoring(m_selectedCode, notStored),
                            Program::applicationTitle(), Dialogs::Icon::Warning, Dialogs::Buttons::YesNo,
                            Dialogs::Answer::No)
           == Dialogs::Answer::Yes;
}

void Frmpas2::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Command2->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
