#pragma once

#include <QString>

class QWidget;
class Skin;

// The program's look is one of the numbered themes stored in the settings row.
// The number names a skin file through one of two tables: most windows use
// the eleven-row table, two use the thirteen-row table, which differs in the
// rows 7, 12 and 13.
enum class SkinTableVariant { ElevenRows, ThirteenRows };

// The stored text read as a number (the number at its start, 0 when none).
double ThemeNumber(const QString &storedText);

// The skin file of a theme number, or the empty text when the number has no
// row in the table (only whole numbers 1 ... 11, or 1 ... 13, have one).
QString SkinTable(SkinTableVariant variant, double themeNumber);

// Run by each skinned window when it loads: loads the skin file named by the
// stored theme, if any, and dresses the window (in its standard look when no
// file was loaded).
void ApplyTheme(QWidget *window, Skin &skin, const QString &storedTheme, SkinTableVariant variant);
