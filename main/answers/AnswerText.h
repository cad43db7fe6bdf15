#pragma once

#include <QString>
#include <QStringList>

// Texts of the on-screen test and the answer-sheet entry, exactly as the
// operator sees them (blanks included).
namespace AnswerText {

// The on-screen test and its entry.
inline QString TestCaption() { return QStringLiteral("صفحه اجراي تست"); }
inline QString TestTitle() { return QStringLiteral("نرم افزار Noravel"); }
inline QString Option1Caption() { return QStringLiteral("اصلاً"); }
inline QString Option2Caption() { return QStringLiteral("در حد معمول"); }
inline QString Option3Caption() { return QStringLiteral("بيش از حد معمول "); }
inline QString Option4Caption() { return QStringLiteral("خيلي بيشتر از معمول"); }
inline QString CodeLabel() { return QStringLiteral(" :کد"); }
inline QString FNameLabel() { return QStringLiteral(" :نام"); }
inline QString LNameLabel() { return QStringLiteral(" :نام خانوادگي"); }
inline QString JensLabel() { return QStringLiteral(" :جنس"); }
inline QString SenLabel() { return QStringLiteral(" :سن"); }
inline QString TaaholLabel() { return QStringLiteral(" :وضعيت تاهل"); }
inline QString TahsilLabel() { return QStringLiteral(" :ميزان تحصيلات"); }
inline QString DateLabel() { return QStringLiteral(" :تاريخ"); }
inline QString TimeLabel() { return QStringLiteral(" :ساعت"); }
inline QString BackCaption() { return QStringLiteral("قبلي"); }
inline QString NextCaption() { return QStringLiteral("بعدي"); }
inline QString StartCaption() { return QStringLiteral("شروع"); }
inline QString SaveExitCaption() { return QStringLiteral("ذخيره و خروج"); }
inline QString CodePrompt() { return QStringLiteral(" Plese Insert Code "); }
inline QString CodePromptTitle() { return QStringLiteral("Enter Code "); }
inline QString CodeMissing() { return QStringLiteral("شما بايد شماره آزمودني مورد نظر را وارد كنيد"); }
inline QString NoSuchSubject() { return QStringLiteral("فردي با اين مشخصات وجود ندارد"); }
inline QString PastTheEnd() { return QStringLiteral("پايان"); }
inline QString BeforeTheStart() { return QStringLiteral("شروع"); }
inline QString DigitsOnly() { return QStringLiteral("شما بايد عدد وارد كنيد"); }

// The answer-sheet entry.
inline QString SheetInstruction() { return QStringLiteral("جهت گزينه اصلاً  عدد0 ، گزينه در حد معمول عدد 1 ، گزينه بيش از حد معمول عدد 2، گزينه به مراتب بيشتر از حد معمول  عدد 3 وارد نماييد و گزينه هاي بدون پاسخ را خالي بگذاريد"); }
inline QString SelectCaption() { return QStringLiteral("انتخاب آزمودني"); }
inline QString SaveCaption() { return QStringLiteral("ذخيره"); }
inline QString ExitCaption() { return QStringLiteral("خروج"); }
inline QString SelectFirst() { return QStringLiteral("ابتدا کدآزمودني مورد نظر را وارد نموده سپس روي انتخاب آزمودني کليک كنيد"); }
inline QString Saved() { return QStringLiteral("تغييرات با موفقيت ذخيره گرديد"); }

// Our own wording.
// The instructions for the subject: read carefully; the questionnaire is about
// general health; answer by the last few weeks and answer every question; the
// present and recent days count, not the past; thanks.
inline QString Instructions() { return QStringLiteral("آزمودني گرامي، لطفاً متن زير را با دقت بخوانيد.\nاين پرسشنامه براي جمع آوري اطلاعاتي درباره سلامت عمومي شما تهيه شده است. لطفاً به هر پرسش با توجه به حال خود در چند هفته اخير پاسخ دهيد و هيچ پرسشي را بي پاسخ نگذاريد. به ياد داشته باشيد که وضعيت کنوني و روزهاي اخير شما مهم است، نه آنچه در گذشته داشته ايد.\nاز همکاري شما سپاسگزاريم."); }
// A subject registered without an answer row: there is nothing to type into.
inline QString NoAnswerRow() { return QStringLiteral("رديف پاسخ هاي اين آزمودني در بانک اطلاعات پيدا نشد"); }

// A code changed in the test window's details, before it is written.
inline QString ConfirmCodeChange(const QString &from, const QString &to)
{
    return QStringLiteral("آيا ميخواهيد کد آزمودني از «%1» به «%2» تغيير کند؟").arg(from, to);
}

// Leaving a window whose write the file refused: what would not be stored,
// one line each, and the question.
inline QString NotStoredAnswers() { return QStringLiteral("پاسخ سوالات "); }
inline QString NotStoredDetails() { return QStringLiteral("تغييرات مشخصات آزمودني"); }
inline QString LeaveWithoutStoring(const QString &code, const QStringList &notStored)
{
    QString text = QStringLiteral("اين اطلاعات آزمودني با کد %1 در بانک اطلاعات ذخيره نشد:").arg(code);
    for (const QString &line : notStored)
        text += u'\n' + line;
    return text + QStringLiteral("\n\nآيا ميخواهيد بدون ذخيره کردن اين اطلاعات از اين صفحه خارج شويد؟");
}

} // namespace AnswerText
