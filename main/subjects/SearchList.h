#pragma once

#include <QAbstractListModel>
#include <QComboBox>
#include <QPointer>

class RecordView;

// The distinct values of one field, in Persian order, read from a record
// view a page at a time as the list is scrolled (RecordView::distinctValues),
// optionally only those that begin with a typed text. It holds only the
// pages read so far.
class NameListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    NameListModel(RecordView *view, const QString &field, QObject *parent = nullptr);

    // Lists the values that begin with prefix (every value when it is empty),
    // from the first page again.
    void setPrefix(const QString &prefix);
    QString prefix() const { return m_prefix; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    static constexpr int PageSize = 40;

private:
    QPointer<RecordView> m_view;
    QString m_field;
    QString m_prefix;
    QStringList m_names;
    bool m_complete = false;
};

// An editable list that starts a search: chosen() is sent when the operator
// changes its text by typing, or chooses an entry (clicked, or picked with
// the keys or the wheel), even the one already shown; never when the window
// sets, empties or reloads it. A list of names is narrowed by typing: it then
// offers only the names that begin with the typed text.
class SearchList : public QComboBox
{
    Q_OBJECT
public:
    SearchList(QWidget *parent, const char *name);

    // Offers the distinct values of the view's field, narrowed as the
    // operator types.
    void setNames(RecordView *view, const QString &field);
    NameListModel *names() const { return m_names; }

    // Empties the text (and offers every entry again) without sending chosen().
    void emptyQuietly();
    // Reads the entries afresh (after a deletion), keeping the text, without
    // sending chosen().
    void reloadQuietly();

signals:
    void chosen(const QString &text);

private:
    // Reads the entries again for a prefix; the text and the cursor stay.
    void showEntries(const QString &prefix);

    NameListModel *m_names = nullptr;
};
