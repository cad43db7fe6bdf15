#pragma once

#include <optional>

#include <QDate>
#include <QDateTime>
#include <QString>

// Persian solar (Jalali) dates, counted in days from 1 Farvardin 1332,
// which is 21 March 1953 in the Gregorian calendar.

// The first day of the count (day 0).
QDate JalaliEpoch();

// Leap years follow the 33-year arithmetic cycle: year y is a leap year when
// (8y + 29) mod 33 < 8 (so 1403 and 1436 are leap years, 1437 is not).
bool IsJalaliLeapYear(qint64 year);

struct JalaliDate
{
    qint64 year = 0; // wide enough for every day count a QDate can give
    int month = 0; // 1 ... 12
    int day = 0;   // 1 ... 31
    friend bool operator==(const JalaliDate &, const JalaliDate &) = default;
};

// The Persian date that lies n days after the epoch. Negative n gives the
// dates before the epoch by the same leap-year cycle; any qint64 is accepted
// and the work done does not grow with |n|.
JalaliDate DaysToJalali(qint64 n);

// The day count of a Persian date: the inverse of DaysToJalali. Empty when
// the month is not 1 ... 12 or the day is not a day of that month in that
// year (Esfand has 30 days only in a leap year).
std::optional<qint64> JalaliToDays(qint64 year, int month, int day);

// The Persian month name, 1 ... 12, and the weekday name, 1 = Sunday ... 7 = Saturday;
// the empty text for any other index.
QString JalaliMonthName(int month);
QString JalaliWeekdayName(int weekday);

// A Gregorian date written as a Persian date. Formats:
//   0  1402/05/09              (month and day padded to two digits)
//   1  9 مرداد 1402
//   2  دوشنبه 1402/5/9
//   3  دوشنبه 9 مرداد 1402
//   4  1402.5.9
// Any other format, and an invalid date, give the empty text. The time of day
// plays no part.
QString PersianDate(const QDate &date, int format = 0);
QString PersianDate(const QDateTime &moment, int format = 0);

// The Gregorian date of a Persian date written year/month/day, as format 0
// writes it (1402/05/09) or without the leading zeros (1402/5/9); blanks
// around the text are ignored. An invalid QDate for any other text, for a
// day that does not exist, and for a date outside what QDate holds.
QDate GregorianDate(QStringView persianDate);
