#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
#include "store/RecordView.h"

// Ties a window field to one field of a record view's current row: the
// widget shows that field of the current row and follows every change of the
// current row; text typed into it, or set by the program, becomes the row's
// new value, which the view's next update() writes. While the view has no
// current row the widget shows nothing and its text goes nowhere.
//
// Every window binds its fields this way; the binding belongs to the widget
// (it is the widget's child) and ends with it.
class BoundField : public QObject
{
    Q_OBJECT
public:
    static BoundField *bind(QLineEdit *widget, RecordView *view, const QString &field);
    static BoundField *bind(QPlainTextEdit *widget, RecordView *view, const QString &field);
    // A label only shows the field: nothing is typed into it, and text the
    // program sets on it stays on the label, never reaching the row.
    static BoundField *bind(QLabel *widget, RecordView *view, const QString &field);

    // The binding of a widget, or nullptr.
    static BoundField *of(QWidget *widget);

    // Ties the widget to another view and field (the widget shows it at once).
    void rebind(RecordView *view, const QString &field);
    RecordView *view() const { return m_view; }
    QString field() const { return m_field; }

private:
    BoundField(QWidget *widget);
    void showCurrent();
    void showText(const QString &text);
    QString widgetText() const;
    void widgetEdited();

    QWidget *m_widget;
    QPointer<RecordView> m_view;
    QString m_field;
    bool m_showing = false;
    QList<QMetaObject::Connection> m_viewConnections;
};
