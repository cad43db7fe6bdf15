/*
 * Finds and checks subject codes through record views. Any failed read is shown through
 * StoreMessages and then gives an empty or false result instead of a guess. propose reads the last
 * stored code and tests the next number. acceptNew filters the IDE and Answer views on a typed
 * code and refuses it when either view holds a row. codeText and timeText format the values stored
 * with a subject.
 */
#include "SubjectCode.h"

#include <cmath>

#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include "Dialogs.h"
#include "StoreMessages.h"
#include "common/NumberText.h"
#include "store/RecordView.h"

namespace SubjectCode {

QString codeText(double value)
{
    // Whole values below 1e15 in size fit a qint64 exactly and print without a fraction, so 58.0
    // gives "58". Other values print with up to 15 significant digits, so 12.5 gives "12.5".
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

QString timeText(const QTime &time)
{
    const QLocale system = QLocale::system();
    QString format = system.timeFormat(QLocale::LongFormat);
    // Removes a zone token made of t letters, with its leading spaces and optional brackets, so
    // "HH:mm:ss t" becomes "HH:mm:ss".
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?\\bt+\\b\\)?"));
    format.remove(zone);
    QString text = system.toString(time, format.trimmed());
    // Non-ASCII digits, such as Persian ones, are rewritten from their digit value, so a Persian
    // three becomes '3'.
    for (QChar &c : text) {
        if (c.isDigit() && c.unicode() > 0x7f)
            c = QChar(u'0' + c.digitValue());
    }
    return text;
}

QString propose(QWidget *owner, RecordView *lookup)
{
    lookup->refresh();
    if (StoreMessages::reportFailure(owner, lookup) || !lookup->hasCurrent())
        return QString();
    lookup->moveLast();
    if (StoreMessages::reportFailure(owner, lookup))
        return QString();
    // A last code of "57" gives 58. When 58 is found taken below, the proposal is 59.
    const double candidate = leadingNumber(lookup->getField(QStringLiteral("Code"))) + 1;
    if (!std::isfinite(candidate))
        return QString();
    lookup->setFilter(QStringLiteral("Code"), codeText(candidate));
    const bool taken = lookup->hasCurrent();
    // Checked after hasCurrent, because the filtered read itself can fail, and a failed read must
    // not be taken for a free code.
    if (StoreMessages::reportFailure(owner, lookup))
        return QString(); // not known to be free: the operator types a code
    return codeText(taken ? candidate + 1 : candidate);
}

QString missingText()
{
    return QStringLiteral("کد آزمودني را وارد کنيد");
}

QString takenText()
{
    return QStringLiteral("فردديگري با اين کد ثبت شده");
}

bool acceptNew(QWidget *owner, RecordView *subjectLookup, RecordView *answerLookup, const QString &code)
{
    if (code.isEmpty()) {
        Dialogs::ShowNotice(owner, missingText());
        return false;
    }
    subjectLookup->setFilter(QStringLiteral("Code"), code);
    answerLookup->setFilter(QStringLiteral("Code"), code);
    // Both filters are set before either failure is checked, and at most one box is shown for the
    // pair.
    if (StoreMessages::reportFirstFailure(owner, {subjectLookup, answerLookup}))
        return false;
    if (subjectLookup->hasCurrent() || answerLookup->hasCurrent()) {
        Dialogs::ShowNotice(owner, takenText());
        return false;
    }
    return true;
}

} // namespace SubjectCode
