#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The skin component of a window. It starts with no skin; loadSkin() reads a
// skin file from the program folder, applySkin() dresses a window in it (or,
// with no skin loaded, leaves the window its standard look).
//
// A skin file is UTF-8 text: the first line "/* Noravel skin: <name> */", then
// a style sheet. The window's own surface is selected by the property
// skinWindow="true", skinned labels by the class name SkinLabel.
class Skin : public QObject
{
    Q_OBJECT
public:
    explicit Skin(QObject *parent = nullptr);

    // Loads the named file; false (and no skin loaded) when it is missing,
    // unreadable or not a skin file.
    bool loadSkin(const QString &fileName);
    void applySkin(QWidget *window) const;

    bool hasSkin() const { return !m_styleSheet.isEmpty(); }
    QString loadedFile() const { return m_file; }

private:
    QString m_file;
    QString m_styleSheet;
};
