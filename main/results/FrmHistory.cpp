#include "FrmHistory.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "Controls.h"
#include "Dialogs.h"
#include "Fonts.h"
#include "HistoryText.h"
#include "Program.h"
#include "Skin.h"
#include "Twips.h"
#include "store/AssessmentStore.h"

namespace {

// The columns, right to left, with their widths in twips; the last takes
// the rest of the list's width.
enum Column { Time, Workstation, Account, Source, Action, Changes, ColumnCount };
constexpr int Widths[] = {1800, 1300, 1100, 1500, 1600};
constexpr int ListWidth = 12120;
constexpr int ChangesWidth = ListWidth - 1800 - 1300 - 1100 - 1500 - 1600 - 420; // less the scroll bar and frame

// The lines as they fit the width in the font, broken between words: the
// list gives each row the height of its lines, and wraps nothing itself.
QString wrapped(const QStringList &lines, const QFontMetrics &metrics, int width)
{
    QStringList out;
    for (const QString &line : lines) {
        QString current;
        for (const QString &word : line.split(u' ')) {
            const QString longer = current.isEmpty() ? word : current + u' ' + word;
            if (!current.isEmpty() && metrics.horizontalAdvance(longer) > width) {
                out << current;
                current = word;
            } else {
                current = longer;
            }
        }
        out << current;
    }
    return out.join(u'\n');
}

} // namespace

FrmHistory *FrmHistory::showModal(QWidget *owner, AssessmentStore &store, const QString &code, const Skin &skin)
{
    auto *window = new FrmHistory(owner, store, code, skin);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

FrmHistory::FrmHistory(QWidget *owner, AssessmentStore &store, const QString &code, const Skin &skin)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FrmHistory"));
    setWindowTitle(HistoryText::WindowCaption());
    setWindowModality(Qt::ApplicationModal);
    setLayoutDirection(Qt::RightToLeft);
    tw::fixWindowSize(this, 12600, 6045);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(Fonts::font(QStringLiteral("B Nazanin"), 14));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1->setText(HistoryText::Heading(code));
    tw::place(Label1, 240, 120, 12120, 480);

    ListHistory = new QTreeWidget(this);
    ListHistory->setObjectName(QStringLiteral("ListHistory"));
    ListHistory->setFont(Fonts::font(QStringLiteral("B Nazanin"), 11, false));
    ListHistory->setLayoutDirection(Qt::RightToLeft);
    ListHistory->setRootIsDecorated(false);
    ListHistory->setUniformRowHeights(false);
    ListHistory->setAlternatingRowColors(true);
    ListHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    ListHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListHistory->setWordWrap(true);
    ListHistory->setColumnCount(ColumnCount);
    ListHistory->setHeaderLabels({HistoryText::TimeColumn(), HistoryText::WorkstationColumn(),
                                  HistoryText::AccountColumn(), HistoryText::SourceColumn(),
                                  HistoryText::ActionColumn(), HistoryText::ChangesColumn()});
    for (int column = 0; column < int(std::size(Widths)); ++column)
        ListHistory->setColumnWidth(column, tw::px(Widths[column]));
    // The changes take the rest, known before the rows are measured: a long
    // line wraps within it rather than being cut short.
    ListHistory->setColumnWidth(Changes, tw::px(ChangesWidth));
    ListHistory->header()->setStretchLastSection(true);
    ListHistory->header()->setSectionsMovable(false);
    tw::place(ListHistory, 240, 720, ListWidth, 4500);

    Command1 = Controls::button(this, "Command1", HistoryText::ExitCaption(), 5760, 5340, 1065, 495,
                                QStringLiteral("B Nazanin"), 12);
    connect(Command1, &QPushButton::clicked, this, &QDialog::reject);

    skin.applySkin(this);
    tw::placeWindow(this, 2340, 765);
    fill(store, code);
}

void FrmHistory::fill(AssessmentStore &store, const QString &code)
{
    QString error;
    const QList<History::Entry> entries = store.subjectHistory(code, &error);
    if (!error.isEmpty()) {
        Dialogs::message(this, error, Program::applicationTitle(), Dialogs::Icon::Critical);
        return;
    }
    for (const History::Entry &entry : entries) {
        auto *item = new QTreeWidgetItem(ListHistory);
        item->setText(Time, HistoryText::timeText(entry.time));
        item->setText(Workstation, entry.workstation);
        item->setText(Account, entry.account);
        item->setText(Source, HistoryText::sourceName(entry.source));
        item->setText(Action, HistoryText::actionName(entry.action));
        item->setText(Changes, wrapped(HistoryText::changeLines(entry), ListHistory->fontMetrics(),
                                       tw::px(ChangesWidth) - 12));
        for (int column = 0; column < ColumnCount; ++column)
            item->setTextAlignment(column, Qt::AlignLeading | Qt::AlignTop); // the right edge, right to left
        item->setData(0, Qt::UserRole, entry.id);
    }
    if (entries.isEmpty()) {
        auto *item = new QTreeWidgetItem(ListHistory);
        item->setText(Changes, HistoryText::NoEntries());
        item->setFlags(Qt::NoItemFlags);
    }
}
