#include "Skin.h"

#include <QDir>
#include <QFile>
#include <QWidget>

#include "common/Folders.h"

namespace {
constexpr QLatin1StringView SkinHeader("/* Noravel skin");
constexpr qint64 MaxSkinSize = 1024 * 1024;
} // namespace

Skin::Skin(QObject *parent)
    : QObject(parent)
{
}

bool Skin::loadSkin(const QString &fileName)
{
    m_file.clear();
    m_styleSheet.clear();
    // The skin files are the program's: they lie in the program folder,
    // never in the data folder the program works in.
    QFile file(QDir(Folders::program()).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxSkinSize)
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    if (!text.startsWith(SkinHeader))
        return false;
    const qsizetype firstLineEnd = text.indexOf(u'\n');
    if (firstLineEnd < 0)
        return false;
    const QString sheet = text.mid(firstLineEnd + 1).trimmed();
    if (sheet.isEmpty())
        return false;
    m_file = fileName;
    m_styleSheet = sheet;
    return true;
}

void Skin::applySkin(QWidget *window) const
{
    window->setProperty("skinWindow", true);
    // Every skin shows which button has the focus (the one Enter presses)
    // by a border twice as wide, in the skin's own colours; the standard
    // look draws its own focus frame.
    window->setStyleSheet(m_styleSheet.isEmpty() ? QString()
                                                 : m_styleSheet + QStringLiteral("\nQPushButton:focus { border-width: 2px; }\n"));
}
