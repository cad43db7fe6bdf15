#pragma once

#include "SkinLabel.h"

// The skinned label of a field, beside it. Its text is stored blank and
// colon first ( " :نام" ) and is read left to right, whatever letters it
// holds: the colon then stands at the field's side of the word, after it,
// as the operator reads. (A plain label would take the Persian word for a
// right-to-left line and put the colon on the far side.)
class FieldLabel : public SkinLabel
{
    Q_OBJECT
public:
    explicit FieldLabel(QWidget *parent = nullptr, const QString &text = QString());

    // A label at a place in twips, in the font named, at the left of its place.
    static FieldLabel *make(QWidget *parent, const char *name, const QString &text, int left, int top, int width,
                            int height, const QString &fontFamily = QStringLiteral("B Nazanin"),
                            double pointSize = 12);

protected:
    void paintEvent(QPaintEvent *event) override;
};
