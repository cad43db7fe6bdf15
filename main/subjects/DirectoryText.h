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

// The export of the subjects shown (the search's, or every subject) to a
// file for Excel, SPSS or any program that reads CSV.
inline QString ExportCaption() { return QStringLiteral("خروجي گرفتن"); }
inline QString ExportDialogTitle() { return QStringLiteral("ذخيره اطلاعات آزمودني ها"); }
inline QString ExportFileTypes()
{
    return QStringLiteral("فايل Excel|*.xlsx|فايل SPSS|*.sav|فايل CSV|*.csv");
}
inline QString ExportProposedName() { return QStringLiteral("آزمودني ها.xlsx"); }
inline QString ExportProgressTitle() { return QStringLiteral("خروجي گرفتن"); }
inline QString ExportProgressText(const QString &file) { return QStringLiteral("ذخيره در فايل %1").arg(file); }
inline QString ExportProgressCount(qint64 done, qint64 total)
{
    return QStringLiteral("%1 از %2 آزمودني").arg(done).arg(total);
}
inline QString ExportCancel() { return QStringLiteral("انصراف"); }
inline QString ExportOutcomeTitle() { return QStringLiteral("پيام"); }

} // namespace DirectoryText
