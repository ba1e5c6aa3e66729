#pragma once
// Writes firmware packages for tests: a zip holding manifest.json in the
// layout Nordic's packaging tool writes, the image and its init packet.
#include "firmware/dfu_init_packet.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QPair>
#include <QString>

namespace wd::fw::test {

using ZipEntries = QList<QPair<QString, QByteArray>>;

// Writes `entries` (name, content) as a zip archive, in order; stored or
// deflated. False when the file cannot be written.
bool WriteZip(const QString &path, const ZipEntries &entries, bool deflate = false);

// The manifest of one application image, eight lines, four-space indent.
QByteArray ManifestFor(const QString &binFile, const QString &datFile);

// An init packet describing `image` as an application of version `fwVersion`.
QByteArray InitPacketFor(const QByteArray &image, uint32_t fwVersion, bool isSigned = true);

// A pseudo-random image (incompressible), the same for the same seed.
QByteArray RandomImage(int size, uint32_t seed);

// A whole package: manifest, image "app.bin", init packet "app.dat".
bool WritePackage(const QString &path, const QByteArray &image, uint32_t fwVersion = 7);

// A zip bomb: `entries` in order, with the entry `bombName` (where it is
// listed, its content ignored) made of `bombBytes` zero bytes, deflated and
// written in pieces (the test never holds it whole).
bool WriteBombZip(const QString &path, const ZipEntries &entries, const QString &bombName, qint64 bombBytes);

// Makes the archive's local and central headers of `entryName` claim
// `size` uncompressed bytes: a directory that lies.
bool PatchDeclaredSize(const QString &path, const QString &entryName, uint32_t size);

} // namespace wd::fw::test
