/*
 * Turns history entries into Persian text for display. actionName, sourceName and fieldName map
 * stored keys to labels, falling back to the key itself when no label is known. timeText formats a
 * moment as a Persian date followed by a 24-hour time. changeLines lays out an entry's changes:
 * Edit and Answers entries get one line per field with its old and new value, while other entries
 * collect their non-empty values on one line and the 28 answers on another.
 */
#include "HistoryText.h"

#include <array>

#include "calendar/PersianDate.h"

namespace HistoryText {

QString actionName(const QString &key)
{
    using History::Action;
    // An unknown key gives no enum value, so Action(-1) matches no case and the switch falls
    // through to return the key unchanged.
    switch (History::actionOf(key).value_or(Action(-1))) {
    case Action::Register: return QStringLiteral("ثبت نام");
    case Action::Edit: return QStringLiteral("ويرايش مشخصات");
    case Action::Answers: return QStringLiteral("ثبت پاسخ ها");
    case Action::Delete: return QStringLiteral("حذف");
    case Action::Undelete: return QStringLiteral("بازگرداندن پس از حذف");
    case Action::Restore: return QStringLiteral("بازيابي نسخه پشتيبان");
    case Action::Import: return QStringLiteral("ورود اطلاعات از فايل");
    }
    return key;
}

QString sourceName(const QString &key)
{
    using History::Source;
    switch (History::sourceOf(key).value_or(Source(-1))) {
    case Source::Unnamed: return QStringLiteral("نامعلوم");
    case Source::Registration: return QStringLiteral("ثبت نام آزمودني");
    case Source::Test: return QStringLiteral("اجراي تست");
    case Source::Sheet: return QStringLiteral("پاسخنامه");
    case Source::Scoring: return QStringLiteral("کليد گذاري");
    case Source::Directory: return QStringLiteral("نمايش کد آزمودني");
    case Source::Backup: return QStringLiteral("تهيه نسخه پشتيبان");
    case Source::Import: return QStringLiteral("ورود از فايل (Noravel --import)");
    case Source::Restore: return QStringLiteral("بازيابي روي سرور (Noravel --restore)");
    }
    return key;
}

QString fieldName(const QString &field)
{
    // An answer field yields its item number, or Code, through answerFieldOf; for an item such as
    // 7, that number is inserted into the answer label.
    const QString answer = History::answerFieldOf(field);
    if (!answer.isEmpty()) {
        if (answer == QLatin1String("Code"))
            return QStringLiteral("کد پاسخ ها");
        return QStringLiteral("پاسخ سوال %1").arg(answer);
    }
    // Keys are matched exactly, case included, and the first match wins; a field not in the list
    // keeps its own name.
    static const QList<std::pair<QString, QString>> names = {
        {QStringLiteral("Code"), QStringLiteral("کد")},
        {QStringLiteral("FName"), QStringLiteral("نام")},
        {QStringLiteral("LName"), QStringLiteral("نام خانوادگي")},
        {QStringLiteral("Sen"), QStringLiteral("سن")},
        {QStringLiteral("Tahsil"), QStringLiteral("ميزان تحصيلات")},
        {QStringLiteral("Date"), QStringLiteral("تاريخ")},
        {QStringLiteral("Time"), QStringLiteral("ساعت")},
        {QStringLiteral("Jens"), QStringLiteral("جنس")},
        {QStringLiteral("Taahol"), QStringLiteral("وضعيت تاهل")},
        {QStringLiteral("Group"), QStringLiteral("گروه")},
        {QStringLiteral("body"), QStringLiteral("کارکرد جسماني")},
        {QStringLiteral("social"), QStringLiteral("اضطراب و بي خوابي")},
        {QStringLiteral("anxiety"), QStringLiteral("کارکرد اجتماعي")},
        {QStringLiteral("depression"), QStringLiteral("افسردگي")},
        {QStringLiteral("kol"), QStringLiteral("نمره کل")},
        {QStringLiteral("File"), QStringLiteral("فايل")},
    };
    for (const auto &[key, name] : names)
        if (key == field)
            return name;
    return field;
}

QString timeText(const QDateTime &moment)
{
    return timeText(moment, QTimeZone::systemTimeZone());
}

QString timeText(const QDateTime &moment, const QTimeZone &zone)
{
    if (!moment.isValid())
        return QString();
    // When the zone is invalid, the moment is converted to the machine's local time instead.
    const QDateTime local = zone.isValid() ? moment.toTimeZone(zone) : moment.toLocalTime();
    return PersianDate(local.date(), 0) + QStringLiteral("  ") + local.toString(QStringLiteral("HH:mm"));
}

QStringList changeLines(const History::Entry &entry)
{
    // Only Edit and Answers entries show a before and an after value; an empty side is shown as
    // EmptyValue() so that a cleared field stays visible.
    const bool edited = entry.kind() == History::Action::Edit || entry.kind() == History::Action::Answers;
    auto shown = [](const QString &value) { return value.isEmpty() ? EmptyValue() : value; };
    QStringList lines, values;
    std::array<QString, 28> answers;
    bool anyAnswer = false;
    for (const History::Change &change : entry.changes) {
        if (edited) {
            lines << fieldName(change.field) + QStringLiteral(": ") + shown(change.before) + QStringLiteral(" ← ")
                         + shown(change.after);
            continue;
        }
        // A registration, a deletion (whose entry holds both rows whole), a
        // restore: the values that were there, empty fields left out; the
        // answers on one line, in the order of the items.
        const QString value = change.after.isEmpty() ? change.before : change.after;
        const QString item = History::answerFieldOf(change.field);
        if (item == QLatin1String("Code"))
            continue; // the subject's own code
        if (!item.isEmpty()) {
            const int n = item.toInt();
            // Items outside 1 to 28, and non-numeric ones that toInt turns into 0, are not placed
            // in the answer array and fall through to the values line.
            if (n >= 1 && n <= int(answers.size())) {
                answers[n - 1] = value;
                anyAnswer = anyAnswer || !value.isEmpty();
                continue;
            }
        }
        if (!value.isEmpty())
            values << fieldName(change.field) + QStringLiteral(": ") + value;
    }
    if (!values.isEmpty())
        lines << values.join(QStringLiteral("، "));
    if (anyAnswer) {
        QStringList items;
        for (const QString &answer : answers)
            items << (answer.isEmpty() ? QStringLiteral("-") : answer);
        // Empty items print as "-", so the line always has 28 positions; for example, it reads "1
        // - 3 ..." when item 2 is empty.
        lines << AnswersLine() + items.join(u' ');
    }
    return lines;
}

} // namespace HistoryText
