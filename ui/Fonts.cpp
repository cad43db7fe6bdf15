#include "Fonts.h"

#include <QStringList>

namespace Fonts {

void installFontSubstitutions()
{
    // Naskh faces for the body fonts, a heavy face for the title font, and a
    // plain sans face for the Windows UI fonts; each list ends in fonts that
    // fonts-noto-core always brings.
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
    QFont::insertSubstitutions(QStringLiteral("Arial"), {sansArabic, sans, dejavu});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {sansArabic, dejavu, sans});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {sans, sansArabic, dejavu});
    QFont::insertSubstitutions(QStringLiteral("Arabic Transparent"), {sansArabic, sans, dejavu});
}

QFont font(const QString &family, double pointSize, bool bold)
{
    QFont f(family);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

} // namespace Fonts
