/*
 * Lists the deleted subjects from the store's history and brings a chosen one back. The
 * constructor builds a heading, a six-column list and two buttons, then calls fill(). fill() puts
 * each deletion entry's id in its row's first column, and bringBack() reads that id back.
 * bringBack() asks for confirmation, calls AssessmentStore::bringBack and answers each outcome,
 * reading the list again where the entry may have changed. On success it emits broughtBack.
 * m_store refers to the caller's store, which must outlive this window.
 */
#include "FrmDeleted.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "Controls.h"
#include "Dialogs.h"
#include "DirectoryText.h"
#include "Fonts.h"
#include "Program.h"
#include "Skin.h"
#include "StoreMessages.h"
#include "Twips.h"
#include "HistoryText.h"
#include "store/AssessmentStore.h"

namespace {

// The columns, right to left, and their widths in twips (the last takes the rest).
enum Column { Code, FirstName, LastName, When, Workstation, Account, ColumnCount };
// Five widths for six columns: 915 + 1515 + 1920 + 1800 + 1500 = 7650 of the list's 9630 twips,
// leaving the rest to the account column.
constexpr int Widths[] = {915, 1515, 1920, 1800, 1500};

// The value a deletion's entry holds for a field of the subject's row.
QString deletedValue(const History::Entry &entry, const QString &field)
{
    // The first change naming the field supplies its before-value; an entry with no such change
    // gives an empty text.
    for (const History::Change &change : entry.changes)
        if (change.field == field)
            return change.before;
    return QString();
}

} // namespace

// No modality is set here: the constructor already makes the window application-modal.
FrmDeleted *FrmDeleted::showModal(QWidget *owner, AssessmentStore &store, const Skin &skin)
{
    auto *window = new FrmDeleted(owner, store, skin);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

FrmDeleted::FrmDeleted(QWidget *owner, AssessmentStore &store, const Skin &skin)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint)
    , m_store(store)
{
    setObjectName(QStringLiteral("FrmDeleted"));
    setWindowTitle(DirectoryText::DeletedWindowCaption());
    setWindowModality(Qt::ApplicationModal);
    setLayoutDirection(Qt::RightToLeft);
    // The directory's size and place: it covers the directory while open.
    tw::fixWindowSize(this, 10230, 8055);

    Label1 = new QLabel(DirectoryText::DeletedHeading(), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(Fonts::font(QStringLiteral("B Nazanin"), 14));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tw::place(Label1, 300, 120, 9630, 480);

    ListDeleted = new QTreeWidget(this);
    ListDeleted->setObjectName(QStringLiteral("ListDeleted"));
    ListDeleted->setFont(Fonts::font(QStringLiteral("B Nazanin"), 11, false));
    ListDeleted->setLayoutDirection(Qt::RightToLeft);
    ListDeleted->setRootIsDecorated(false);
    ListDeleted->setAlternatingRowColors(true);
    ListDeleted->setSelectionMode(QAbstractItemView::SingleSelection);
    ListDeleted->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListDeleted->setColumnCount(ColumnCount);
    ListDeleted->setHeaderLabels({DirectoryText::CodeColumn(), DirectoryText::FirstNameColumn(),
                                  DirectoryText::LastNameColumn(), DirectoryText::DeletedTimeColumn(),
                                  DirectoryText::DeletedWorkstationColumn(), DirectoryText::DeletedAccountColumn()});
    for (int column = 0; column < int(std::size(Widths)); ++column)
        ListDeleted->setColumnWidth(column, tw::px(Widths[column]));
    ListDeleted->header()->setStretchLastSection(true);
    // Fixed section order keeps each header position equal to its Column value, which fill() and
    // bringBack() index by.
    ListDeleted->header()->setSectionsMovable(false);
    tw::place(ListDeleted, 300, 720, 9630, 6015);

    Command1 = Controls::button(this, "Command1", DirectoryText::BringBackCaption(), 5340, 7035, 1500, 555,
                                QStringLiteral("B Nazanin"), 12);
    Command2 = Controls::button(this, "Command2", DirectoryText::ExitCaption(), 3390, 7035, 1065, 555,
                                QStringLiteral("B Nazanin"), 12);
    connect(Command1, &QPushButton::clicked, this, &FrmDeleted::bringBack);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    // A double-click reaches the same checks and confirmation as the button.
    connect(ListDeleted, &QTreeWidget::itemDoubleClicked, this, &FrmDeleted::bringBack);

    skin.applySkin(this);
    tw::placeWindow(this, 2340, 765);
    fill();
}

void FrmDeleted::fill()
{
    // Removes and frees the previous rows, the no-deletions row included.
    ListDeleted->clear();
    QString error;
    const QList<History::Entry> deletions = m_store.deletedSubjects(ListedDeletions, &error);
    // On a refusal the list stays empty and the bring-back button keeps its earlier state.
    if (!error.isEmpty()) {
        StoreMessages::reportRefusal(this, error);
        return;
    }
    // The rows are made apart and put in the list together: a row's text
    // set while it is in the list would tell the list of each change.
    QList<QTreeWidgetItem *> rows;
    rows.reserve(deletions.size());
    // Taken once for all rows, so every time is shown in the same zone.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    for (const History::Entry &entry : deletions) {
        auto *item = new QTreeWidgetItem;
        rows << item;
        item->setText(Code, entry.code);
        item->setText(FirstName, deletedValue(entry, QStringLiteral("FName")));
        item->setText(LastName, deletedValue(entry, QStringLiteral("LName")));
        item->setText(When, HistoryText::timeText(entry.time, zone));
        item->setText(Workstation, entry.workstation);
        item->setText(Account, entry.account);
        for (int column = 0; column < ColumnCount; ++column)
            item->setTextAlignment(column, Qt::AlignLeading | Qt::AlignVCenter); // the right edge, right to left
        // Only real deletion rows carry an id; bringBack() uses its absence to reject the
        // placeholder row.
        item->setData(0, Qt::UserRole, entry.id);
    }
    ListDeleted->addTopLevelItems(rows);
    if (deletions.isEmpty()) {
        // Across the whole row: no column is wide enough for the sentence.
        auto *item = new QTreeWidgetItem(ListDeleted);
        item->setText(Code, DirectoryText::DeletedNone());
        item->setTextAlignment(Code, Qt::AlignLeading | Qt::AlignVCenter);
        item->setFirstColumnSpanned(true);
        // No flags, so the placeholder row cannot be selected or made current by a click.
        item->setFlags(Qt::NoItemFlags);
    }
    Command1->setEnabled(!deletions.isEmpty());
}

