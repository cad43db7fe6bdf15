#pragma once

#include <QString>

// Texts of the version check window, exactly as the operator sees them
// (blanks included).
namespace UpdateText {

inline QString VersionFilePath() { return QStringLiteral("/Soft/Noravel/LastVersion.txt"); }
inline QString UpdaterProgram() { return QStringLiteral("Noravelupdate"); }
inline QString SkinLabel1Caption() { return QStringLiteral("جهت به روز رساني نرم افزار ابتدا اتصال به اينترنت را چک کنيد سپس روي دکمه آپديت کليک کنيد"); }
inline QString Command1Caption() { return QStringLiteral("بررسي آپديت جديد"); }
inline QString Command2Caption() { return QStringLiteral("خروج"); }
inline QString PleaseWait() { return QStringLiteral("Please wait..."); }
// Shown when no newer version was found or the version file could not be
// fetched (the trailing blank belongs to it).
inline QString NoNewerVersion() { return QStringLiteral("شما آخرين ورژن نرم افزار را داريد و يا اينکه ارتباط شما با اينترنت برقرار نمي باشد "); }
// Shown when a newer release is published but this installation was built
// without the publisher's key, so its updater would refuse every setup
// program; release is the published one ("2.1").
inline QString CannotTakeSignedUpdates(const QString &release)
{
    return QStringLiteral("نسخه %1 نرم افزار منتشر شده است، اما اين نسخه نصب شده بدون کليد ناشر ساخته شده "
                          "و نمي تواند به روز رساني امضا شده را بپذيرد. نسخه جديد را از ناشر نرم افزار بگيريد و نصب کنيد.")
        .arg(release);
}
// Shown when a newer release is published and the program was installed by
// the system's package (Debian): its files are the package's, and the
// administrator updates it by installing the newer package; release is the
// published one ("2.1").
inline QString UpdatedByPackage(const QString &release)
{
    return QStringLiteral("نسخه %1 نرم افزار منتشر شده است. اين نرم افزار با بسته نصب سيستم (Debian) نصب شده "
                          "و مدير سيستم آن را با نصب بسته جديد به روز مي کند. از مدير سيستم بخواهيد نسخه جديد را نصب کند.")
        .arg(release);
}
// Shown when the updater program could not be started.
inline QString UpdaterMissing() { return QStringLiteral("برنامه به روز رساني (Noravelupdate) در پوشه برنامه پيدا نشد يا اجرا نشد. لطفا برنامه را دوباره نصب کنيد."); }

} // namespace UpdateText
