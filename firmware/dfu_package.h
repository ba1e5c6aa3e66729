#pragma once
// The firmware package: a zip archive holding manifest.json, the init packet
// (dat_file) and the firmware image (bin_file). CDfuPackage extracts it next
// to itself (package "x/band_app.zip" -> folder "x/band_app"), reads the
// manifest by line position, loads both files into memory and removes the
// extracted files again. Widget-free.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace wd::fw {

// Results of OpenPackage and LoadImageFile.
enum PackageResult : int {
    kPackageOk = 0,
    kPackageEmptyPath = 3,    // "DFU Error File Name!"
    kPackageOpenError = 4,    // "DFU File Open Error!"
    kPackageManifestData = 6, // "DFU File Data Error!"
    kPackageManifestOpen = 7, // "DFU Error Json File!"
    kPackageNoMemory = 8,     // "DFU Error No Memory!"
};

// A package smaller than this is refused before the band is switched.
inline constexpr qint64 kMinPackageBytes = 10240;

// Bounds of what a package may hold, checked from the archive's directory
// before anything is extracted and again while extracting (a directory may
// lie about sizes): an image no larger than the band's application flash,
// a manifest and an init packet of a few KB, a handful of entries. Whatever
// breaks them is refused with "DFU File Data Error!".
inline constexpr qint64 kMaxImageBytes = 512 * 1024;
inline constexpr qint64 kMaxManifestBytes = 4096;
inline constexpr qint64 kMaxInitPacketBytes = 4096;
inline constexpr qint64 kMaxPackageEntries = 16;
inline constexpr qint64 kMaxExtractedBytes = kMaxImageBytes + 64 * 1024; // all entries together

// The check made when "アップデート" is pressed, before anything is sent:
// 0 fine, 1 empty path, 2 no such file, 3 smaller than kMinPackageBytes.
enum PackageFileCheck : int { kFileOk = 0, kFileEmptyPath = 1, kFileNotFound = 2, kFileTooSmall = 3 };
PackageFileCheck CheckPackageFile(const QString &path);

// An archive entry's name made safe to write under the package folder: a
// drive prefix ("C:"), leading slashes and backslashes, and everything up to
// and including the last parent-folder component are removed; separators
// become '/'. Empty when nothing writable is left.
QString SafeEntryName(const QString &entryName);

// What the archive's directory says, read before anything is extracted.
enum ArchiveCheck : int { kArchiveOk = 0, kArchiveCannotOpen = 1, kArchiveTooBig = 2 };
// kArchiveTooBig when an entry, the manifest or all entries together pass
// the bounds above, or there are too many entries.
ArchiveCheck CheckArchiveDirectory(const QString &zipPath);

// Extracts every entry of `zipPath` into `folder` (created as needed), in
// archive order, files overwritten, data copied in 16 KB pieces, the entry's
// time applied. False when the archive cannot be opened; errors of single
// entries are skipped (what was written of a failed entry is removed).
// `written` gets every file written, `createdFolders` every folder created
// (outermost first), so the caller can remove exactly what it made.
// No entry is written past its directory size or kMaxImageBytes, nor all
// of them past kMaxExtractedBytes; `capped` tells that one was cut short
// (and removed).
bool ExtractArchive(const QString &zipPath, const QString &folder, QStringList *written = nullptr,
                    QStringList *createdFolders = nullptr, bool *capped = nullptr);

// Whether `initPacket` describes `image` of the manifest's `imageKey`
// ("application" ...): firmware type, size and the SHA-256 (stored
// reversed). kPackageOk or kPackageManifestData.
int CheckInitPacketAgainstImage(const QByteArray &initPacket, const QByteArray &image, const QString &imageKey);

class CDfuPackage {
public:
    CDfuPackage() = default;
    ~CDfuPackage() = default;
    CDfuPackage(const CDfuPackage &) = delete;
    CDfuPackage &operator=(const CDfuPackage &) = delete;
    // Moved (CDfuPackageReader hands a package read on its worker over):
    // the files and blocks go along, the source is left empty.
    CDfuPackage(CDfuPackage &&) = default;
    CDfuPackage &operator=(CDfuPackage &&) = default;

    // Extracts, checks the manifest and loads both files; see PackageResult.
    int OpenPackage(const QString &packagePath);
    // which = 1: the init packet, 0: the firmware image. 0 loaded, 4 cannot
    // be opened, 8 no memory.
    int LoadImageFile(int which);
    // Deletes the init packet, the image and the manifest, every other file
    // the extraction wrote and the folders it made; the package folder goes
    // only when all three went (a folder holding the user's files stays).
    void CleanUp();
    // Frees the loaded blocks.
    void FreeImages();

    QString PackagePath() const { return m_strPackagePath; }
    QString PackageFolder() const { return m_strFolder; }
    QString ManifestPath() const { return m_strManifestPath; }
    QString ImageTypeKey() const { return m_strImageKey; }
    QString ImagePath() const { return m_strImagePath; }
    QString InitPacketPath() const { return m_strInitPath; }
    const QByteArray &InitPacket() const { return m_InitPacket; }
    const QByteArray &Image() const { return m_Image; }

    // Reads the manifest lines by position; returns the result code (0 or 6)
    // and fills the key and the two file names.
    static int ParseManifestLines(const QStringList &lines, QString *imageKey, QString *binFile, QString *datFile);

private:
    // A manifest that cannot be used: remove what the extraction wrote.
    void RemoveExtracted();

    QStringList m_Extracted;      // files the last extraction wrote
    QStringList m_CreatedFolders; // folders it made, outermost first
    QString m_strPackagePath, m_strFolder, m_strManifestPath, m_strImageKey;
    QString m_strImagePath, m_strInitPath;
    QByteArray m_InitPacket, m_Image;
};

} // namespace wd::fw
