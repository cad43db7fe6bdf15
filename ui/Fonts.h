#pragma once

#include <QFont>

// The windows name the fonts they were designed with ("B Nazanin", "B Titr",
// "B Mitra", "Arial", "Tahoma", "MS Sans Serif", "Arabic Transparent").
// installFontSubstitutions() maps each of them, once at start, to installed
// fonts that shape and join Persian text well (on Windows, the fonts laid in
// the programs' fonts folder; call it once the application exists).
namespace Fonts {

void installFontSubstitutions();

// A font by its design name, size in points and weight.
QFont font(const QString &family, double pointSize, bool bold = true);

} // namespace Fonts
