/*
 * Holds the fixed texts of the main window, its panels, the theme confirmation and the clinic
 * settings as inline functions, each returning a QString made by QStringLiteral. Callers such as
 * the settings panels take captions, tips and messages from here by name, so editing one function
 * changes that text wherever the name is used. Longer texts are written as adjacent literals,
 * which join into one string.
 */
#pragma once

#include <QString>

// Texts of the main window, its panels and the theme confirmation, exactly as
// the operator sees them (blanks included).
namespace ShellText {

// The window title, one of the few texts here in Latin letters.
inline QString Frm1Caption() { return QStringLiteral("Noravel"); }
inline QString CmdHelpCaption() { return QStringLiteral("Help"); }
inline QString CmdHelpTip() { return QStringLiteral("براي مشاهده اين قسمت بايد به اينترنت کانکت شويد"); }
inline QString ChannelInvitation() { return QStringLiteral("جهت اطلاع از بروزرساني نرم افزارها، در کانال تلگرام ما عضو شويد"); }
inline QString Command14Caption() { return QStringLiteral("دانلود ليست نرم افزار "); }
inline QString CmandkanalCaption() { return QStringLiteral("عضويت در کانال"); }
inline QString Picture1Tip() { return QStringLiteral("جهت ورود به سايت کليک کنيد"); }
inline QString Command1Caption() { return QStringLiteral("ثبت نام آزمودني"); }
inline QString Command1Hint() { return QStringLiteral(" شما بايد هر آزمودني را ابتدا ثبت نام کرده و سپس روي دکمه اجراي تست کليک کرده و کد آزمودني را وارد کنيد"); }
inline QString Command2Caption() { return QStringLiteral("اجراي تست"); }
inline QString Command2Hint() { return QStringLiteral(" جهت جواب دادن به سؤالها روي اين دکمه کليک کنيد و کد آزمودني مورد نظر را وارد کنيد "); }
inline QString Command3Caption() { return QStringLiteral("کليد گذاري"); }
inline QString Command3Hint() { return QStringLiteral(" جهت کليد گذاري روي اين دکمه کليک مي کنيد"); }
inline QString Command4Caption() { return QStringLiteral("نمايش کد آزمودني"); }
inline QString Command4Hint() { return QStringLiteral(" درصورتيکه کد آزمودني را فراموش کرده ايد با کليک بر روي  اين قسمت مي توانيد آن را بدست بياوريد"); }
inline QString CmdpasokhCaption() { return QStringLiteral("پاسخنامه"); }
inline QString Command5Caption() { return QStringLiteral("ماشين حساب"); }
inline QString Command9Caption() { return QStringLiteral("تنظيمات"); }
inline QString Command9Hint() { return QStringLiteral("با کليک بر روي اين دکمه شمامي توانيد:1- تم برنامه را عوض کنيد 2- نام و آدرس کلينيک را وارد کنيد"); }
inline QString Command12Caption() { return QStringLiteral("درباره ما"); }
inline QString Cmdupdate7Caption() { return QStringLiteral("بروز رساني"); }
inline QString Command6Caption() { return QStringLiteral("خروج"); }
inline QString AlreadyRunning() { return QStringLiteral("برنامه در حال اجراست"); }
inline QString AlreadyRunningTitle() { return QStringLiteral("Warnnig"); }
// HelpPath and ListPath hold only a path starting with a slash, with no scheme or host.
inline QString HelpPath() { return QStringLiteral("/software/psychological/noravel.html"); }
inline QString ListPath() { return QStringLiteral("/Soft/soft-list2.pdf"); }
// Captions of the eleven theme buttons. The button names do not follow the theme numbers
// (Command45 is theme 1, Command52 is theme 10), so match a caption to its button by name, not by
// order.
inline QString Command45Caption() { return QStringLiteral(" تم شماره 1"); }
inline QString Command44Caption() { return QStringLiteral("تم شماره 2"); }
inline QString Command43Caption() { return QStringLiteral("تم شماره 3"); }
inline QString Command42Caption() { return QStringLiteral("تم شماره 4"); }
inline QString Command50Caption() { return QStringLiteral(" تم شماره 5"); }
inline QString Command49Caption() { return QStringLiteral("تم شماره 6"); }
inline QString Command48Caption() { return QStringLiteral("تم شماره 7"); }
inline QString Command47Caption() { return QStringLiteral("تم شماره 8"); }
inline QString Command41Caption() { return QStringLiteral("تم شماره 9"); }
inline QString Command52Caption() { return QStringLiteral("تم شماره 10 "); }
inline QString Command53Caption() { return QStringLiteral("تم شماره 11"); }
// Same text as Command6Caption and Command69Caption, but kept as its own function so each button's
// caption can change alone.
inline QString Command46Caption() { return QStringLiteral("خروج"); }
inline QString FrmskinHeading() { return QStringLiteral("تعويض تم برنامه"); }
inline QString FrmskinSentence() { return QStringLiteral("تغييرات با موفقيت به پايان رسيد؟"); }
inline QString FrmskinConfirm() { return QStringLiteral("تأييد"); }
// Captions of the settings menu's four buttons (Command68, Command67, Cmndedit, Command69), which
// SettingsMenu places top to bottom in that order.
inline QString Command68Caption() { return QStringLiteral("تغيير تم برنامه"); }
inline QString Command67Caption() { return QStringLiteral(" تعريف نام کلينيک"); }
inline QString CmndeditCaption() { return QStringLiteral(" ويرايش سوالات"); }
inline QString Command69Caption() { return QStringLiteral("خروج"); }
// Command64 and Command7 are ClinicSettings' save and cancel; Command16 and Command15 are
// QuestionEditor's save and cancel.
inline QString Command64Caption() { return QStringLiteral("ذخيره "); }
inline QString Command7Caption() { return QStringLiteral("انصراف"); }
inline QString Command16Caption() { return QStringLiteral("ذخيره "); }
inline QString Command15Caption() { return QStringLiteral("انصراف"); }
// The colon leads each label literal so that, read right to left, it follows the word.
inline QString SkinLabel4Caption() { return QStringLiteral(" :نام"); }
inline QString SkinLabel5Caption() { return QStringLiteral(" :آدرس"); }
inline QString SkinLabel7Caption() { return QStringLiteral(": شماره سوال  "); }
// Shown by QuestionEditor::save only after the question view's update succeeded.
inline QString QuestionSaved() { return QStringLiteral("تغييرات با موفقيت ذخيره شد"); }
// The clinic's flag setting: which items' answers call for the clinician's
// attention, and from which answer.
inline QString FlagLabelCaption() { return QStringLiteral(" :هشدار"); }
// Tooltip of the flag field. Its Latin examples ("28:1", "9:2,28:1", "off") sit inside
// right-to-left text, so the two joined literals must keep them intact.
inline QString FlagFieldTip()
{
    return QStringLiteral("سوالاتي که پاسخ آنها هشدار مي دهد: شماره سوال و کمترين پاسخ، مثل 28:1 يا 9:2,28:1"
                          " (پاسخ ها 1 تا 3)؛ off براي خاموش کردن هشدار؛ خالي يعني 28:1");
}
// Shown by ClinicSettings::save when the typed flag text, after its Persian and Arabic-Indic
// digits become ASCII, does not parse; nothing is stored then. The "\n" splits the message into
// two lines.
inline QString FlagRefused()
{
    return QStringLiteral("متن هشدار درست نيست و چيزي ذخيره نشد.\nشماره سوال (1 تا 28) و کمترين پاسخ (1 تا 3) را به"
                          " شکل 28:1 بنويسيد و چند سوال را با کاما جدا کنيد، مثل 9:2,28:1؛ يا براي خاموش کردن هشدار"
                          " off بنويسيد.");
}
// Title of the message box that shows FlagRefused.
inline QString FlagRefusedTitle() { return QStringLiteral("پيام"); }

// The start-up warning for a server reached over the network without a
// verified, encrypted connection; the setting's address follows it.
inline QString UnprotectedServer()
{
    // The connection settings named in the warning (sslmode, channel_binding) are written in Latin
    // letters, as a PostgreSQL connection string spells them, so they can be copied as they stand.
    return QStringLiteral("اتصال به سرور درمانگاه از راه شبکه رمزنگاري و وارسي نمي شود: هر کسي در شبکه مي تواند "
                          "اطلاعات آزمودني ها را بخواند يا خود را به جاي سرور جا بزند. در Noravel.conf براي اين اتصال "
                          "sslmode=verify-full (با گواهي ريشه درمانگاه) يا sslmode=require channel_binding=require "
                          "بنويسيد.");
}

} // namespace ShellText
