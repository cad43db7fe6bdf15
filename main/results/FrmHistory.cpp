#include "FrmHistory.h"

#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "Controls.h"
#include "Fonts.h"
#include "HistoryText.h"
#include "Skin.h"
#include "StoreMessages.h"
#include "Twips.h"
#include "store/AssessmentStore.h"

namespace {

// The columns, right to left, with their widths in twips; the last takes
// the rest of the list's width.
enum Column { Time, Workstation, Account, Source, Action, Changes, ColumnCount };
constexpr int Widths[] = {1800, 1300, 1100, 1500, 1600};
constexpr int ListWidth = 12120;
constexpr int ChangesWidth = ListWidth - 1800 - 1300 - 1100 - 1500 - 1600 - 420; // less the scroll bar and frame

// The width of each word in the list's font, measured once: a history
// repeats its field names, arrows and values, and measuring a word shapes it.
class WordWidths
{
public:
    explicit WordWidths(const QFontMetrics &metrics)
        : m_metrics(metrics)
        , m_space(metrics.horizontalAdvance(u' '))
    {
    }
    int of(const QString &word)
    {
        const auto known = m_widths.constFind(word);
        if (known != m_widths.cend())
            return *known;
        const int width = m_metrics.horizontalAdvance(word);
        m_widths.insert(word, width);
        return width;
    }
    int space() const { return m_space; }

private:
    QFontMetrics m_metrics;
    int m_space;
    QHash<QString, int> m_widths;
};

// The lines as they fit the width, broken between words (a line's width is
// its words' and spaces'): the rows take the height of their lines, and the
// list wraps nothing itself.
QStringList wrapped(const QStringList &lines, WordWidths &widths, int width)
{
    QStringList out;
    for (const QString &line : lines) {
        QString current;
        int currentWidth = 0;
        for (const QString &word : line.split(u' ')) {
            const int wordWidth = widths.of(word);
            if (current.isEmpty()) {
                current = word;
                currentWidth = wordWidth;
            } else if (currentWidth + widths.space() + wordWidth > width) {
                out << current;
                current = word;
                currentWidth = wordWidth;
            } else {
                current += u' ' + word;
                currentWidth += widths.space() + wordWidth;
            }
        }
        out << current;
    }
    return out;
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
        StoreMessages::reportRefusal(this, error);
        return;
    }
    // Each cell's text broken to the width of its column, and each row given
    // the height of its most lines as the list measures a row of that many
    // (once for each count): a long history is not laid out cell by cell
    // to size its rows.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    WordWidths widths(ListHistory->fontMetrics());
    QHash<int, int> heights; // lines -> the row's height
    auto rowHeight = [&](int lines) {
        if (const auto known = heights.constFind(lines); known != heights.cend())
            return *known;
        auto *probe = new QTreeWidgetItem(ListHistory);
        QStringList text;
        for (int n = 0; n < lines; ++n)
            text << HistoryText::ChangesColumn();
        probe->setText(Changes, text.join(u'\n'));
        const int height = ListHistory->sizeHintForRow(ListHistory->indexOfTopLevelItem(probe));
        delete probe;
        heights.insert(lines, height);
        return height;
    };
    // The rows are made apart and put in the list together: a row's text
    // set while it is in the list would tell the list of each change.
    QList<QTreeWidgetItem *> rows;
    rows.reserve(entries.size());
    for (const History::Entry &entry : entries) {
        const QString texts[ColumnCount] = {HistoryText::timeText(entry.time, zone),
                                            entry.workstation,
                                            entry.account,
                                            HistoryText::sourceName(entry.source),
                                            HistoryText::actionName(entry.action),
                                            HistoryText::changeLines(entry).join(u'\n')};
        auto *item = new QTreeWidgetItem;
        rows << item;
        int lines = 1;
        for (int column = 0; column < ColumnCount; ++column) {
            item->setTextAlignment(column, Qt::AlignLeading | Qt::AlignTop); // the right edge, right to left
            if (column == Time) { // of one form, which the column fits
                item->setText(column, texts[column]);
                continue;
            }
            const int width = (column == Changes ? tw::px(ChangesWidth) : ListHistory->columnWidth(column)) - 12;
            // The short columns repeat their few texts: whole, measured once, they mostly fit.
            if (column != Changes && widths.of(texts[column]) <= width) {
                item->setText(column, texts[column]);
                continue;
            }
            const QStringList cell = wrapped(texts[column].split(u'\n'), widths, width);
            lines = qMax(lines, int(cell.size()));
            item->setText(column, cell.join(u'\n'));
        }
        const QSize size(0, rowHeight(lines));
        for (int column = 0; column < ColumnCount; ++column)
            item->setSizeHint(column, size);
        item->setData(0, Qt::UserRole, entry.id);
    }
    ListHistory->addTopLevelItems(rows);
    if (entries.isEmpty()) {
        auto *item = new QTreeWidgetItem(ListHistory);
        item->setText(Changes, HistoryText::NoEntries());
        item->setFlags(Qt::NoItemFlags);
    }
}
