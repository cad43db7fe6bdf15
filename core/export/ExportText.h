#pragma once

#include <QString>

// The texts of an export: the Persian titles of its columns (the captions of
// the scoring window, without their colons) and the messages of its outcome,
// in Persian for the windows and in plain English for the command line.
namespace ExportText {

inline QString codeTitle() { return QStringLiteral("کد"); }
inline QString firstNameTitle() { return QStringLiteral("نام"); }
inline QString lastNameTitle() { return QStringLiteral("نام خانوادگي"); }
inline QString ageTitle() { return QStringLiteral("سن"); }
inline QString genderTitle() { return QStringLiteral("جنس"); }
inline QString maritalTitle() { return QStringLiteral("وضعيت تاهل"); }
inline QString groupTitle() { return QStringLiteral("گروه"); }
inline QString educationTitle() { return QStringLiteral("ميزان تحصيلات"); }
inline QString dateTitle() { return QStringLiteral("تاريخ"); }
inline QString gregorianDateTitle() { return QStringLiteral("تاريخ ميلادي"); }
inline QString timeTitle() { return QStringLiteral("ساعت"); }
// The title of an answer column whose question has no text.
inline QString itemTitle(int item) { return QStringLiteral("سوال %1").arg(item); }
inline QString unansweredTitle() { return QStringLiteral("تعداد سوالات بي پاسخ"); }
inline QString flagTitle() { return QStringLiteral("هشدار"); }

// ---- Outcomes, in Persian ----
inline QString Done(qint64 subjects) { return QStringLiteral("اطلاعات %1 آزمودني در فايل ذخيره شد").arg(subjects); }
// Ages stored that are no whole number: counted while the rows are written,
// and said with the outcome (SPSS leaves them missing, CSV and Excel hold
// the stored text).
inline QString AgesNotWhole(qint64 subjects) { return QStringLiteral("سن %1 آزمودني عدد صحيح نيست").arg(subjects); }
inline QString AgesMissing(qint64 subjects) { return AgesNotWhole(subjects) + QStringLiteral("؛ سن آنها در فايل خالي است"); }
inline QString AgesAsText(qint64 subjects) { return AgesNotWhole(subjects) + QStringLiteral("؛ سن آنها همان گونه که ثبت شده در فايل آمده است"); }
inline QString Cancelled() { return QStringLiteral("خروجي گرفتن لغو شد و فايلي ساخته نشد"); }
inline QString UnknownType() { return QStringLiteral("نوع فايل بايد CSV، Excel (xlsx) يا SPSS (sav) باشد"); }
inline QString DatabaseFailed() { return QStringLiteral("خواندن اطلاعات آزمودني ها ممکن نشد و فايلي ساخته نشد"); }
inline QString FolderRefused() { return QStringLiteral("اجازه نوشتن در اين پوشه وجود ندارد و فايلي ساخته نشد"); }
inline QString NoFolder() { return QStringLiteral("اين پوشه وجود ندارد و فايلي ساخته نشد"); }
inline QString DiskFull() { return QStringLiteral("فضاي ديسک پر است و فايلي ساخته نشد"); }
inline QString WriteFailed() { return QStringLiteral("نوشتن فايل ممکن نشد و فايلي ساخته نشد"); }
inline QString TooManyForExcel() { return QStringLiteral("فايل Excel حداکثر 1048575 آزمودني را جا مي دهد؛ فايل CSV يا SPSS را انتخاب کنيد"); }
inline QString ChangedMeanwhile() { return QStringLiteral("اطلاعات آزمودني ها در حين کار تغيير کرد و فايلي ساخته نشد؛ دوباره امتحان کنيد"); }

} // namespace ExportText
