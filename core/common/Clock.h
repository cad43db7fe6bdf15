#pragma once

#include <QDateTime>

// The one source of today's date and the time of day. Tests fix it.
class Clock
{
public:
    static QDateTime now();
    static QDate today() { return now().date(); }
    static QTime timeOfDay() { return now().time(); }

    // Until reset, now() returns this moment.
    static void setFixed(const QDateTime &moment);
    static void reset();
};
