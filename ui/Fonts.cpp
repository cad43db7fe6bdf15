#include "Fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QStringList>

namespace Fonts {

void installFontSubstitutions()
{
#ifdef Q_OS_WIN
    // Windows has neither the Persian faces nor the Noto ones: the setup
    // program lays them in the programs' fonts folder, and they are the
    // programs' own for as long as they run.
    const QDir bundled(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    for (const QString &file : bundled.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name))
        QFontDatabase::addApplicationFont(bundled.filePath(file));
#endif
    // Naskh faces for the body fonts, a heavy face for the title font, and a
    // compact Persian sans face (Homa) for the Windows UI fonts, which must
    // fit the same button widths; each list ends in fonts that fonts-noto-core
    // always brings.
    const QString homa = QStringLiteral("Homa");
    const QString nazli = QStringLiteral("Nazli");
    const QString titr = QStringLiteral("Titr");
    const QString naskh = QStringLiteral("Noto Naskh Arabic");
    const QString sansArabic = QStringLiteral("Noto Sans Arabic");
    const QString kufi = QStringLiteral("Noto Kufi Arabic");
    const QString sans = QStringLiteral("Noto Sans");
    const QString dejavu = QStringLiteral("DejaVu Sans");

    QFont::insertSubstitutions(QStringLiteral("B Nazanin"), {nazli, naskh, sans});
    QFont::insertSubstitutions(QStringLiteral("B Titr"), {titr, kufi, naskh});
    QFont::insertSubstitutions(QStringLiteral("B Mitra"), {naskh, nazli, sans});
    QFont::insertSubstitutions(QStringLiteral("Arial"), {homa, sansArabic, sans, dejavu});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {homa, sansArabic, dejavu, sans});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {sans, homa, sansArabic, dejavu});
    QFont::insertSubstitutions(QStringLiteral("Arabic Transparent"), {homa, sansArabic, sans, dejavu});
}

QFont font(const QString &family, double pointSize, bool bold)
{
    QFont f(family);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

} // namespace Fonts
