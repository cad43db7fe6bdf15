#pragma once

#include <QString>

// Texts of the subject directory, exactly as the operator sees them (blanks
// included; the letters are the ones the clinic's earlier files use).
namespace DirectoryText {

inline QString Caption() { return QStringLiteral("کد آزمودني"); }
inline QString GridCaption() { return QStringLiteral("مشخصات آزمودني"); }
inline QString CodeColumn() { return QStringLiteral("کد"); }
inline QString FirstNameColumn() { return QStringLiteral("نام"); }
inline QString LastNameColumn() { return QStringLiteral("نام خانوادگي"); }
inline QString GroupColumn() { return QStringLiteral("گروه"); }
inline QString FirstNameLabel() { return QStringLiteral(" :نام "); }
inline QString LastNameLabel() { return QStringLiteral(" :نام خانوادگي"); }
inline QString GroupLabel() { return QStringLiteral(" :گروه"); }
inline QString DeleteFrame() { return QStringLiteral("حذف کردن آزمودني"); }
inline QString DeleteCodeLabel() { return QStringLiteral("کد آزمودني را وارد کنيد"); }
inline QString DeleteCaption() { return QStringLiteral("حذف "); }
inline QString ExitCaption() { return QStringLiteral("خروج"); }
inline QString CodeMissing() { return QStringLiteral("شما بايد شماره آزمودني مورد نظر را وارد كنيد"); }
inline QString NoSuchCode() { return QStringLiteral("فردي با اين کد وجود ندارد"); }
inline QString ConfirmDelete() { return QStringLiteral("آيا براي حذف کردن مطمئن هستيد؟"); }
inline QString Deleted() { return QStringLiteral("حذف با موفقيت انجام گرفت"); }

} // namespace DirectoryText
