/*
 * Holds the fixed display texts of the results screens as inline functions, each returning one
 * QStringLiteral. The text is built into the program, so every call yields the same string and
 * nothing is read from a file. All but FlagNotice return a constant. FlagNotice alone builds its
 * text from a list of item numbers, choosing a one-item or a many-item sentence. No function keeps
 * state, so the order of calls does not matter.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Texts of the scoring window, the profile chart and the result report,
// exactly as the operator sees them (blanks included).
namespace ResultsText {

inline QString FrmkLIDCaption() { return QStringLiteral("کليد گذاري"); }
inline QString CodeCaption() { return QStringLiteral(" :کد"); }
inline QString FNameCaption() { return QStringLiteral(" :نام"); }
inline QString LNameCaption() { return QStringLiteral(" :نام خانوادگي"); }
inline QString JensCaption() { return QStringLiteral(" :جنس"); }
inline QString SenCaption() { return QStringLiteral(" :سن"); }
inline QString TaaholCaption() { return QStringLiteral(" :وضعيت تاهل"); }
inline QString TahsilCaption() { return QStringLiteral(" :ميزان تحصيلات"); }
inline QString DateCaption() { return QStringLiteral(" :تاريخ"); }
inline QString TimeCaption() { return QStringLiteral(" :ساعت"); }
inline QString SaveChangesCaption() { return QStringLiteral("ذخيره تغييرات"); }
inline QString Command6Caption() { return QStringLiteral("پرينت"); }
inline QString Cmdprof2Caption() { return QStringLiteral("رسم نمودار "); }
inline QString Command1Caption() { return QStringLiteral("انتخاب آزمودني"); }
inline QString Command4Caption() { return QStringLiteral(" خروج"); }
inline QString Command7Caption() { return QStringLiteral("محاسبه"); }
// Unlike the texts around it, this prompt is Latin text, padded with a blank on each side.
inline QString CodePrompt() { return QStringLiteral(" Enter Number "); }
inline QString CodeTitle() { return QStringLiteral(" کد آزمودني را وارد کنيد"); }
inline QString CodeMissing() { return QStringLiteral("شما بايد شماره آزمودني مورد نظر را وارد كنيد"); }
inline QString CodeNotFound() { return QStringLiteral("فردي با اين مشخصات وجود ندارد"); }
inline QString UnansweredTitle() { return QStringLiteral("پيام"); }
inline QString Unanswered() { return QStringLiteral("شما به سوالات زير پاسخ نداده ايد"); }
inline QString ChartTitleBar() { return QStringLiteral("Noravel"); }
inline QString ChartCode() { return QStringLiteral("کد:"); }
inline QString ChartName() { return QStringLiteral("نام و نام خانوادگي:"); }
inline QString ChartAge() { return QStringLiteral("سن:"); }
inline QString ChartMarital() { return QStringLiteral("تاهل:"); }
inline QString ChartGender() { return QStringLiteral("جنس:"); }
inline QString ChartEducation() { return QStringLiteral("تحصيلات:"); }
inline QString ChartGroup() { return QStringLiteral("گروه:"); }
inline QString ChartDate() { return QStringLiteral("تاريخ:"); }
inline QString ChartScales() { return QStringLiteral("مقياسها"); }
inline QString ChartScore() { return QStringLiteral("نمره"); }
inline QString Band1() { return QStringLiteral("کمترين حد"); }
inline QString Band2() { return QStringLiteral("خفيف"); }
inline QString Band3() { return QStringLiteral("متوسط"); }
inline QString Band4() { return QStringLiteral("شديد"); }
inline QString ChartExit() { return QStringLiteral("خروج"); }
inline QString ChartPrint() { return QStringLiteral("چاپ نمودار"); }
inline QString ChartDraw() { return QStringLiteral("رسم نمودار"); }
inline QString ReportTitle() { return QStringLiteral("گزارش نتيجه پرسشنامه Noravel"); }
inline QString ReportFName() { return QStringLiteral("نام "); }
inline QString ReportLName() { return QStringLiteral("نام خانوادگي"); }
inline QString ReportAge() { return QStringLiteral("سن"); }
inline QString ReportEducation() { return QStringLiteral("ميزان تحصيلات"); }
inline QString ReportDate() { return QStringLiteral("تاريخ"); }
inline QString ReportAddress() { return QStringLiteral(":آدرس"); }
// The flag: the watched items whose answers call for the clinician's
// attention (item 28 asks about thoughts of death or of ending one's life).
// Shown beside the scores, and as a mark on the chart and the report.
inline QString FlagNotice(const QList<int> &items)
{
    // Each item number becomes its decimal text in the order given, and duplicates are kept as
    // they come.
    QStringList numbers;
    for (int item : items)
        numbers << QString::number(item);
    // A single number takes the one-item sentence: items {28} give that sentence with 28 in its
    // one marker.
    if (numbers.size() == 1)
        return QStringLiteral("هشدار: پاسخ سوال %1 نيازمند توجه است").arg(numbers.first());
    // With more than one number, the last is taken out for the second marker and the rest stay for
    // the first.
    const QString last = numbers.takeLast();
    // The rest are joined with the Arabic-script comma and a blank. Items {12, 28, 30} give "12،
    // 28" in the first marker and 30 in the second, and {12, 28} give 12 and 28. The two-argument
    // arg() fills both markers in one pass, so a marker sign inside the first text is never filled
    // again.
    return QStringLiteral("هشدار: پاسخ سوالات %1 و %2 نيازمند توجه است").arg(numbers.join(QStringLiteral("، ")), last);
}
inline QString NotReady() { return QStringLiteral("ابتدا روي انتخاب ـزمودني کليک کرده سپس کد آزمودني را وارد کنيد بعد روي پرينت کليک کنيد "); }

} // namespace ResultsText
