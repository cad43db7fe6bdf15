#pragma once

#include <QLabel>

// A label whose look comes from the window's skin (the skin files select it as
// "SkinLabel"). Without a skin it is an ordinary label.
class SkinLabel : public QLabel
{
    Q_OBJECT
public:
    explicit SkinLabel(QWidget *parent = nullptr, const QString &text = QString());
};
