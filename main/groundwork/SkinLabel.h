#pragma once

#include <QLabel>

// A label whose look comes from the window's skin (the skin files select it as
// "SkinLabel"). Without a skin it is an ordinary label. Its text is always
// plain text, even when it looks like markup (a clinic name such as "<b>").
//
// The side given to setAlignment() is the side the text is drawn on: Qt would
// mirror a right alignment of a right-to-left text to the left edge, so a
// skinned label keeps it absolute.
//
// Two drawing choices leave text() as it was set, byte for byte:
// - a paragraph direction: a text written for a left-to-right label, such as
//   " :نام", is drawn left to right, so its colon stays on the side where the
//   text puts it (by default the first letter of the text decides);
// - a left-to-right part: wherever it occurs, it is drawn inside a
//   left-to-right isolate, so a Latin handle such as "@clinic" inside Persian
//   text reads as written and not as "clinic@".
class SkinLabel : public QLabel
{
    Q_OBJECT
public:
    explicit SkinLabel(QWidget *parent = nullptr, const QString &text = QString());

    // Hides QLabel::setAlignment, which is not virtual: call it through a
    // SkinLabel pointer.
    void setAlignment(Qt::Alignment alignment);

    // Qt::LayoutDirectionAuto (the default) lets the text's first letter decide.
    void setParagraphDirection(Qt::LayoutDirection direction);
    Qt::LayoutDirection paragraphDirection() const { return m_direction; }

    void setLeftToRightPart(const QString &part);
    QString leftToRightPart() const { return m_leftToRightPart; }

    // The text as it is drawn: text() with the left-to-right part isolated.
    QString drawnText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::LayoutDirection m_direction = Qt::LayoutDirectionAuto;
    QString m_leftToRightPart;
};