void FrmDeleted::bringBack()
{
    QTreeWidgetItem *item = ListDeleted->currentItem();
    // Refuses when nothing is current, when the current row is not selected, or when the row
    // carries no id (the placeholder).
    if (!item || !item->isSelected() || !item->data(0, Qt::UserRole).isValid()) {
        Dialogs::ShowNotice(this, DirectoryText::ChooseDeleted());
        return;
    }
    const qint64 deletion = item->data(0, Qt::UserRole).toLongLong();
    const QString code = item->text(Code);
    // trimmed() drops the joining blank when the first or last name is empty.
    const QString name = (item->text(FirstName) + u' ' + item->text(LastName)).trimmed();
    if (Dialogs::message(this, DirectoryText::ConfirmBringBack(code, name), Program::applicationTitle(),
                         Dialogs::Icon::Question, Dialogs::Buttons::YesNo)
        != Dialogs::Answer::Yes)
        return;

    QString error;
    switch (m_store.bringBack(deletion, &error)) {
    case AssessmentStore::BringBack::Done:
        Dialogs::ShowNotice(this, DirectoryText::BroughtBack());
        // The list is read again before the signal, so it no longer shows the subject by the time
        // the directory refreshes.
        fill();
        emit broughtBack(code);
        return;
    // The entry stays in the list; it can be brought back once the other subject's code is
    // changed.
    case AssessmentStore::BringBack::CodeTaken:
        Dialogs::message(this, DirectoryText::CodeTakenSince(code), Program::applicationTitle(),
                         Dialogs::Icon::Warning);
        return;
    case AssessmentStore::BringBack::AlreadyBack:
    case AssessmentStore::BringBack::NotADeletion:
        // Brought back on another workstation meanwhile (or the database was
        // restored): the list is read again.
        Dialogs::ShowNotice(this, DirectoryText::AlreadyBroughtBack());
        fill();
        return;
    // The list is read again so it shows whichever state the store ended in.
    case AssessmentStore::BringBack::OutcomeUnknown:
        StoreMessages::reportRefusal(this, error, RecordView::Failure::OutcomeUnknown);
        fill();
        return;
    // Leaves the switch for the refusal below, as would any value no case names.
    case AssessmentStore::BringBack::Failed:
        break;
    }
    StoreMessages::reportRefusal(this, error);
}
