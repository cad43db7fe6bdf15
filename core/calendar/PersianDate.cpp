#include "calendar/PersianDate.h"

#include <array>

namespace {

constexpr qint64 BaseYear = 1332;
// 33 years of the cycle hold 8 leap years: 33 * 365 + 8 days.
constexpr qint64 CycleYears = 33;
constexpr qint64 CycleDays = CycleYears * 365 + 8;

// Division that rounds toward minus infinity (b > 0).
constexpr qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b < 0) ? q - 1 : q;
}

// Leap years before year y, counted from an arbitrary fixed origin: the number
// of leap years in [a, b) is leapsBefore(b) - leapsBefore(a).
constexpr qint64 leapsBefore(qint64 y)
{
    return floorDiv(8 * y + 21, 33);
}

// Days from 1 Farvardin of BaseYear to 1 Farvardin of BaseYear + k (0 <= k <= 33).
constexpr qint64 daysBeforeYear(qint64 k)
{
    return 365 * k + leapsBefore(BaseYear + k) - leapsBefore(BaseYear);
}

static_assert(daysBeforeYear(CycleYears) == CycleDays);

const std::array<QString, 12> &monthNames()
{
    static const std::array<QString, 12> names = {
        QStringLiteral("فروردين"),
        QStringLiteral("ارديبهشت"),
        QStringLiteral("خرداد"),
        QStringLiteral("تير"),
        QStringLiteral("مرداد"),
        QStringLiteral("شهريور"),
        QStringLiteral("مهر"),
        QStringLiteral("آبان"),
        QStringLiteral("آذر"),
        QStringLiteral("دي"),
        QStringLiteral("بهمن"),
        QStringLiteral("اسفند"),
    };
    return names;
}

const std::array<QString, 7> &weekdayNames()
{
    static const std::array<QString, 7> names = {
        QStringLiteral("يکشنبه"),
        QStringLiteral("دوشنبه"),
        QStringLiteral("سه شنبه"),
        QStringLiteral("چهارشنبه"),
        QStringLiteral("پنجشنبه"),
        QStringLiteral("جمعه"),
        QStringLiteral("شنبه"),
    };
    return names;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QDate JalaliEpoch()
{
    return QDate(1953, 3, 21);
}

bool IsJalaliLeapYear(qint64 year)
{
    // (8y + 29) mod 33, taken as the non-negative remainder.
    qint64 m = (8 * (year % 33) + 29) % 33;
    if (m < 0)
        m += 33;
    return m < 8;
}

JalaliDate DaysToJalali(qint64 n)
{
    // Whole cycles first, then the year within the cycle, then the day.
    qint64 cycles = n / CycleDays;
    qint64 rest = n % CycleDays;
    if (rest < 0) {
        rest += CycleDays;
        --cycles;
    }
    qint64 k = rest * CycleYears / CycleDays; // never more than one year off
    while (k > 0 && daysBeforeYear(k) > rest)
        --k;
    while (k < CycleYears - 1 && daysBeforeYear(k + 1) <= rest)
        ++k;
    const int dayOfYear = int(rest - daysBeforeYear(k)); // 0 ... 365

    JalaliDate result;
    result.year = BaseYear + cycles * CycleYears + k;
    if (dayOfYear <= 185) {
        result.month = 1 + dayOfYear / 31;
        result.day = 1 + dayOfYear % 31;
    } else {
        const int s = dayOfYear - 186;
        result.month = 7 + s / 30;
        result.day = 1 + s % 30;
    }
    return result;
}

std::optional<qint64> JalaliToDays(qint64 year, int month, int day)
{
    if (month < 1 || month > 12 || day < 1)
        return std::nullopt;
    const int monthDays = month <= 6 ? 31 : month <= 11 ? 30 : (IsJalaliLeapYear(year) ? 30 : 29);
    if (day > monthDays)
        return std::nullopt;
    // Whole cycles from the base year, then the years within the cycle.
    const qint64 cycles = floorDiv(year - BaseYear, CycleYears);
    const qint64 k = year - BaseYear - cycles * CycleYears; // 0 ... 32
    const int dayOfYear = month <= 6 ? (month - 1) * 31 + day - 1 : 186 + (month - 7) * 30 + day - 1;
    return cycles * CycleDays + daysBeforeYear(k) + dayOfYear;
}

QString JalaliMonthName(int month)
{
    if (month < 1 || month > 12)
        return {};
    return monthNames()[month - 1];
}

QString JalaliWeekdayName(int weekday)
{
    if (weekday < 1 || weekday > 7)
        return {};
    return weekdayNames()[weekday - 1];
}

QString PersianDate(const QDate &date, int format)
{
    if (!date.isValid() || format < 0 || format > 4)
        return {};
    const JalaliDate j = DaysToJalali(JalaliEpoch().daysTo(date));
    // QDate counts Monday as 1 and Sunday as 7; the names start on Sunday.
    const int weekday = date.dayOfWeek() % 7 + 1;
    const QString year = QString::number(j.year);
    const QString month = QString::number(j.month);
    const QString day = QString::number(j.day);
    const QChar blank = u' ';

    switch (format) {
    case 0:
        return year + u'/' + twoDigits(j.month) + u'/' + twoDigits(j.day);
    case 1:
        return day + blank + JalaliMonthName(j.month) + blank + year;
    case 2:
        return JalaliWeekdayName(weekday) + blank + year + u'/' + month + u'/' + day;
    case 3:
        return JalaliWeekdayName(weekday) + blank + day + blank + JalaliMonthName(j.month) + blank
            + year;
    case 4:
        return year + u'.' + month + u'.' + day;
    }
    return {};
}

QString PersianDate(const QDateTime &moment, int format)
{
    return PersianDate(moment.date(), format);
}

QDate GregorianDate(QStringView persianDate)
{
    const QStringView text = persianDate.trimmed();
    const QList<QStringView> parts = text.split(u'/');
    if (parts.size() != 3)
        return {};
    qint64 numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        const QStringView part = parts.at(i);
        // Plain ASCII digits only: no sign, no blank, and few enough to fit.
        if (part.isEmpty() || part.size() > 9)
            return {};
        for (QChar c : part)
            if (c < u'0' || c > u'9')
                return {};
        numbers[i] = part.toLongLong();
    }
    const std::optional<qint64> days = JalaliToDays(numbers[0], int(numbers[1]), int(numbers[2]));
    if (!days)
        return {};
    return JalaliEpoch().addDays(*days);
}
