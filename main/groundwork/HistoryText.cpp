#include "HistoryText.h"

#include <array>

#include "calendar/PersianDate.h"
#include "scoring/Scoring.h"

namespace HistoryText {

QString actionName(const QString &key)
{
    using History::Action;
    switch (History::actionOf(key).value_or(Action(-1))) {
    case Action::Register: return QStringLiteral("ثبت نام");
    case Action::Edit: return QStringLiteral("ويرايش مشخصات");
    case Action::Answers: return QStringLiteral("ثبت پاسخ ها");
    case Action::Delete: return QStringLiteral("حذف");
    case Action::Undelete: return QStringLiteral("بازگرداندن پس از حذف");
    case Action::Restore: return QStringLiteral("بازيابي نسخه پشتيبان");
    case Action::Import: return QStringLiteral("ورود اطلاعات از فايل");
    case Action::Settings: return QStringLiteral("تغيير تنظيمات");
    case Action::Question: return QStringLiteral("ويرايش سوال");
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
    case Source::Settings: return QStringLiteral("تنظيمات");
    }
    return key;
}

QString fieldName(const QString &field)
{
    if (const QString setting = History::settingsFieldOf(field); !setting.isEmpty()) {
        static const QList<std::pair<QString, QString>> settings = {
            {QStringLiteral("TH"), QStringLiteral("شماره تم")},
            {QStringLiteral("Name"), QStringLiteral("نام کلينيک")},
            {QStringLiteral("Adress"), QStringLiteral("آدرس کلينيک")},
            {QStringLiteral("Flag"), QStringLiteral("هشدار خودآزاري")},
        };
        for (const auto &[key, name] : settings)
            if (key == setting)
                return name;
        return setting;
    }
    if (const auto question = History::questionFieldOf(field)) {
        const auto &[number, part] = *question;
        if (part == QLatin1String("QU"))
            return QStringLiteral("متن سوال %1").arg(number);
        if (part == QLatin1String("code"))
            return QStringLiteral("شماره سوال");
        if (part.size() == 2 && part.startsWith(u'P'))
            return QStringLiteral("گزينه %1 سوال %2").arg(part.mid(1), number);
        return part;
    }
    const QString answer = History::answerFieldOf(field);
    if (!answer.isEmpty()) {
        if (answer == QLatin1String("Code"))
            return QStringLiteral("کد پاسخ ها");
        return QStringLiteral("پاسخ سوال %1").arg(answer);
    }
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
        {QStringLiteral("Person"), QStringLiteral("شناسه فرد")}, // the tests of one person share it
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
    const QDateTime local = zone.isValid() ? moment.toTimeZone(zone) : moment.toLocalTime();
    return PersianDate(local.date(), 0) + QStringLiteral("  ") + local.toString(QStringLiteral("HH:mm"));
}

QString flagValue(const QString &stored)
{
    if (stored.trimmed().isEmpty())
        return FlagStandard().arg(FlagRule::standard().toText());
    const std::optional<FlagRule> rule = FlagRule::parse(stored);
    if (!rule)
        return stored; // as stored: the program reads it as the standard rule
    return rule->isOn() ? rule->toText() : FlagOff();
}

QStringList changeLines(const History::Entry &entry)
{
    using History::Action;
    const std::optional<Action> kind = entry.kind();
    const bool edited =
        kind == Action::Edit || kind == Action::Answers || kind == Action::Settings || kind == Action::Question;
    auto shown = [](const QString &field, const QString &value) {
        if (History::settingsFieldOf(field) == QLatin1String("Flag"))
            return flagValue(value);
        return value.isEmpty() ? EmptyValue() : value;
    };
    QStringList lines, values;
    std::array<QString, 28> answers;
    bool anyAnswer = false;
    for (const History::Change &change : entry.changes) {
        if (edited) {
            lines << fieldName(change.field) + QStringLiteral(": ") + shown(change.field, change.before)
                         + QStringLiteral(" ← ") + shown(change.field, change.after);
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
        lines << AnswersLine() + items.join(u' ');
    }
    return lines;
}

} // namespace HistoryText
