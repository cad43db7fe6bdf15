#pragma once

#include <limits>
#include <optional>

#include <QString>
#include <QStringView>

// A release is named by its major and minor number, written "2.0", "2.1",
// "2.10". The minor number is a whole number, not a decimal fraction: 2.10 is
// the tenth minor release after 2.0 and newer than 2.9. Both programs compare
// releases with this one rule: the main program's check of the published
// version file and the updater's check of the signed setup program.
struct ReleaseVersion
{
    int major = 0;
    int minor = 0;

    // The number at the start of the text: leading blanks skipped, then digits
    // with at most one "."; anything after it is ignored ("2.1\n" and
    // "2.1 beta" are 2.1, "3" is 3.0, ".5" is 0.5). Nothing when the text does
    // not start with a digit or ".", or a part is too large.
    static std::optional<ReleaseVersion> leading(QStringView text);

    // This release, as the build names it.
    static ReleaseVersion current();

    QString toString() const { return QString::number(major) + u'.' + QString::number(minor); }

    friend auto operator<=>(const ReleaseVersion &, const ReleaseVersion &) = default;
};
