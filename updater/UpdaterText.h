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

} // namespace UpdaterText
