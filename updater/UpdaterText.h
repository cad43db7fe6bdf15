#pragma once

#include <QString>

// The updater's Persian texts, kept in one place.
namespace UpdaterText {

inline QString downloadCaption() { return QStringLiteral("دانلود"); }
inline QString cancelCaption() { return QStringLiteral("انصراف"); }
inline QString exitCaption() { return QStringLiteral("خروج"); }
// Shown when a download has ended well (the trailing blank belongs to it).
inline QString downloadSucceeded() { return QStringLiteral("دانلود فايل با موفقيت به پايان رسيد "); }
// Shown when the downloaded setup file did not pass the publisher check.
inline QString publisherCheckFailed() { return QStringLiteral("فايل دانلود شده در بررسي امضاي ناشر نرم افزار پذيرفته نشد. اين فايل حذف شد و اجرا نمي شود."); }
inline QString errorTitle() { return QStringLiteral("خطا"); }
inline QString messageTitle() { return QStringLiteral("پيام"); }

// Why a downloaded setup file is not started, besides the publisher check.
// The signature could not be fetched; detail is the download engine's text.
inline QString signatureUnavailable(const QString &detail)
{
    return QStringLiteral("امضاي ناشر براي فايل دانلود شده از سرور گرفته نشد. اين فايل حذف شد و اجرا نمي شود. "
                          "اتصال به سرور را بررسي کنيد و دوباره تلاش کنيد.\n\n")
           + detail;
}
// The disk has no room left for the checked copy of the setup file.
inline QString diskFull()
{
    return QStringLiteral("ديسک پر است و براي آماده کردن فايل دانلود شده جا ندارد. اين فايل حذف شد و اجرا نمي شود. "
                          "جاي خالي ديسک را بيشتر کنيد و دوباره تلاش کنيد.");
}
// The checked copy could not be made for another reason; detail is the system's text.
inline QString copyFailed(const QString &detail)
{
    return QStringLiteral("فايل دانلود شده براي اجرا آماده نشد. اين فايل حذف شد و اجرا نمي شود.\n\n") + detail;
}
// The downloaded file is the publisher's, but of a release that is not newer
// than the installed one; release is the one it names ("2.0").
inline QString notNewer(const QString &release)
{
    return QStringLiteral("فايل دانلود شده نسخه %1 نرم افزار است که از نسخه نصب شده جديدتر نيست. "
                          "اين فايل حذف شد و اجرا نمي شود.")
        .arg(release);
}
// The checked setup file passed but could not be started.
inline QString setupNotStarted() { return QStringLiteral("برنامه نصب اجرا نشد. فايل آن حذف شد."); }

// The window's caption while the setup program installs the new release.
inline QString installingCaption() { return QStringLiteral("در حال نصب نسخه جديد ..."); }
// The setup program has installed the new release.
inline QString setupDone()
{
    return QStringLiteral("نسخه جديد نرم افزار نصب شد. برنامه Noravel اکنون دوباره باز مي شود.");
}
// The setup program failed; words are its own (what it wrote to its output).
inline QString setupFailed(const QString &words)
{
    return QStringLiteral("نصب نسخه جديد انجام نشد. پيام برنامه نصب:\n\n") + words;
}
// The setup program ended with a failure code and wrote nothing.
inline QString setupExitCode(int code)
{
    return QStringLiteral("برنامه نصب با کد %1 پايان يافت و توضيحي نداد.").arg(code);
}
// The setup program was stopped before it ended (killed).
inline QString setupStopped() { return QStringLiteral("برنامه نصب پيش از پايان کار متوقف شد."); }
// The new release is installed, but its main program did not start.
inline QString noravelNotStarted()
{
    return QStringLiteral("نسخه جديد نصب شد، اما برنامه Noravel اجرا نشد. آن را از پوشه برنامه اجرا کنيد.");
}
// The program folder was installed by the system's package (Debian): its
// files are the package's, and only a newer package replaces them.
inline QString packageInstall()
{
    return QStringLiteral("اين نرم افزار با بسته نصب سيستم (Debian) نصب شده است و برنامه به روز رساني فايل هاي آن را "
                          "جايگزين نمي کند. مدير سيستم آن را با نصب بسته جديد به روز مي کند.");
}
// Another updater works in the same program folder.
inline QString alreadyRunning()
{
    return QStringLiteral("برنامه به روز رساني هم اکنون در حال اجراست. به روز رساني در همان پنجره ادامه مي يابد.");
}

} // namespace UpdaterText
