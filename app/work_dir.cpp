#include "app/work_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace wd {

QString UserDataWorkDir()
{
    // GenericDataLocation is $XDG_DATA_HOME when set (and absolute), else
    // ~/.local/share.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("WrenDesk"));
}

QString ChooseWorkDir(const QString &startDir)
{
    const QFileInfo start(startDir);
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    const bool isHome = !home.isEmpty() && start.canonicalFilePath() == home;
    // isWritable asks the system (access(2)): permissions, ACLs and a
    // read-only mount all count.
    if (start.isDir() && start.isWritable() && !isHome)
        return startDir;
    const QString dir = UserDataWorkDir();
    QDir().mkpath(dir);
    return dir;
}

} // namespace wd
