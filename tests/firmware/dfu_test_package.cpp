/*
 * Builds firmware update packages and deliberately odd zip archives for the tests. WritePackage
 * joins the helpers: it derives the manifest and init packet, then hands them with the image to
 * WriteZip. The two zip writers share one pattern, in which a failed step clears a flag but the
 * archive is still closed. PatchDeclaredSize works on an archive already finished on disk, so it
 * has to run after a writer has returned.
 */
#include "dfu_test_package.h"

#include <QFile>
#include <minizip/zip.h>
#include <algorithm>
#include <random>

namespace wd::fw::test {

bool WriteZip(const QString &path, const ZipEntries &entries, bool deflate)
{
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    bool ok = true;
    for (const auto &[name, content] : entries) {
        zip_fileinfo info{};
        // A fixed timestamp keeps the clock out of the archive bytes. Months count from 0 here, so
        // 11 is December.
        info.tmz_date = {0, 30, 9, 14, 11, 2026};
        const QByteArray rawName = name.toUtf8();
        if (zipOpenNewFileInZip64(zf, rawName.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  deflate ? Z_DEFLATED : 0, deflate ? Z_DEFAULT_COMPRESSION : 0, 0) != ZIP_OK) {
            ok = false;
            break;
        }
        // An empty entry skips the write but is still opened and closed, so it is listed with
        // length zero.
        if (!content.isEmpty() && zipWriteInFileInZip(zf, content.constData(), unsigned(content.size())) != ZIP_OK)
            ok = false;
        zipCloseFileInZip(zf);
    }
    // zipClose stands first so that it runs even after a failure: it writes the central directory
    // and releases the handle.
    return zipClose(zf, nullptr) == ZIP_OK && ok;
}

bool WriteBombZip(const QString &path, const ZipEntries &entries, const QString &bombName, qint64 bombBytes)
{
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    bool ok = true;
    const QByteArray zeros(1024 * 1024, '\0');
    for (const auto &[name, content] : entries) {
        zip_fileinfo info{};
        info.tmz_date = {0, 30, 9, 14, 11, 2026};
        const QByteArray rawName = name.toUtf8();
        const bool bomb = name == bombName;
        // The zip64 flag must be chosen before any data is written, because the local header needs
        // room for 64-bit sizes once the entry exceeds 0xFFFFFFFF bytes.
        if (zipOpenNewFileInZip64(zf, rawName.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  bomb ? 1 : Z_DEFAULT_COMPRESSION, bomb && bombBytes > 0xFFFFFFFFLL) != ZIP_OK) {
            ok = false;
            break;
        }
        if (bomb) {
            // The last piece is cut to what remains: 2.5 MiB goes out as 1, 1 and 0.5 MiB, then
            // left turns negative and the loop ends.
            for (qint64 left = bombBytes; left > 0 && ok; left -= zeros.size())
                ok = zipWriteInFileInZip(zf, zeros.constData(), unsigned(std::min<qint64>(left, zeros.size()))) == ZIP_OK;
        } else if (!content.isEmpty()) {
            ok = zipWriteInFileInZip(zf, content.constData(), unsigned(content.size())) == ZIP_OK && ok;
        }
        zipCloseFileInZip(zf);
    }
    return zipClose(zf, nullptr) == ZIP_OK && ok;
}

bool PatchDeclaredSize(const QString &path, const QString &entryName, uint32_t size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray zip = f.readAll();
    const QByteArray name = entryName.toUtf8();
    int patched = 0;
    // Zip fields are little-endian: size 0x01020304 is stored as 04 03 02 01.
    auto put32 = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((size >> (8 * i)) & 0xFF);
    };
    // Local header: size at 22, name at 30; central header: size at 24, name at 46.
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4))
        if (zip.mid(at + 30, name.size()) == name) {
            put32(at + 22);
            ++patched;
        }
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4))
        if (zip.mid(at + 46, name.size()) == name) {
            put32(at + 24);
            ++patched;
        }
    // readAll left the position at the end, so without the seek the patched copy would be
    // appended. The length is unchanged, so the write covers the old content exactly.
    f.seek(0);
    return patched >= 2 && f.write(zip) == zip.size();
}

QByteArray ManifestFor(const QString &binFile, const QString &datFile)
{
    return QStringLiteral("{\n"
                          "    \"manifest\": {\n"
                          "        \"application\": {\n"
                          "            \"bin_file\": \"%1\",\n"
                          "            \"dat_file\": \"%2\"\n"
                          "        }\n"
                          "    }\n"
                          "}")
        .arg(binFile, datFile)
        .toUtf8();
}

QByteArray InitPacketFor(const QByteArray &image, uint32_t fwVersion, bool isSigned)
{
    DfuInitCommand c;
    c.fwVersion = fwVersion;
    c.hwVersion = 52;
    c.type = 0;
    c.appSize = uint32_t(image.size());
    c.hashType = 3;
    QByteArray hash = QCryptographicHash::hash(image, QCryptographicHash::Sha256);
    // The packet carries the SHA-256 digest last byte first, while Qt returns it first byte first.
    std::reverse(hash.begin(), hash.end());
    c.hash = hash;
    c.isSigned = isSigned;
    c.signature = QByteArray(64, '\x5A'); // not checked by the simulated bootloader
    return EncodeInitPacket(c);
}

QByteArray RandomImage(int size, uint32_t seed)
{
    // The standard fixes mt19937's output, so a seed gives the same image on every platform.
    std::mt19937 gen(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (char &c : b)
        c = char(gen() & 0xFF);
    return b;
}

bool WritePackage(const QString &path, const QByteArray &image, uint32_t fwVersion)
{
    // The names in the manifest must equal the entry names below, and the init packet must come
    // from the same image bytes, as it records their size and hash.
    return WriteZip(
        path,
        {{QStringLiteral("manifest.json"), ManifestFor(QStringLiteral("app.bin"), QStringLiteral("app.dat"))},
         {QStringLiteral("app.bin"), image},
         {QStringLiteral("app.dat"), InitPacketFor(image, fwVersion)}});
}

} // namespace wd::fw::test
