#pragma once

#include <QString>

// Texts of the exit confirmation and the backup window, exactly as the
// operator sees them (blanks included).
namespace SafetyText {

inline QString BackupCaption() { return QStringLiteral("Back up ...  Reastor"); }
inline QString BrowseCaption() { return QStringLiteral("---"); }
inline QString BackupButton() { return QStringLiteral("BACKUP"); }
inline QString RestoreButton() { return QStringLiteral("REASTOR"); }
inline QString ExitButton() { return QStringLiteral("خروج"); }
inline QString BackupFilter() { return QStringLiteral("Database Backup |*.mdbB"); }
inline QString BackupExtension() { return QStringLiteral(".mdbB"); }
inline QString BackupFolder() { return QStringLiteral("Back"); }
inline QString ProposedNameStart() { return QStringLiteral("در تاريخ"); }
inline QString ProposedNameTime() { return QStringLiteral(" ساعت)"); }
inline QString ProposedNameEnd() { return QStringLiteral(")"); }
inline QString ErrorTitle() { return QStringLiteral("خطا"); }
inline QString ErrorTitleLatin() { return QStringLiteral("Error"); }
inline QString BackupPathMissing() { return QStringLiteral("لطفا مسير تهيه نسخه پشتيبان را وارد کنيد"); }
inline QString BackupReplaceQuestion() { return QStringLiteral("فايل پشتيباني با اين نام قبلا ايجاد شده آيا ميخواهيد اين فايل را جايگزين کنيد؟"); }
inline QString BackupDone() { return QStringLiteral("نسخه پشتيبان تهيه گرديد"); }
inline QString BackupNotDone() { return QStringLiteral("عدم موفقيت در تهيه نسخه پشتيبان"); }
inline QString RestorePathMissing() { return QStringLiteral("لطفا مسير فايل مربوطه را وارد کنيد"); }
inline QString RestoreQuestion() { return QStringLiteral("آيا ميخواهيد اطلاعات را بازيابي کنيد؟"); }
inline QString RestoreDone() { return QStringLiteral("بازيابي اطلاعات انجام شد"); }
inline QString RestoreNotDone() { return QStringLiteral("عدم موفقيت در بازيابي اطلاعات "); }
inline QString CopyFailed() { return QStringLiteral("اشکال در ايجاد نسخه پشتيباني"); }
inline QString CloseOtherWindows() { return QStringLiteral("تمامي فرم ها را ببندبد به جز فرم اصلي و اين پنجره"); }
inline QString ExitQuestion() { return QStringLiteral("آيا براي خروج از برنامه اطمينان داريد"); }
inline QString ExitCaption() { return QStringLiteral("تهيه نسخه پشتيبان"); }
inline QString ExitCaptionBlink1() { return QStringLiteral(" تهيه نسخه پشتيبان"); }
inline QString ExitCaptionBlink2() { return QStringLiteral("پشتيبان گيري"); }

// Our own texts: why a file offered for restoring was refused (the data
// file is left as it was), and the failures of the copy that the copy
// routine itself finds.
inline QString RestoreRefused() { return QStringLiteral("اين فايل بازيابي نشد و اطلاعات برنامه بدون تغيير ماند:"); }
inline QString RefusedEmpty() { return QStringLiteral("فايل خالي است."); }
inline QString RefusedNotDatabase() { return QStringLiteral("اين فايل بانک اطلاعات نيست."); }
inline QString RefusedDamaged() { return QStringLiteral("بانک اطلاعات اين فايل ناقص يا آسيب ديده است."); }
inline QString RefusedForeign() { return QStringLiteral("اين فايل بانک اطلاعات اين برنامه نيست."); }
inline QString RefusedNewer() { return QStringLiteral("اين فايل با نسخه جديدتري از برنامه ساخته شده و اين نسخه نمي تواند آن را بخواند."); }
inline QString RefusedUnreadable() { return QStringLiteral("فايل خوانده نشد."); }
inline QString SameFileAsDatabase() { return QStringLiteral("مسير انتخاب شده خود بانک اطلاعات برنامه است؛ نسخه پشتيبان را در فايل ديگري تهيه کنيد."); }
inline QString DatabaseStillOpen() { return QStringLiteral("بانک اطلاعات هنوز در پنجره ديگري باز است."); }
inline QString DatabaseNotWhole() { return QStringLiteral("بانک اطلاعات پس از قطع ناگهاني برنامه کامل نشد."); }
inline QString DatabaseInUse() { return QStringLiteral("بانک اطلاعات در حال استفاده برنامه ديگري است؛ آن برنامه را ببنديد و دوباره امتحان کنيد."); }
inline QString DataLinkBroken() { return QStringLiteral("DGBH.skn پيوندي به فايلي است که وجود ندارد؛ پيوند يا ديسک آن را درست کنيد."); }
inline QString SourceShrank() { return QStringLiteral("فايل مبدا در حين نسخه برداري کوتاه شد."); }
// A restore into the clinic's server is its owner's work, refused to the
// workstations' role; the owner's command that does it follows.
inline QString RestoreIsTheOwners() { return QStringLiteral("بازيابي اطلاعات روي سرور کار مالک بانک اطلاعات است و با نقش اين رايانه انجام نمي شود. مدير سرور آن را با نقش مالک (%1) و اين فرمان انجام مي دهد:"); }
// The name of the copy of the data file kept before a restore replaces it.
inline QString BeforeRestoreName() { return QStringLiteral("پيش از بازيابي "); }

} // namespace SafetyText
