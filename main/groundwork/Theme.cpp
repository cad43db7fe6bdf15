/*
 * Turns the stored theme text into a skin file name through one of two tables, then dresses a
 * window with that skin.
 */
#include "Theme.h"

#include <array>
#include <cmath>

#include "Skin.h"
#include "common/NumberText.h"

double ThemeNumber(const QString &storedText)
{
    return leadingNumber(storedText);
}

QString SkinTable(SkinTableVariant variant, double themeNumber)
{
    static const std::array<const char *, 11> common = {
        "chizh.skn", "Green.skn", "galaxy.skn", "_temp.skn", "B-Studio.skn", "Mac.skn",
        "Comander.skn", "metallic.skn", "Paper.skn", "winaqua.skn", "office2007.skn"};
    // Fractions, zero, negatives and NaN (which never equals its own floor) have no row.
    if (themeNumber != std::floor(themeNumber) || themeNumber < 1)
        return {};
    // Capped before the int cast so that a huge number cannot overflow; 1e9 becomes 100, which no
    // row matches.
    const int number = static_cast<int>(std::min(themeNumber, 100.0));
    // Only this table has 12 and 13. In the eleven-row table they reach the bound check below and
    // get no file.
    if (variant == SkinTableVariant::ThirteenRows) {
        if (number == 7)
            return QStringLiteral("TopSecret.skn");
        if (number == 12)
            return QStringLiteral("OrionNext.skn");
        if (number == 13)
            return QStringLiteral("Retro.skn");
    }
    if (number > static_cast<int>(common.size()))
        return {};
    return QString::fromLatin1(common[number - 1]);
}

void ApplyTheme(QWidget *window, Skin &skin, const QString &storedTheme, SkinTableVariant variant)
{
    const QString file = SkinTable(variant, ThemeNumber(storedTheme));
    if (!file.isEmpty())
        skin.loadSkin(file); // a missing or unreadable file leaves no skin loaded
    // Applied even when no file was named.
    skin.applySkin(window);
}
