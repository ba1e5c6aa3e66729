#include "firmware/dfu_package.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <QCryptographicHash>

#include <minizip/unzip.h>

#include <algorithm>
#include <new>

#include "firmware/dfu_init_packet.h"

namespace wd::fw {

namespace {
constexpr int kCopyPiece = 16 * 1024;

// The text between the first double quote at or after `from` and the next
// one, trimmed; empty when there is none.
QString QuotedValue(const QString &line, qsizetype from)
{
    const qsizetype open = line.indexOf(u'"', from);
    if (open < 0)
        return {};
    const qsizetype close = line.indexOf(u'"', open + 1);
    if (close < 0)
        return {};
    return line.mid(open + 1, close - open - 1).trimmed();
}

// Value of a "key": "value" line: after the first colon.
QString ValueAfterColon(const QString &line)
{
    const qsizetype colon = line.indexOf(u':');
    return colon < 0 ? QString() : QuotedValue(line, colon + 1);
}

QDateTime EntryTime(const unz_file_info64 &info)
{
    const tm_unz &t = info.tmu_date;
    const QDate date(int(t.tm_year), int(t.tm_mon) + 1, int(t.tm_mday));
    const QTime time(int(t.tm_hour), int(t.tm_min), int(t.tm_sec));
    return QDateTime(date, time);
}

// Writes the current entry to `target`, at most `cap` bytes: an entry
// that holds more is cut short, `*capped` set and the entry failed.
bool ExtractCurrentEntry(unzFile zf, const QString &target, const unz_file_info64 &info, qint64 cap, qint64 *used,
                         bool *capped)
{
    if (unzOpenCurrentFile(zf) != UNZ_OK)
        return false;
    QFile out(target);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray piece(kCopyPiece, Qt::Uninitialized);
    qint64 written = 0;
    while (ok) {
        const int n = unzReadCurrentFile(zf, piece.data(), kCopyPiece);
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        if (written + n > cap) {
            ok = false;
            *capped = true;
            break;
        }
        written += n;
        ok = out.write(piece.constData(), n) == n;
    }
    *used += written;
    // Closing checks the entry's CRC; a bad one leaves the entry failed.
    if (unzCloseCurrentFile(zf) != UNZ_OK)
        ok = false;
    const bool opened = out.isOpen();
    out.close();
    // A failed entry is skipped: what was written of it goes.
    if (!ok && opened)
        out.remove();
    if (ok) {
        const QDateTime when = EntryTime(info);
        if (when.isValid() && out.open(QIODevice::ReadWrite)) {
            out.setFileTime(when, QFileDevice::FileModificationTime);
            out.close();
        }
    }
    return ok;
}
// Creates `path` and the folders above it as needed, and appends every folder
// it created to `created`, outermost first.
void MakeFolders(const QString &path, QStringList *created)
{
    QStringList missing;
    for (QString dir = QDir::cleanPath(path); !dir.isEmpty() && !QFileInfo::exists(dir);) {
        missing.prepend(dir);
        const QString up = QFileInfo(dir).path();
        if (up == dir)
            break;
        dir = up;
    }
    for (const QString &dir : std::as_const(missing)) {
        if (!QDir().mkdir(dir))
            break;
        if (created)
            created->append(dir);
    }
}
} // namespace

PackageFileCheck CheckPackageFile(const QString &path)
{
    if (path.isEmpty())
        return kFileEmptyPath;
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile())
        return kFileNotFound;
    if (fi.size() < kMinPackageBytes)
        return kFileTooSmall;
    return kFileOk;
}

QString SafeEntryName(const QString &entryName)
{
    QString name = entryName;
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter())
        name.remove(0, 2);
    // Every part up to the last parent-folder component goes, with empty and
    // "." parts: nothing may reach outside the package folder.
    QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    const qsizetype parent = parts.lastIndexOf(QStringLiteral(".."));
    if (parent >= 0)
        parts = parts.mid(parent + 1);
    parts.removeAll(QStringLiteral("."));
    return parts.join(u'/');
}

