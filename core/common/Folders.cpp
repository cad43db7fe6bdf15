/*
 * Works out where a run's programs, data and configuration lie, and remembers one chosen layout in
 * a function-local static. layoutOf builds a Layout from a program folder and hands system
 * installs to the platform's installedBySystem and systemInstallProblem. begin calls layoutOf,
 * stores the result through use and then enters the data folder. The accessors read the stored
 * layout and fall back to the working folder until use is called, or after forget.
 */
#include "common/Folders.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace Folders {

namespace {

std::optional<Layout> &chosen()
{
    static std::optional<Layout> layout;
    return layout;
}

// canonicalFilePath resolves links but is empty for a path that does not exist, so the cleaned
// absolute path is used instead.
QString absolute(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

} // namespace

Layout layoutOf(const QString &programFolder, const SystemPlaces &places)
{
    Layout layout;
    layout.program = absolute(programFolder);
    if (installedBySystem(layout.program, places)) {
        layout.systemInstall = true;
        layout.data = QDir::cleanPath(places.data);
        layout.configuration = QDir(places.configurationFolder).filePath(QString::fromLatin1(ConfigurationName));
        layout.problem = systemInstallProblem(layout);
        return layout;
    }
    // A Data folder is the data's place; only who may write in the program
    // folder can make or remove it.
    const QDir program(layout.program);
    const QFileInfo data(program.filePath(QString::fromLatin1(DataFolderName)));
    layout.data = data.isDir() ? absolute(data.filePath()) : layout.program;
    layout.configuration = program.filePath(QString::fromLatin1(ConfigurationName));
    return layout;
}

void use(const Layout &layout)
{
    chosen() = layout;
}

QString begin(const QString &programFolder)
{
    const Layout layout = layoutOf(programFolder);
    // A layout with a problem is never stored, so the accessors keep giving what they gave before.
    if (!layout.problem.isEmpty())
        return layout.problem;
    use(layout);
    // The layout stays chosen even when entering the data folder fails.
    if (QDir::setCurrent(layout.data))
        return QString();
    const QFileInfo folder(layout.data);
    return QStringLiteral("the data folder %1 %2")
        .arg(layout.data, !folder.exists() ? QStringLiteral("does not exist")
                          : !folder.isDir() ? QStringLiteral("is not a folder")
                                            : QStringLiteral("may not be entered by this account"));
}

void forget()
{
    chosen().reset();
}

QString program()
{
    return chosen() ? chosen()->program : QDir::currentPath();
}

QString data()
{
    return chosen() ? chosen()->data : QDir::currentPath();
}

QString configuration()
{
    return chosen() ? chosen()->configuration : QDir::current().filePath(QString::fromLatin1(ConfigurationName));
}

bool systemInstall()
{
    return chosen() && chosen()->systemInstall;
}

} // namespace Folders
