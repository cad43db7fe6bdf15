/*
 * Reads a release number, major then an optional dot and minor, from the start of a text, and
 * gives this build's own number from Settings; leading() checks where a number may start, then
 * readWhole() takes each part.
 */
#include "common/ReleaseVersion.h"

#include "common/Settings.h"

namespace {

// Reads a run of digits at pos as a whole number; false when it does not fit.
bool readWhole(QStringView text, qsizetype &pos, int &value)
{
    qint64 v = 0;
    while (pos < text.size() && text.at(pos).isDigit() && text.at(pos).unicode() < 128) {
        v = v * 10 + (text.at(pos).unicode() - '0');
        // Checked after each digit, so v never exceeds INT_MAX times ten plus nine and stays far
        // inside qint64.
        if (v > std::numeric_limits<int>::max())
            return false;
        ++pos;
    }
    value = int(v);
    return true;
}

bool asciiDigitAt(QStringView text, qsizetype pos)
{
    return pos < text.size() && text.at(pos).unicode() >= '0' && text.at(pos).unicode() <= '9';
}

} // namespace

std::optional<ReleaseVersion> ReleaseVersion::leading(QStringView text)
{
    qsizetype pos = 0;
    while (pos < text.size() && text.at(pos) == u' ')
        ++pos;
    // For ".5", readWhole() reads no digits and leaves major at 0; the minor then reads 5.
    const bool startsWithDot = pos < text.size() && text.at(pos) == u'.' && asciiDigitAt(text, pos + 1);
    if (!asciiDigitAt(text, pos) && !startsWithDot)
        return std::nullopt;
    ReleaseVersion version;
    if (!readWhole(text, pos, version.major))
        return std::nullopt;
    if (pos < text.size() && text.at(pos) == u'.') {
        ++pos;
        if (!readWhole(text, pos, version.minor))
            return std::nullopt;
    }
    return version;
}

ReleaseVersion ReleaseVersion::current()
{
    return {Settings::versionMajor(), Settings::versionMinor()};
}
