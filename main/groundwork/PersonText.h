/*
 * Builds each text that the person-test commands show, one inline function per text, returning a
 * literal. Where a text carries slots, QString::arg fills them in argument order. The reason texts
 * at the end are the ones PersonTests::told shows for the store's refusals.
 */
#pragma once

#include <QString>

// Texts of a person's tests (a retest, the links between tests), exactly as
// the operator sees them; the letters are the ones the clinic's earlier files
// use.
namespace PersonText {

// Caption and title are separate functions with the same text, so either can change without the
// other.
inline QString RetestCaption() { return QStringLiteral("آزمون مجدد"); }
inline QString RetestTitle() { return QStringLiteral("آزمون مجدد"); }
// The name fills %1 and the code %2. The multi-argument arg() replaces both in one pass, so a "%1"
// typed inside a name is not filled again.
inline QString ConfirmRetest(const QString &name, const QString &code)
{
    return QStringLiteral("براي %1 (کد %2) آزمون مجدد ثبت شود؟").arg(name, code);
}
inline QString AgePrompt(const QString &name)
{
    return QStringLiteral("سن %1 در اين آزمون را تاييد کنيد").arg(name);
}
// The age confirmed for a retest, refused as registration refuses it.
inline QString AgeMissing() { return QStringLiteral("سن آزمودني را وارد کنيد"); }
inline QString DigitsOnly() { return QStringLiteral("شما بايد عدد وارد كنيد"); }
// %1 is the new code. The embedded line break splits the notice into two lines.
inline QString RetestDone(const QString &code)
{
    return QStringLiteral("آزمون مجدد با کد %1 ثبت شد.\nآزمون را با اين کد اجرا کنيد يا پاسخنامه آن را وارد کنيد.")
        .arg(code);
}
inline QString NoCodeProposed()
{
    return QStringLiteral("کدي براي آزمون مجدد پيشنهاد نشد؛ آزمون مجدد ثبت نشد.");
}

inline QString LinkCaption() { return QStringLiteral("پيوند آزمون ها"); }
inline QString UnlinkCaption() { return QStringLiteral("جدا کردن آزمون"); }
inline QString ChooseOne() { return QStringLiteral("ابتدا آزمودني مورد نظر را از جدول انتخاب کنيد"); }
inline QString ChooseTwo()
{
    return QStringLiteral("دو آزمودني را در جدول انتخاب کنيد: اولي را با کليک و دومي را با نگه داشتن Ctrl و کليک");
}
// Slots in the order first name, first code, second name, second code, matching the order of the
// parameters.
inline QString ConfirmLink(const QString &firstName, const QString &firstCode, const QString &secondName,
                           const QString &secondCode)
{
    return QStringLiteral("آزمون %1 (کد %2) و آزمون %3 (کد %4) آزمون هاي يک فرد هستند و به هم پيوند داده شوند؟")
        .arg(firstName, firstCode, secondName, secondCode);
}
inline QString Linked() { return QStringLiteral("آزمون ها به هم پيوند داده شدند"); }
// otherCodes arrives already joined by the caller and fills %3 as one piece.
inline QString ConfirmUnlink(const QString &name, const QString &code, const QString &otherCodes)
{
    return QStringLiteral("آزمون %1 (کد %2) از آزمون هاي ديگر اين فرد (کد %3) جدا شود؟").arg(name, code, otherCodes);
}
inline QString Unlinked() { return QStringLiteral("آزمون از آزمون هاي ديگر اين فرد جدا شد"); }

// Why nothing was done.
inline QString SameTest() { return QStringLiteral("يک آزمون را نمي توان به خودش پيوند داد"); }
inline QString AlreadyLinked() { return QStringLiteral("اين دو آزمون پيش از اين به هم پيوند داده شده اند"); }
inline QString NotLinked() { return QStringLiteral("اين آزمون به آزمون ديگري پيوند ندارد"); }
inline QString SubjectGone()
{
    return QStringLiteral("آزمودني انتخاب شده ديگر وجود ندارد (شايد در رايانه ديگري حذف شده است). هيچ چيز تغيير نکرد.");
}
inline QString ChangedMeanwhile()
{
    return QStringLiteral("آزمون هاي اين فرد هم اکنون در رايانه ديگري تغيير کرد؛ هيچ چيز تغيير نکرد. "
                          "جدول را دوباره ببينيد و دوباره امتحان کنيد.");
}

} // namespace PersonText