ArchiveCheck CheckArchiveDirectory(const QString &zipPath)
{
    unzFile zf = unzOpen64(QFile::encodeName(zipPath).constData());
    if (!zf)
        return kArchiveCannotOpen;
    ArchiveCheck result = kArchiveOk;
    qint64 entries = 0;
    // Sizes add up in 64 bits, each at most kMaxImageBytes: no wrap.
    qint64 total = 0;
    for (int rc = unzGoToFirstFile(zf); rc == UNZ_OK && result == kArchiveOk; rc = unzGoToNextFile(zf)) {
        unz_file_info64 info{};
        char rawName[1024] = {};
        if (unzGetCurrentFileInfo64(zf, &info, rawName, sizeof rawName - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
            result = kArchiveCannotOpen;
            break;
        }
        const ZPOS64_T size = info.uncompressed_size;
        const bool manifest = SafeEntryName(QString::fromUtf8(rawName)) == QLatin1String("manifest.json");
        if (++entries > kMaxPackageEntries || size > ZPOS64_T(kMaxImageBytes) ||
            (manifest && size > ZPOS64_T(kMaxManifestBytes)))
            result = kArchiveTooBig;
        else if ((total += qint64(size)) > kMaxExtractedBytes)
            result = kArchiveTooBig;
    }
    unzClose(zf);
    return result;
}

bool ExtractArchive(const QString &zipPath, const QString &folder, QStringList *written, QStringList *createdFolders,
                    bool *capped)
{
    unzFile zf = unzOpen64(QFile::encodeName(zipPath).constData());
    if (!zf)
        return false;
    bool cut = false;
    qint64 used = 0; // all entries together
    MakeFolders(folder, createdFolders);
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    for (int rc = unzGoToFirstFile(zf); rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
        unz_file_info64 info{};
        char rawName[1024] = {};
        if (unzGetCurrentFileInfo64(zf, &info, rawName, sizeof rawName - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            continue;
        const QString rel = SafeEntryName(QString::fromUtf8(rawName));
        if (rel.isEmpty())
            continue;
        const QString target = QDir::cleanPath(base + u'/' + rel);
        if (!target.startsWith(base + u'/'))
            continue; // cannot happen after SafeEntryName; kept as the last guard
        const bool isFolder = QByteArray(rawName).endsWith('/') || QByteArray(rawName).endsWith('\\');
        if (isFolder) {
            MakeFolders(target, createdFolders);
            continue;
        }
        MakeFolders(QFileInfo(target).absolutePath(), createdFolders);
        // Never more than the directory said, the largest image, nor what
        // is left of the whole package's allowance.
        const qint64 cap = std::min({qint64(std::min<ZPOS64_T>(info.uncompressed_size, ZPOS64_T(kMaxImageBytes))),
                                     kMaxExtractedBytes - used});
        if (ExtractCurrentEntry(zf, target, info, cap, &used, &cut) && written)
            written->append(target);
    }
    unzClose(zf);
    if (capped)
        *capped = cut;
    return true;
}

int CheckInitPacketAgainstImage(const QByteArray &initPacket, const QByteArray &image, const QString &imageKey)
{
    const std::optional<DfuInitCommand> init = ParseInitPacket(initPacket);
    if (!init)
        return kPackageManifestData;
    // The manifest's image key names the firmware type the init packet
    // must carry: 0 application, 1 SoftDevice, 2 bootloader, 3 both.
    static const QLatin1String kTypes[] = {QLatin1String("application"), QLatin1String("softdevice"),
                                           QLatin1String("bootloader"), QLatin1String("softdevice_bootloader")};
    if (init->type >= std::size(kTypes) || imageKey != kTypes[init->type])
        return kPackageManifestData;
    const qint64 described =
        init->type == 0 ? qint64(init->appSize) : qint64(init->sdSize) + qint64(init->blSize) + qint64(init->appSize);
    if (described != image.size())
        return kPackageManifestData;
    if (init->hashType != 3 || init->hash.size() != 32)
        return kPackageManifestData;
    QByteArray stored = init->hash;
    std::reverse(stored.begin(), stored.end());
    if (stored != QCryptographicHash::hash(image, QCryptographicHash::Sha256))
        return kPackageManifestData;
    return kPackageOk;
}

int CDfuPackage::ParseManifestLines(const QStringList &lines, QString *imageKey, QString *binFile, QString *datFile)
{
    if (lines.size() < 5)
        return kPackageManifestData;
    if (!lines[1].contains(QLatin1String("manifest")))
        return kPackageManifestData;
    const QString key = QuotedValue(lines[2], 0);
    if (key.isEmpty())
        return kPackageManifestData;
    if (!lines[3].contains(QLatin1String("bin_file")) || !lines[4].contains(QLatin1String("dat_file")))
        return kPackageManifestData;
    const QString bin = SafeEntryName(ValueAfterColon(lines[3]));
    const QString dat = SafeEntryName(ValueAfterColon(lines[4]));
    if (bin.isEmpty() || dat.isEmpty())
        return kPackageManifestData;
    *imageKey = key;
    *binFile = bin;
    *datFile = dat;
    return kPackageOk;
}

int CDfuPackage::OpenPackage(const QString &packagePath)
{
    m_strPackagePath = packagePath;
    if (packagePath.isEmpty())
        return kPackageEmptyPath;
    m_strFolder = packagePath.left(packagePath.size() - 4);
    if (m_strFolder.isEmpty() || !QFileInfo(packagePath).isFile())
        return kPackageOpenError;
    // The folder is named after the package; we only ever remove from it
    // what we know the package put there.
    m_strImagePath.clear();
    m_strInitPath.clear();
    m_Extracted.clear();
    m_CreatedFolders.clear();
    // Sizes come from the directory first: a package that expands past
    // what a band can hold is refused before a byte is written.
    switch (CheckArchiveDirectory(packagePath)) {
    case kArchiveCannotOpen: return kPackageOpenError;
    case kArchiveTooBig: return kPackageManifestData;
    case kArchiveOk: break;
    }
    bool capped = false;
    if (!ExtractArchive(packagePath, m_strFolder, &m_Extracted, &m_CreatedFolders, &capped))
        return kPackageOpenError;
    m_strManifestPath = m_strFolder + QStringLiteral("/manifest.json");
    if (capped) {
        // An entry held more than its directory said.
        RemoveExtracted();
        return kPackageManifestData;
    }

    QFile manifest(m_strManifestPath);
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        RemoveExtracted();
        return kPackageManifestOpen;
    }
    if (manifest.size() > kMaxManifestBytes) {
        RemoveExtracted();
        return kPackageManifestData;
    }
    const QStringList lines = QString::fromUtf8(manifest.read(kMaxManifestBytes)).split(u'\n');
    manifest.close();
    QString bin, dat;
    const int parsed = ParseManifestLines(lines, &m_strImageKey, &bin, &dat);
    if (parsed != kPackageOk) {
        RemoveExtracted();
        return parsed;
    }
    m_strImagePath = m_strFolder + u'/' + bin;
    m_strInitPath = m_strFolder + u'/' + dat;
    if (const int r = LoadImageFile(1))
        return r;
    if (const int r = LoadImageFile(0))
        return r;
    // The band leaves its firmware only for an image its init packet
    // describes: a bootloader would refuse anything else at the last execute.
    return CheckInitPacketAgainstImage(m_InitPacket, m_Image, m_strImageKey);
}

int CDfuPackage::LoadImageFile(int which)
{
    QFile f(which == 1 ? m_strInitPath : m_strImagePath);
    if (!f.open(QIODevice::ReadOnly))
        return kPackageOpenError;
    if (f.size() > (which == 1 ? kMaxInitPacketBytes : kMaxImageBytes))
        return kPackageManifestData;
    QByteArray block;
    try {
        block.resize(f.size());
    } catch (const std::bad_alloc &) {
        return kPackageNoMemory;
    }
    if (f.read(block.data(), block.size()) != block.size())
        return kPackageOpenError;
    (which == 1 ? m_InitPacket : m_Image) = block;
    return kPackageOk;
}

void CDfuPackage::FreeImages()
{
    m_InitPacket = QByteArray();
    m_Image = QByteArray();
}

void CDfuPackage::RemoveExtracted()
{
    // Only what this package wrote goes, then the folders the extraction
    // made, innermost first, each only when empty: a folder of the same name
    // that held the user's files keeps them.
    for (const QString &path : std::as_const(m_Extracted))
        QFile::remove(path);
    m_Extracted.clear();
    for (qsizetype i = m_CreatedFolders.size() - 1; i >= 0; --i)
        QDir().rmdir(m_CreatedFolders[i]);
    m_CreatedFolders.clear();
}

void CDfuPackage::CleanUp()
{
    if (m_strFolder.isEmpty())
        return;
    bool allGone = true;
    for (const QString &path : {m_strInitPath, m_strImagePath, m_strManifestPath}) {
        if (path.isEmpty() || !QFile::exists(path))
            continue;
        allGone = QFile::remove(path) && allGone;
    }
    // Every other entry of the archive goes too, with the folders the
    // extraction made: nothing of the package is left behind. A folder that
    // still holds anything else (the user's own files) stays.
    RemoveExtracted();
    if (allGone)
        QDir().rmdir(m_strFolder);
}

} // namespace wd::fw
