#include "common/NumberText.h"

#include <cmath>

#include <QString>

double leadingNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    bool digits = false;
    bool dot = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            digits = true;
        } else if (c == u'.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0.0;
    // A whole number of up to 15 digits, the common case ("0" ... "3", an
    // age), is exact in a double: no text conversion needed.
    const qsizetype signs = (text[start] == u'-' || text[start] == u'+') ? 1 : 0;
    if (!dot && i - start - signs <= 15) {
        qint64 whole = 0;
        for (qsizetype k = start + signs; k < i; ++k)
            whole = whole * 10 + (text[k].unicode() - u'0');
        const double value = double(whole);
        return text[start] == u'-' ? -value : value;
    }
    bool ok = false;
    const double value = text.mid(start, i - start).toString().toDouble(&ok);
    // The text is a well-formed number here; the conversion fails only when it
    // is too large (infinity, kept) or too small (zero) for a double.
    if (!ok && !std::isinf(value))
        return 0.0;
    return value;
}

bool leadingNumberIsWhole(QStringView text)
{
    const double v = leadingNumber(text);
    return std::isfinite(v) && std::trunc(v) == v;
}
