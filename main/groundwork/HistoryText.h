#pragma once

#include <QString>
#include <QTimeZone>
#include <QStringList>

#include "store/History.h"

// Texts of the subject's history as the operator reads it (the letters are
// the ones the clinic's earlier files use), and an entry told in them: the
// time in the Persian calendar, the window or command by its name, what was
// done, and each field with its old and new value.
namespace HistoryText {

inline QString HistoryCaption() { return QStringLiteral("تاريخچه"); }
inline QString WindowCaption() { return QStringLiteral("تاريخچه آزمودني"); }
inline QString Heading(const QString &code) { return QStringLiteral("تاريخچه تغييرات آزمودني با کد %1").arg(code); }
inline QString NoEntries() { return QStringLiteral("براي اين آزمودني تغييري ثبت نشده است"); }
inline QString TimeColumn() { return QStringLiteral("زمان"); }
inline QString WorkstationColumn() { return QStringLiteral("رايانه"); }
inline QString AccountColumn() { return QStringLiteral("کاربر"); }
inline QString SourceColumn() { return QStringLiteral("بخش"); }
inline QString ActionColumn() { return QStringLiteral("کار"); }
inline QString ChangesColumn() { return QStringLiteral("تغييرات"); }
inline QString ExitCaption() { return QStringLiteral("خروج"); }
// The button that shows the entries older than those listed.
inline QString OlderCaption() { return QStringLiteral("تغييرات قديمي تر"); }
// An empty value, where one is shown.
inline QString EmptyValue() { return QStringLiteral("(خالي)"); }
// The answers of a registration or a deletion, items 1 to 28 ("-" unanswered).
inline QString AnswersLine() { return QStringLiteral("پاسخ ها (سوال 1 تا 28): "); }

// The clinic's flag setting as the operator reads it: off, the standard
// rule (a setting left empty), or its entries ("9:2,28:1").
inline QString FlagOff() { return QStringLiteral("خاموش"); }
inline QString FlagStandard() { return QStringLiteral("پيش فرض (%1)"); }
QString flagValue(const QString &stored);

// What was done (History::Action keys).
QString actionName(const QString &key);
// The window or command (History::Source keys).
QString sourceName(const QString &key);
// A field of the subject's rows, the file of a restore or import, a field of
// the settings row or of a question.
QString fieldName(const QString &field);

// A moment (UTC) on this computer's clock, in the Persian calendar:
// "1403/03/12  14:05". A list of many gives the system's time zone, looked
// up once: a conversion to local time reads the zone's file each time.
QString timeText(const QDateTime &moment);
QString timeText(const QDateTime &moment, const QTimeZone &zone);

// The entry's changes: for an edit one line each ("نام: علي ← رضا"); for a
// registration, a deletion and the rest the values alone, on one line
// ("کد: 7، نام: علي"), and the answers on a line of their own.
QStringList changeLines(const History::Entry &entry);

} // namespace HistoryText
