/*
 * Binds a widget to one field of a RecordView through a QObject child of the widget; the child is
 * found again by its fixed object name, so binding the same widget twice reuses the first binding.
 * The view's currentChanged and fieldChanged signals push the field's value into the widget
 * through showCurrent. The widget's own text-change signal calls widgetEdited, which writes the
 * text back with setField. The m_showing flag keeps the program's own setText from being written
 * back as an edit.
 */
#include "BoundField.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "store/RecordView.h"

BoundField::BoundField(QWidget *widget)
    : QObject(widget)
    , m_widget(widget)
{
    setObjectName(QStringLiteral("BoundField"));
}

BoundField *BoundField::of(QWidget *widget)
{
    return widget ? widget->findChild<BoundField *>(QStringLiteral("BoundField"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

BoundField *BoundField::bind(QLineEdit *widget, RecordView *view, const QString &field)
{
    BoundField *binding = of(widget);
    if (!binding) {
        binding = new BoundField(widget);
        // This is connected only when the binding is created, so a later rebind never adds a
        // second connection.
        connect(widget, &QLineEdit::textChanged, binding, &BoundField::widgetEdited);
    }
    binding->rebind(view, field);
    return binding;
}

BoundField *BoundField::bind(QPlainTextEdit *widget, RecordView *view, const QString &field)
{
    BoundField *binding = of(widget);
    if (!binding) {
        binding = new BoundField(widget);
        connect(widget, &QPlainTextEdit::textChanged, binding, &BoundField::widgetEdited);
    }
    binding->rebind(view, field);
    return binding;
}

BoundField *BoundField::bind(QLabel *widget, RecordView *view, const QString &field)
{
    BoundField *binding = of(widget);
    if (!binding)
        binding = new BoundField(widget);
    binding->rebind(view, field);
    return binding;
}

void BoundField::rebind(RecordView *view, const QString &field)
{
    // Dropping the old connections first means a rebound widget no longer follows the previous
    // view.
    for (const auto &c : std::as_const(m_viewConnections))
        disconnect(c);
    m_viewConnections.clear();
    m_view = view;
    m_field = field;
    if (view) {
        m_viewConnections << connect(view, &RecordView::currentChanged, this, &BoundField::showCurrent);
        m_viewConnections << connect(view, &RecordView::fieldChanged, this, [this](const QString &changed) {
            // Field names compare without regard to case, so "code" and "Code" name the same
            // field.
            if (changed.compare(m_field, Qt::CaseInsensitive) == 0 && m_view->getField(m_field) != widgetText())
                showCurrent();
        });
    }
    showCurrent();
}

void BoundField::showCurrent()
{
    showText(m_view && m_view->hasCurrent() ? m_view->getField(m_field) : QString());
}

void BoundField::showText(const QString &text)
{
    if (text == widgetText())
        return;
    // While m_showing is set, the textChanged signal that setText emits reaches widgetEdited and
    // is ignored, so showing a value never writes it back to the row.
    m_showing = true;
    if (auto *line = qobject_cast<QLineEdit *>(m_widget))
        line->setText(text);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(m_widget))
        plain->setPlainText(text);
    else if (auto *label = qobject_cast<QLabel *>(m_widget))
        label->setText(text);
    m_showing = false;
}

QString BoundField::widgetText() const
{
    if (auto *line = qobject_cast<QLineEdit *>(m_widget))
        return line->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(m_widget))
        return plain->toPlainText();
    if (auto *label = qobject_cast<QLabel *>(m_widget))
        return label->text();
    return {};
}

void BoundField::widgetEdited()
{
    if (m_showing || !m_view || !m_view->hasCurrent())
        return;
    m_view->setField(m_field, widgetText());
}
