/*
 * Gives every text the subject directory, its export, and the deleted-subjects window show, each
 * from an inline function. FrmCode, ExportProgress and FrmDeleted call these functions. A few of
 * them take values and fill numbered placeholders.
 */
#pragma once

#include <QString>

// Texts of the subject directory, exactly as the operator sees them (blanks
// included; the letters are the ones the clinic's earlier files use).
namespace DirectoryText {

// The directory window's title, set by FrmCode's constructor.
inline QString Caption() { return QStringLiteral("کد آزمودني"); }
inline QString GridCaption() { return QStringLiteral("مشخصات آزمودني"); }
inline QString CodeColumn() { return QStringLiteral("کد"); }
inline QString FirstNameColumn() { return QStringLiteral("نام"); }
inline QString LastNameColumn() { return QStringLiteral("نام خانوادگي"); }
inline QString GroupColumn() { return QStringLiteral("گروه"); }
// These label texts keep their leading or trailing blanks and the colon; listLabel in FrmCode
// places them so that they read correctly against the lists.
inline QString FirstNameLabel() { return QStringLiteral(" :نام "); }
inline QString LastNameLabel() { return QStringLiteral(" :نام خانوادگي"); }
inline QString GroupLabel() { return QStringLiteral(" :گروه"); }
inline QString DeleteFrame() { return QStringLiteral("حذف کردن آزمودني"); }
inline QString DeleteCodeLabel() { return QStringLiteral("کد آزمودني را وارد کنيد"); }
inline QString DeleteCaption() { return QStringLiteral("حذف "); }
inline QString ExitCaption() { return QStringLiteral("خروج"); }
// Shown when the delete button is pressed with the code field empty.
inline QString CodeMissing() { return QStringLiteral("شما بايد شماره آزمودني مورد نظر را وارد كنيد"); }
// Shown when the filtered view finds no row with the typed code.
inline QString NoSuchCode() { return QStringLiteral("فردي با اين کد وجود ندارد"); }
inline QString ConfirmDelete() { return QStringLiteral("آيا براي حذف کردن مطمئن هستيد؟"); }
inline QString Deleted() { return QStringLiteral("حذف با موفقيت انجام گرفت"); }

// The export of the subjects shown (the search's, or every subject) to a
// file for Excel, SPSS or any program that reads CSV.
inline QString ExportCaption() { return QStringLiteral("خروجي گرفتن"); }
inline QString ExportDialogTitle() { return QStringLiteral("ذخيره اطلاعات آزمودني ها"); }
// Label and pattern pairs joined by '|': three pairs (Excel, SPSS, CSV) in the same order on every
// platform. Only the SPSS label differs on Windows, so the positions of the choices stay the same.
inline QString ExportFileTypes()
{
#ifdef Q_OS_WIN
    // The Windows program writes no SPSS file (core/export/SavWriter_win.cpp):
    // the choice stays in its place and says so.
    return QStringLiteral("فايل Excel|*.xlsx|فايل SPSS (در نسخه ويندوز ساخته نمي شود)|*.sav|فايل CSV|*.csv");
#else
    return QStringLiteral("فايل Excel|*.xlsx|فايل SPSS|*.sav|فايل CSV|*.csv");
#endif
}
// The proposed name ends in .xlsx, so a path left unchanged in the dialog is given its format by
// its extension.
inline QString ExportProposedName() { return QStringLiteral("آزمودني ها.xlsx"); }
inline QString ExportProgressTitle() { return QStringLiteral("خروجي گرفتن"); }
// FrmCode passes only the file's name, not its folder; ExportProgress shortens this text in the
// middle when it is too long.
inline QString ExportProgressText(const QString &file) { return QStringLiteral("ذخيره در فايل %1").arg(file); }
// Chained arg calls: the first fills %1 with done, the second fills %2 with total. For example,
// 250 and 1000 give the count text with 250 in the first place and 1000 in the second.
inline QString ExportProgressCount(qint64 done, qint64 total)
{
    return QStringLiteral("%1 از %2 آزمودني").arg(done).arg(total);
}
inline QString ExportCancel() { return QStringLiteral("انصراف"); }
inline QString ExportOutcomeTitle() { return QStringLiteral("پيام"); }

// The deleted subjects, and bringing one back.
inline QString DeletedCaption() { return QStringLiteral("حذف شده ها"); }
inline QString DeletedWindowCaption() { return QStringLiteral("آزمودني هاي حذف شده"); }
// The heading over the deleted list.
inline QString DeletedHeading() { return QStringLiteral("آزمودني هايي که حذف شده اند، از آخرين حذف"); }
// Shown as the only row of the deleted list when there are no deletions; that row cannot be
// chosen.
inline QString DeletedNone() { return QStringLiteral("آزمودني حذف شده اي وجود ندارد"); }
inline QString DeletedTimeColumn() { return QStringLiteral("زمان حذف"); }
inline QString DeletedWorkstationColumn() { return QStringLiteral("رايانه"); }
inline QString DeletedAccountColumn() { return QStringLiteral("کاربر"); }
inline QString BringBackCaption() { return QStringLiteral("بازگرداندن"); }
inline QString ChooseDeleted() { return QStringLiteral("ابتدا آزمودني مورد نظر را از فهرست انتخاب کنيد"); }
// The two-argument arg fills %1 and %2 in one pass, so a code or name that itself contains "%2" is
// not substituted again.
inline QString ConfirmBringBack(const QString &code, const QString &name)
{
    return QStringLiteral("آزمودني با کد %1 (%2) بازگردانده شود؟").arg(code, name);
}
inline QString BroughtBack() { return QStringLiteral("آزمودني بازگردانده شد"); }
// Two literals joined into one text with a line break between its sentences. %1 is the code that
// another subject now holds.
inline QString CodeTakenSince(const QString &code)
{
    return QStringLiteral("کد %1 پس از حذف اين آزمودني به آزمودني ديگري داده شده است؛ آزمودني بازگردانده نشد.\n"
                          "براي بازگرداندن، ابتدا کد آن آزمودني ديگر را تغيير دهيد.")
        .arg(code);
}
// Also used when the store says the entry is no deletion; either way the list is read again.
inline QString AlreadyBroughtBack() { return QStringLiteral("اين آزمودني پيش از اين بازگردانده شده است"); }

} // namespace DirectoryText
