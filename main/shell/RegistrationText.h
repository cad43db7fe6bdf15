#pragma once

#include <QString>

// Texts of the registration panel, exactly as the operator sees them (blanks
// included; the letters are the ones the clinic's earlier files use).
namespace RegistrationText {

inline QString CodeLabel() { return QStringLiteral(" :کد"); }
inline QString FirstNameLabel() { return QStringLiteral(" :نام"); }
inline QString LastNameLabel() { return QStringLiteral(" :نام خانوادگي"); }
inline QString AgeLabel() { return QStringLiteral(" :سن"); }
inline QString MaritalLabel() { return QStringLiteral(" :تاهل"); }
inline QString DateLabel() { return QStringLiteral(" :تاريخ"); }
inline QString TimeLabel() { return QStringLiteral(" :ساعت"); }
inline QString GenderLabel() { return QStringLiteral(" :جنس"); }
inline QString GroupLabel() { return QStringLiteral(" :گروه"); }
inline QString EducationLabel() { return QStringLiteral(" :تحصيلات"); }
inline QString Single() { return QStringLiteral("مجرد"); }
inline QString Married() { return QStringLiteral("متأهل"); }
inline QString Divorced() { return QStringLiteral("مطلقه"); }
inline QString Widowed() { return QStringLiteral("بيوه"); }
inline QString MaritalTip() { return QStringLiteral("وضعيت تأهل خود را مشخص کنيد"); }
inline QString Male() { return QStringLiteral("مرد"); }
inline QString Female() { return QStringLiteral("زن"); }
inline QString GenderTip() { return QStringLiteral("جنسيت را انتخاب كنيد"); }
inline QString SaveCaption() { return QStringLiteral("ذخيره"); }
inline QString CancelCaption() { return QStringLiteral("انصراف"); }
inline QString CodeMissing() { return QStringLiteral("کد آزمودني را وارد کنيد"); }
inline QString FirstNameMissing() { return QStringLiteral("نام آزمودني را وارد کنيد"); }
inline QString LastNameMissing() { return QStringLiteral("نام خانوادگي آزمودني را وارد کنيد"); }
inline QString GenderMissing() { return QStringLiteral("جنسيت آزمودني را مشخص کنيد"); }
inline QString AgeMissing() { return QStringLiteral("سن آزمودني را وارد کنيد"); }
inline QString MaritalMissing() { return QStringLiteral("وضعيت تاهل آزمودني را مشخص کنيد"); }
inline QString GroupMissing() { return QStringLiteral("گروه را مشخص کنيد"); }
inline QString EducationMissing() { return QStringLiteral("ميزان تحصيلات آزمودني را وارد کنيد"); }
inline QString CodeTaken() { return QStringLiteral("فردديگري با اين کد ثبت شده"); }
// The save whose outcome was unknown (the connection went as it was being
// committed) had been kept: the panel does not register the subject again.
inline QString AlreadyRegistered(const QString &code) { return QStringLiteral("ثبت نام اين آزمودني پيش از اين با کد %1 در بانک اطلاعات ذخيره شده بود؛ دوباره ثبت نشد.").arg(code); }
inline QString DigitsOnly() { return QStringLiteral("شما بايد عدد وارد كنيد"); }

} // namespace RegistrationText
