/*
 * Publishes a simulated band as a small text file in a per-user directory and withdraws it again.
 * The directory is worked out afresh from the environment on each call and created on request;
 * writing and removing take it as an argument and create nothing above the file. Failures come
 * back as an empty path or false.
 */
#include "sim/device_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace wd::sim {
namespace {

QString FilePath(const QString &dir, const QString &fileName)
{
    // "band" and "band.device" both give band.device, so writing and removing agree on the file.
    const QString name = fileName.endsWith(QLatin1String(".device")) ? fileName : fileName + QStringLiteral(".device");
    return QDir(dir).filePath(name);
}

bool Plain(const QString &s)
{
    // A line break inside a value would start another key=value line.
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return !s.isEmpty();
}

} // namespace

QString DeviceDirectoryPath()
{
    const QString given = qEnvironmentVariable("WRENDESK_DEVICE_DIR");
    if (!given.isEmpty())
        return QDir::cleanPath(given);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir::cleanPath(runtime + QStringLiteral("/wrendesk/devices"));
    return QStringLiteral("/tmp/wrendesk-%1/devices").arg(::geteuid());
}

QString EnsureDeviceDirectory()
{
    const QString dir = DeviceDirectoryPath();
    // A relative path is built from "./", since each part is added with a leading slash.
    QString at = dir.startsWith(u'/') ? QString() : QStringLiteral(".");
    for (const QString &part : dir.split(u'/', Qt::SkipEmptyParts)) {
        at += u'/' + part;
        // EEXIST also covers a non-directory, which the next mkdir or the final check catches.
        if (::mkdir(QFile::encodeName(at).constData(), 0700) != 0 && errno != EEXIST)
            return {};
    }
    struct stat st {};
    // lstat does not follow a symbolic link in the last place, so a link there is refused.
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    return dir;
}

bool WriteDeviceFile(const QString &dir, const QString &fileName, const QString &name, const QString &path,
                     uint16_t vid, uint16_t pid)
{
    if (fileName.contains(u'/') || fileName.startsWith(u'.') || !Plain(name) || !Plain(path))
        return false;
    QSaveFile file(FilePath(dir, fileName));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "name=" + name.toUtf8() + "\npath=" + path.toUtf8() + '\n';
    // Padding keeps four digits: 0x5A becomes 005a.
    text += QByteArray("vid=") + QByteArray::number(vid, 16).rightJustified(4, '0') + '\n';
    text += QByteArray("pid=") + QByteArray::number(pid, 16).rightJustified(4, '0') + '\n';
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool RemoveDeviceFile(const QString &dir, const QString &fileName)
{
    const QString full = FilePath(dir, fileName);
    // A file already gone counts as removed.
    return QFile::remove(full) || !QFileInfo(full).exists();
}

} // namespace wd::sim
