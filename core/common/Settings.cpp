/*
 * Gives each setting from its environment variable when that is set and not empty, else from the
 * value compiled in; the publisher key and version numbers come only from the build. calculator()
 * prefers NORAVEL_CALCULATOR, then the first candidate found on the PATH, else an empty string.
 */
#include "common/Settings.h"

#include <QStandardPaths>

namespace {
QString fromEnvironment(const char *name, const char *compiledDefault)
{
    const QString value = qEnvironmentVariable(name);
    // An empty variable counts as unset, so NORAVEL_WEB_HOST= still gives the compiled default.
    return value.isEmpty() ? QString::fromUtf8(compiledDefault) : value;
}
} // namespace

namespace Settings {

QString webHost() { return fromEnvironment("NORAVEL_WEB_HOST", NORAVEL_DEFAULT_WEB_HOST); }
QString shopHost() { return fromEnvironment("NORAVEL_SHOP_HOST", NORAVEL_DEFAULT_SHOP_HOST); }
QString channel() { return fromEnvironment("NORAVEL_CHANNEL", NORAVEL_DEFAULT_CHANNEL); }
QString updateHost() { return fromEnvironment("NORAVEL_UPDATE_HOST", NORAVEL_DEFAULT_UPDATE_HOST); }
QString email() { return fromEnvironment("NORAVEL_EMAIL", NORAVEL_DEFAULT_EMAIL); }
QString author() { return fromEnvironment("NORAVEL_AUTHOR", NORAVEL_DEFAULT_AUTHOR); }
QString phone() { return fromEnvironment("NORAVEL_PHONE", NORAVEL_DEFAULT_PHONE); }
// The trusted key is fixed when the program is built; nothing at run time changes it.
QString publisherKey() { return QString::fromUtf8(NORAVEL_DEFAULT_PUBLISHER_KEY); }

QString channelHandle()
{
    const QString c = channel();
    const qsizetype slash = c.lastIndexOf(u'/');
    // A channel "host/name" gives "@name"; without a slash the whole text becomes the handle.
    return u'@' + (slash < 0 ? c : c.mid(slash + 1));
}

QStringList calculatorCandidates()
{
#ifdef Q_OS_WIN
    // Windows' own calculator, in its system folder, which is on the PATH.
    return {QStringLiteral("calc.exe")};
#endif
    // On Windows the return above ends the function, so only other systems reach this list.
    return {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"), QStringLiteral("mate-calc"),
            QStringLiteral("galculator"), QStringLiteral("qalculate-gtk"), QStringLiteral("xcalc")};
}

QString calculator()
{
    const QString chosen = qEnvironmentVariable("NORAVEL_CALCULATOR");
    // A set variable is returned as given, with no search on the PATH.
    if (!chosen.isEmpty())
        return chosen;
    for (const QString &candidate : calculatorCandidates()) {
        const QString path = QStandardPaths::findExecutable(candidate);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

int versionMajor() { return NORAVEL_VERSION_MAJOR; }
int versionMinor() { return NORAVEL_VERSION_MINOR; }

} // namespace Settings
