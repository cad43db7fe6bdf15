#pragma once

#include <QString>

// Texts of the about window, exactly as the operator sees them (blanks
// included). The people and addresses they introduce are settings.
namespace AboutText {

inline QString ProgramNameHeading() { return QStringLiteral("نام نرم افزار:"); }
inline QString QuestionnaireWords() { return QStringLiteral("نرم افزار پرسشنامه"); }
inline QString AuthorHeading() { return QStringLiteral("برنامه نويس: "); }
inline QString PhoneHeading() { return QStringLiteral("تلفن : "); }
inline QString EmailHeading() { return QStringLiteral(" ايميل : "); }
inline QString WebHeading() { return QStringLiteral(" وب سايت : "); }
inline QString ShopHeading() { return QStringLiteral("فروشگاه : "); }
inline QString ExitCaption() { return QStringLiteral("خروج"); }

} // namespace AboutText
