#include "common/PackageInstall.h"

#include <QDir>
#include <QFileInfo>

namespace PackageInstall {

QString markerName()
{
    return QStringLiteral(NORAVEL_PACKAGE_MARKER);
}

bool owns(const QString &programFolder)
{
    // Any entry under the name counts, a link included: the marker is only
    // ever the package's, and a folder wrongly taken for a package install
    // loses nothing but the update loop.
    const QFileInfo marker(QDir(programFolder).filePath(markerName()));
    return marker.exists() || marker.isSymLink();
}

} // namespace PackageInstall
