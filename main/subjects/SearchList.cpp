/*
 * NameListModel holds one field's values from a record view, read a page at a time. setPrefix
 * empties it and reads the first page at once, and each later fetchMore call continues after the
 * last name held, until a short page or a failed read marks the list complete. SearchList puts
 * such a model behind an editable combo box. Operator typing resets the model to the typed prefix
 * and sends chosen(), while emptyQuietly and reloadQuietly reset it without sending. showEntries
 * saves and restores the line edit's text and cursor around each reset.
 */
#include "SearchList.h"

#include <QLineEdit>

#include "store/RecordView.h"

NameListModel::NameListModel(RecordView *view, const QString &field, QObject *parent)
    : QAbstractListModel(parent)
    , m_view(view)
    , m_field(field)
{
    // Reads the first page at once, so a new list has entries before any view asks for more.
    setPrefix(QString());
}

void NameListModel::setPrefix(const QString &prefix)
{
    beginResetModel();
    m_prefix = prefix;
    m_names.clear();
    m_complete = false;
    endResetModel();
    fetchMore(QModelIndex());
}

int NameListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant NameListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_names.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_names.at(index.row());
    return {};
}

bool NameListModel::canFetchMore(const QModelIndex &parent) const
{
    // m_view is a QPointer: once the view is destroyed it reads null and no more pages are
    // requested.
    return !parent.isValid() && !m_complete && m_view;
}

void NameListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // The last name held is where the next page starts after; an empty list starts from the
    // beginning. With 40 names held, the next call asks for up to 40 values after the 40th.
    const QStringList page =
        m_view->distinctValues(m_field, m_prefix, m_names.isEmpty() ? QString() : m_names.last(), PageSize);
    // A page that cannot be read ends the list for now; the next narrowing
    // or reload reads again.
    m_complete = page.size() < PageSize || m_view->failed();
    if (page.isEmpty())
        return;
    // With 40 names held and a page of 15, rows 40 to 54 are inserted.
    beginInsertRows(QModelIndex(), int(m_names.size()), int(m_names.size() + page.size() - 1));
    m_names += page;
    endInsertRows();
}

SearchList::SearchList(QWidget *parent, const char *name)
    : QComboBox(parent)
{
    setObjectName(QString::fromLatin1(name));
    setEditable(true);
    setCompleter(nullptr);  // the match is exact: nothing completes the typed text
    setInsertPolicy(QComboBox::NoInsert);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon); // never measures every entry
    setLayoutDirection(Qt::RightToLeft);
    lineEdit()->setAlignment(Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute);
    // textEdited is sent only for the operator's typing, not for setEditText, so the quiet methods
    // send no chosen().
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_names)
            showEntries(text);
        emit chosen(text);
    });
    connect(this, &QComboBox::activated, this, [this](int index) { emit chosen(itemText(index)); });
}

void SearchList::setNames(RecordView *view, const QString &field)
{
    m_names = new NameListModel(view, field, this);
    // setModel would show the model's first entry; the text is saved and the index cleared so the
    // shown text stays.
    const QString text = currentText();
    setModel(m_names);
    setCurrentIndex(-1);
    setEditText(text);
}

void SearchList::emptyQuietly()
{
    // Re-reads only when the list was narrowed; an unnarrowed list is left as read.
    if (m_names && !m_names->prefix().isEmpty())
        m_names->setPrefix(QString());
    setCurrentIndex(-1);
    setEditText(QString());
}

void SearchList::reloadQuietly()
{
    if (m_names)
        showEntries(m_names->prefix());
}

void SearchList::showEntries(const QString &prefix)
{
    // Reading the entries again makes the list choose its first entry and
    // show it; the operator's text and cursor are put back.
    QLineEdit *edit = lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    m_names->setPrefix(prefix);
    setCurrentIndex(-1);
    edit->setText(text);
    edit->setCursorPosition(cursor);
}
