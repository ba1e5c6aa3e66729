// The package reader on real archives: extraction, the manifest check by
// line position, loading and clean-up; and the two packages made by Nordic's
// own tool; the reader that opens a package on a worker thread.
#include "dfu_test_package.h"
#include "firmware/dfu_init_packet.h"
#include "firmware/dfu_package.h"
#include "firmware/dfu_package_reader.h"
#include "firmware/dfu_texts.h"
#include "tests/support/wait_for.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <sys/resource.h>

using namespace wd::fw;
using namespace wd::fw::test;

namespace {
// Each test builds or copies an archive in its own QTemporaryDir, opens it and compares the result
// code, the bytes handed back and what is left on disk. OpenPackage extracts into a folder beside
// the archive, named after it without ".zip", so a test can check the disk by path alone.
// CDfuPackage is driven directly in the first group; the last test drives CDfuPackageReader, which
// does the same work off the calling thread and passes the result on through TakePackage. The
// temporary folders keep the fixtures in the source tree untouched, and CleanUp is called wherever
// a test looks for leftovers of an opened package.
const QString kFixtures = QStringLiteral(WD_SOURCE_DIR "/../shared/fixtures/dfu");

// toHex() gives lower-case digits, so expected digests in the tables must be written in lower case
// to match.
QByteArray Sha256Hex(const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }

// Lists files by path relative to dir, calling itself for each subfolder and putting that folder's
// name in front. Folders themselves are not reported, so an empty one leaves no trace in the
// result.
QStringList FilesUnder(const QString &dir)
{
    QStringList out;
    QDir d(dir);
    for (const QFileInfo &fi : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (fi.isDir())
            for (const QString &f : FilesUnder(fi.filePath()))
                out << fi.fileName() + u'/' + f;
        else
            out << fi.fileName();
    }
    // Sorting goes by character code, which fixes the order the expected lists must use:
    // "deep/pkg.zip" comes before "deep/pkg/..." because '.' sorts before '/', and "Windows" comes
    // before "etc".
    out.sort();
    return out;
}
} // namespace

TEST(DfuPackage, NordicToolPackagesOpenLoadAndCleanUp)
{
    // The size and digest describe the raw image inside the archive, so they catch an image that
    // was cut short or altered on its way through extraction and loading.
    struct Case {
        const char *zip;
        int size;
        uint32_t version;
        const char *sha;
    } cases[] = {
        {"wr2_app_40k.zip", 40000, 3, "0d02c2304a7682361c1cdc492f638bb38e96ae4cf5fb7a5b36ed180d820f53d8"},
        {"wr2_app_200k.zip", 204800, 4, "bbfa5bd64f9af8c04b4950881813c38e7844ed98ac744ca01e615d30a756e7c2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zip);
        QTemporaryDir tmp;
        const QString zip = tmp.filePath(QString::fromLatin1(c.zip));
        // The archive is copied first because opening it writes a folder next to it, which must
        // not happen among the fixtures.
        ASSERT_TRUE(QFile::copy(kFixtures + u'/' + QString::fromLatin1(c.zip), zip));
        CDfuPackage pkg;
        ASSERT_EQ(pkg.OpenPackage(zip), kPackageOk);
        // chopped(4) takes off ".zip": "wr2_app_40k.zip" must be extracted into the folder
        // "wr2_app_40k" beside it.
        EXPECT_EQ(pkg.PackageFolder(), zip.chopped(4));
        EXPECT_EQ(pkg.ManifestPath(), zip.chopped(4) + QStringLiteral("/manifest.json"));
        EXPECT_EQ(pkg.ImageTypeKey(), QStringLiteral("application"));
        EXPECT_EQ(pkg.Image().size(), c.size);
        EXPECT_EQ(Sha256Hex(pkg.Image()), QByteArray(c.sha));
        const auto init = ParseInitPacket(pkg.InitPacket());
        // This has to be an ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(init.has_value());
        EXPECT_TRUE(init->isSigned);
        EXPECT_EQ(init->fwVersion, c.version);
        EXPECT_EQ(init->appSize, uint32_t(c.size));
        // The init packet holds the digest with its bytes in reverse order. A copy is turned round
        // here so that it can be compared with the ordinary SHA-256 in the table.
        QByteArray hash = init->hash;
        std::reverse(hash.begin(), hash.end());
        EXPECT_EQ(hash.toHex(), QByteArray(c.sha));

        pkg.CleanUp();
        EXPECT_FALSE(QFileInfo::exists(pkg.PackageFolder()));
        // The archive belongs to the user, so cleaning up takes away the extracted folder and
        // leaves the zip.
        EXPECT_TRUE(QFileInfo::exists(zip));
    }
}

TEST(DfuPackage, ManifestCheckedByLinePosition)
{
    const QByteArray image = RandomImage(12000, 1);
    const QByteArray dat = InitPacketFor(image, 2);
    const QByteArray good = ManifestFor(QStringLiteral("app.bin"), QStringLiteral("app.dat"));
    // Swaps the two entries through the placeholder XXX. Replacing bin_file by dat_file directly
    // would leave two equal dat_file entries, and the next replacement would then change both.
    // Each key keeps its own value, so nothing but the order differs from the good manifest.
    QByteArray swapped = good;
    swapped.replace("\"bin_file\": \"app.bin\"", "\"XXX\"")
        .replace("\"dat_file\": \"app.dat\"", "\"bin_file\": \"app.bin\"")
        .replace("\"XXX\"", "\"dat_file\": \"app.dat\"");
    // Spaces and line breaks are equal white space in JSON, so this manifest means the same as the
    // good one. Its refusal shows that the lines themselves are what counts.
    QByteArray oneLine = good;
    oneLine.replace('\n', ' ');
    // withManifest separates an archive without a manifest from one whose manifest has unusable
    // content, because the two give different results. The CRLF case shows that a carriage return
    // at the end of a line does no harm.
    struct Case {
        const char *what;
        QByteArray manifest;
        bool withManifest;
        int result;
    } cases[] = {
        {"good", good, true, kPackageOk},
        {"bin_file after dat_file", swapped, true, kPackageManifestData},
        {"one line", oneLine, true, kPackageManifestData},
        {"four lines", "{\n\"manifest\": {\n\"application\": {\n\"bin_file\": \"app.bin\"", true, kPackageManifestData},
        {"CRLF lines", QByteArray(good).replace("\n", "\r\n"), true, kPackageOk},
        {"no manifest", {}, false, kPackageManifestOpen},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString zip = tmp.filePath(QStringLiteral("band_app.zip"));
        ZipEntries entries{{QStringLiteral("app.bin"), image}, {QStringLiteral("app.dat"), dat}};
        // The manifest goes in front, so the archive's entries are in the order manifest, image,
        // init packet.
        if (c.withManifest)
            entries.prepend({QStringLiteral("manifest.json"), c.manifest});
        ASSERT_TRUE(WriteZip(zip, entries, true));
        CDfuPackage pkg;
        const int r = pkg.OpenPackage(zip);
        EXPECT_EQ(r, c.result);
        if (r != kPackageOk) {
            // A refused package leaves nothing behind.
            EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("band_app"))));
            // Result texts are numbered one higher than package results, hence r + 1. The two
            // refusals in this table have different texts, and r picks the one to expect.
            EXPECT_EQ(DfuResultText(r + 1),
                      r == 6 ? QStringLiteral("DFU File Data Error!") : QStringLiteral("DFU Error Json File!"));
        } else {
            // On success both parts must come back byte for byte, which also shows that image and
            // init packet were not exchanged.
            EXPECT_EQ(pkg.Image(), image);
            EXPECT_EQ(pkg.InitPacket(), dat);
        }
    }
}

TEST(DfuPackage, MissingFilesAndPathsReportTheirResult)
{
    QTemporaryDir tmp;
    // One object serves all the calls below, so a failed open must leave it fit for the next one.
    CDfuPackage pkg;
    // An empty path has its own result and is not reported as a file that cannot be opened.
    EXPECT_EQ(pkg.OpenPackage(QString()), kPackageEmptyPath);
    EXPECT_EQ(pkg.OpenPackage(tmp.filePath(QStringLiteral("absent.zip"))), kPackageOpenError);
    // Not a zip archive at all.
    const QString junk = tmp.filePath(QStringLiteral("junk.zip"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(20000, 'x'));
    // Closing flushes the buffered bytes, so the reader finds the whole file on disk.
    f.close();
    EXPECT_EQ(pkg.OpenPackage(junk), kPackageOpenError);
    // The manifest names an image the archive lacks.
    const QString zip = tmp.filePath(QStringLiteral("nobin.zip"));
    // The manifest itself is well formed here, so the failure comes from the absent app.bin and is
    // reported as an open error, not as bad manifest data.
    ASSERT_TRUE(
        WriteZip(zip,
                 {{QStringLiteral("manifest.json"), ManifestFor(QStringLiteral("app.bin"), QStringLiteral("app.dat"))},
                  {QStringLiteral("app.dat"), QByteArray("dat")}}));
    EXPECT_EQ(pkg.OpenPackage(zip), kPackageOpenError);
}

TEST(DfuPackage, SizeCheckBeforeTheBandIsSwitched)
{
    QTemporaryDir tmp;
    // Makes a file of exactly the given size. The QFile is destroyed on return, which flushes and
    // closes it before its size is checked.
    auto make = [&](const char *name, int size) {
        const QString p = tmp.filePath(QString::fromLatin1(name));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, '\0'));
        return p;
    };
    // The lower limit is inclusive: 10240 bytes pass and 10239 do not. The file holds nothing but
    // zeros and still passes, so this check goes by size and leaves the content to OpenPackage.
    EXPECT_EQ(CheckPackageFile(make("exact.zip", 10240)), kFileOk);
    EXPECT_EQ(CheckPackageFile(make("short.zip", 10239)), kFileTooSmall);
    EXPECT_EQ(CheckPackageFile(tmp.filePath(QStringLiteral("none.zip"))), kFileNotFound);
    EXPECT_EQ(CheckPackageFile(QString()), kFileEmptyPath);
    // A folder exists under this path, yet it counts as not found because it is not a file.
    EXPECT_EQ(CheckPackageFile(tmp.path()), kFileNotFound);
}

TEST(DfuPackage, EntryNamesStayInsideThePackageFolder)
{
    // Both slash styles separate parts, while drive letters, leading slashes and "." parts vanish.
    // A ".." removes the part before it, or nothing at the top: in "a/../../b/../evil2.txt" the
    // first removes a, the second finds nothing, the third removes b, and evil2.txt remains. A
    // name with no parts left becomes empty.
    struct Case {
        const char *entry;
        const char *kept;
    } names[] = {
        {"manifest.json", "manifest.json"},
        {"sub/app.bin", "sub/app.bin"},
        {"../evil.txt", "evil.txt"},
        {"a/../../b/../evil2.txt", "evil2.txt"},
        {"/etc/evil3.txt", "etc/evil3.txt"},
        {"\\\\server\\share\\evil4.txt", "server/share/evil4.txt"},
        {"C:\\Windows\\evil5.txt", "Windows/evil5.txt"},
        {"c:/x/..\\evil6.txt", "evil6.txt"},
        {"./x/./y.txt", "x/y.txt"},
        {"..", ""},
    };
    for (const Case &c : names)
        EXPECT_EQ(SafeEntryName(QString::fromLatin1(c.entry)), QString::fromLatin1(c.kept)) << c.entry;

    // And on a real archive: nothing lands outside the folder.
    QTemporaryDir tmp;
    // The archive sits one level down so that a file escaping through "../" would land in "deep",
    // still inside the temporary folder, where the listing below would show it.
    const QString inner = tmp.filePath(QStringLiteral("deep/pkg.zip"));
    QDir().mkpath(tmp.filePath(QStringLiteral("deep")));
    ZipEntries entries;
    // The raw, uncleaned names go into the archive, so the extraction has to apply the rule for
    // itself.
    for (const Case &c : names)
        entries.append({QString::fromLatin1(c.entry), QByteArray(c.entry)});
    ASSERT_TRUE(WriteZip(inner, entries));
    // The table includes the entry "..", whose cleaned name is empty. The extraction must skip it
    // and still succeed.
    ASSERT_TRUE(ExtractArchive(inner, tmp.filePath(QStringLiteral("deep/pkg"))));
    // The listing starts at the temporary folder, not at the package folder, so strays are seen
    // too. Ten entries went in and nine files are expected besides the archive, since ".." yields
    // none.
    EXPECT_EQ(FilesUnder(tmp.path()),
              (QStringList{"deep/pkg.zip", "deep/pkg/Windows/evil5.txt", "deep/pkg/etc/evil3.txt", "deep/pkg/evil.txt",
                           "deep/pkg/evil2.txt", "deep/pkg/evil6.txt", "deep/pkg/manifest.json",
                           "deep/pkg/server/share/evil4.txt", "deep/pkg/sub/app.bin", "deep/pkg/x/y.txt"}));
}

TEST(DfuPackage, CleanUpRemovesEverythingExtractedButKeepsTheUsersFiles)
{
    const QByteArray image = RandomImage(11000, 2);
    QTemporaryDir tmp;
    const QString zip = tmp.filePath(QStringLiteral("four.zip"));
    // The manifest names neither readme.txt nor the nested more.txt. They make sure that cleaning
    // up covers every extracted entry and its subfolders, not just the three files that are
    // loaded.
    ASSERT_TRUE(
        WriteZip(zip,
                 {{QStringLiteral("manifest.json"), ManifestFor(QStringLiteral("app.bin"), QStringLiteral("app.dat"))},
                  {QStringLiteral("app.bin"), image},
                  {QStringLiteral("app.dat"), InitPacketFor(image, 1)},
                  {QStringLiteral("readme.txt"), QByteArray("fourth")},
                  {QStringLiteral("notes/deep/more.txt"), QByteArray("fifth")}}));
    CDfuPackage pkg;
    ASSERT_EQ(pkg.OpenPackage(zip), kPackageOk);
    pkg.CleanUp();
    // The other files were the package's too: the folder goes with them.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("four"))));

    // A folder of the package's name that held the user's files before
    // keeps them when the manifest is refused.
    const QString zip2 = tmp.filePath(QStringLiteral("mine.zip"));
    // The folder exists before the package is opened, and OpenPackage will use this same folder
    // because the archive is called mine.zip.
    QDir().mkpath(tmp.filePath(QStringLiteral("mine")));
    QFile own(tmp.filePath(QStringLiteral("mine/notes.txt")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("keep me");
    own.close();
    ASSERT_TRUE(
        WriteZip(zip2, {{QStringLiteral("manifest.json"), QByteArray("{}")}, {QStringLiteral("app.bin"), image}}));
    // The manifest "{}" is a single line, so the package is refused, and the refusal must undo the
    // extraction without a call to CleanUp.
    EXPECT_EQ(pkg.OpenPackage(zip2), kPackageManifestData);
    // An exact list is compared: the user's file is still there, and neither manifest.json nor
    // app.bin remains beside it.
    EXPECT_EQ(FilesUnder(tmp.filePath(QStringLiteral("mine"))), QStringList{QStringLiteral("notes.txt")});
}

namespace {
// Peak resident memory of this process, in KB.
long PeakRssKb()
{
    // Linux reports ru_maxrss in kilobytes. The value is a high-water mark that does not fall when
    // memory is freed, so the difference of two readings shows how far the peak has risen between
    // them.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
} // namespace

// Packages that expand past what a band can hold, or hold more than their
// directory says, are refused before a band would be switched, quickly and
// without holding the expansion in memory or on disk.
TEST(DfuPackage, BombsAndOversizedEntriesAreRefusedQuicklyWithBoundedMemory)
{
    QTemporaryDir tmp;
    const QByteArray image = RandomImage(40000, 71);
    const QByteArray manifest = ManifestFor(QStringLiteral("app.bin"), QStringLiteral("app.dat"));
    // A complete, matching package. Each case below spoils one thing in it, so the refusal can be
    // put down to that change.
    const ZipEntries usual{{QStringLiteral("manifest.json"), manifest},
                           {QStringLiteral("app.bin"), image},
                           {QStringLiteral("app.dat"), InitPacketFor(image, 3)}};
    // Long runs of zeros compress to very little, which keeps the archives small while an entry
    // expands to as much as 64 MiB. The case at kMaxImageBytes + 1 pins the image limit to the
    // byte. A lieAbout of -1 leaves the sizes in the headers true.
    struct Case {
        const char *what;
        QString bomb;       // entry made of zeros
        qint64 bombBytes;   // its size
        int lieAbout = -1;  // claim this size in the headers instead
        int expected;
    } cases[] = {
        {"image of 64 MiB", QStringLiteral("app.bin"), 64LL << 20, -1, kPackageManifestData},
        {"image one byte over the flash", QStringLiteral("app.bin"), kMaxImageBytes + 1, -1, kPackageManifestData},
        {"manifest of 1 MiB", QStringLiteral("manifest.json"), 1LL << 20, -1, kPackageManifestData},
        {"init packet of 1 MiB", QStringLiteral("app.dat"), 1LL << 20, -1, kPackageManifestData},
        {"extra entry of 64 MiB", QStringLiteral("extra.bin"), 64LL << 20, -1, kPackageManifestData},
        // The directory claims 40000 bytes; the data expands to 64 MiB.
        {"image lying about its size", QStringLiteral("app.bin"), 64LL << 20, 40000, kPackageOpenError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZipEntries entries = usual;
        // The other bomb names are already among the usual entries. This one is not, so it is
        // added empty, and its size comes from bombBytes.
        if (c.bomb == QLatin1String("extra.bin"))
            entries.append({c.bomb, {}});
        const QString zip = tmp.filePath(QStringLiteral("bomb.zip"));
        // All cases share one file name, so the previous archive is removed before the next is
        // written.
        QFile::remove(zip);
        ASSERT_TRUE(WriteBombZip(zip, entries, c.bomb, c.bombBytes));
        if (c.lieAbout >= 0) {
            // With 40000 claimed, a check of the declared sizes has nothing to object to. The lie
            // comes out while the data is expanded, which is why this case expects an open error
            // where the honest 64 MiB image gives kPackageManifestData.
            ASSERT_TRUE(PatchDeclaredSize(zip, c.bomb, uint32_t(c.lieAbout)));
        }
        // Read after the archive has been built, so that memory used for building it is not
        // counted against the reader.
        const long rssBefore = PeakRssKb();
        QElapsedTimer t;
        t.start();
        CDfuPackage pkg;
        const int result = pkg.OpenPackage(zip);
        EXPECT_LT(t.elapsed(), 1000) << "refused within a second";
        EXPECT_EQ(result, c.expected);
        EXPECT_FALSE(DfuResultText(result + 1).isEmpty());
        // The limit is 16 MiB, a quarter of the 64 MiB expansion, so holding the whole entry even
        // once would push a fresh peak past it.
        EXPECT_LT(PeakRssKb() - rssBefore, 16 * 1024) << "the expansion is never held in memory";
        EXPECT_TRUE(pkg.Image().isEmpty());
        // CleanUp is also called after a refusal, where it must do no harm.
        pkg.CleanUp();
        EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("bomb")))) << "nothing left on disk";
    }
    // Too many entries.
    ZipEntries many = usual;
    // The extras alone reach kMaxPackageEntries; with the three usual entries the archive is three
    // over the limit.
    for (int i = 0; i < int(kMaxPackageEntries); ++i)
        many.append({QStringLiteral("extra%1.txt").arg(i), QByteArray("x")});
    const QString manyZip = tmp.filePath(QStringLiteral("many.zip"));
    ASSERT_TRUE(WriteZip(manyZip, many));
    CDfuPackage pkg;
    EXPECT_EQ(pkg.OpenPackage(manyZip), kPackageManifestData);
    // The directory check has its own result, kArchiveTooBig, which OpenPackage reports as
    // kPackageManifestData.
    EXPECT_EQ(CheckArchiveDirectory(manyZip), kArchiveTooBig);
}

// The init packet must describe the image it comes with: type, size and
// SHA-256 (stored reversed); otherwise the package is refused.
TEST(DfuPackage, InitPacketDescribingAnotherImageIsRefused)
{
    QTemporaryDir tmp;
    const QByteArray image = RandomImage(30000, 72);
    QByteArray oneByte = image;
    // Flipping one bit keeps the length at 30000, so the size check cannot notice it and the
    // digest has to.
    oneByte[12345] = char(oneByte[12345] ^ 1);
    // Each variant starts from a freshly parsed valid packet and changes a single field, so one
    // check at a time is put to the test.
    DfuInitCommand bootloader = *ParseInitPacket(InitPacketFor(image, 3));
    bootloader.type = 2;
    DfuInitCommand longer = *ParseInitPacket(InitPacketFor(image, 3));
    longer.appSize += 1;
    DfuInitCommand notReversed = *ParseInitPacket(InitPacketFor(image, 3));
    // The right digest in its natural byte order, which must not be accepted in place of the
    // reversed one.
    notReversed.hash = QCryptographicHash::hash(image, QCryptographicHash::Sha256);
    DfuInitCommand md5 = *ParseInitPacket(InitPacketFor(image, 3));
    // The digest bytes stay correct and the type number alone changes, so the refusal has to come
    // from the type.
    md5.hashType = 2;
    struct Case {
        const char *what;
        QByteArray bin, dat;
        int expected;
    } cases[] = {
        {"matching", image, InitPacketFor(image, 3), kPackageOk},
        {"one byte of the image changed", oneByte, InitPacketFor(image, 3), kPackageManifestData},
        {"bootloader type for an application", image, EncodeInitPacket(bootloader), kPackageManifestData},
        {"size one byte more", image, EncodeInitPacket(longer), kPackageManifestData},
        {"hash not reversed", image, EncodeInitPacket(notReversed), kPackageManifestData},
        {"another hash type", image, EncodeInitPacket(md5), kPackageManifestData},
        {"not an init packet", image, QByteArray(141, 'x'), kPackageManifestData},
        {"empty image", QByteArray(), InitPacketFor(image, 3), kPackageManifestData},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = tmp.filePath(QStringLiteral("pkg.zip"));
        QFile::remove(zip);
        ASSERT_TRUE(
            WriteZip(zip, {{QStringLiteral("manifest.json"), ManifestFor(QStringLiteral("app.bin"), QStringLiteral("app.dat"))},
                           {QStringLiteral("app.bin"), c.bin},
                           {QStringLiteral("app.dat"), c.dat}}));
        CDfuPackage pkg;
        EXPECT_EQ(pkg.OpenPackage(zip), c.expected);
        // Runs the same check without an archive. It must give the result OpenPackage gave, which
        // ties the package's refusal to the init packet.
        EXPECT_EQ(CheckInitPacketAgainstImage(c.dat, c.bin, QStringLiteral("application")), c.expected);
        pkg.CleanUp();
    }
    // The fixtures made by Nordic's tool describe their images.
    for (const char *name : {"wr2_app_40k.zip", "wr2_app_200k.zip"}) {
        SCOPED_TRACE(name);
        const QString zip = tmp.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(kFixtures + u'/' + QString::fromLatin1(name), zip));
        CDfuPackage pkg;
        EXPECT_EQ(pkg.OpenPackage(zip), kPackageOk);
        // Here the type key comes from the opened package, not from a literal, so the manifest's
        // key is checked together with its init packet.
        EXPECT_EQ(CheckInitPacketAgainstImage(pkg.InitPacket(), pkg.Image(), pkg.ImageTypeKey()), kPackageOk);
        pkg.CleanUp();
    }
}

// The reader opens the package on its worker and hands it to the thread that
// owns it: one end per read (Wait() included), the package taken whole, and
// nothing left on disk by a refused package or a reader gone mid-read.
TEST(DfuPackageReader, ReadsOnItsWorkerAndHandsThePackageOver)
{
    QTemporaryDir tmp;
    const QString good = tmp.filePath(QStringLiteral("wr2_app_40k.zip"));
    ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/wr2_app_40k.zip"), good));
    const QByteArray image = RandomImage(40000, 72);
    const QByteArray manifest = ManifestFor(QStringLiteral("app.bin"), QStringLiteral("app.dat"));
    // Three archives: one that opens, one refused for its expanded size and one refused for its
    // manifest lines. The empty app.bin below is a placeholder that WriteBombZip fills with 64 MiB
    // of zeros.
    const QString bomb = tmp.filePath(QStringLiteral("bomb.zip"));
    ASSERT_TRUE(WriteBombZip(bomb,
                             {{QStringLiteral("manifest.json"), manifest},
                              {QStringLiteral("app.bin"), {}},
                              {QStringLiteral("app.dat"), InitPacketFor(image, 3)}},
                             QStringLiteral("app.bin"), 64LL << 20));
    const QString oneLine = tmp.filePath(QStringLiteral("oneline.zip"));
    ASSERT_TRUE(WriteZip(oneLine, {{QStringLiteral("manifest.json"), QByteArray(manifest).replace('\n', ' ')},
                                   {QStringLiteral("app.bin"), image},
                                   {QStringLiteral("app.dat"), InitPacketFor(image, 3)}}));
    struct Case {
        QString zip;
        int expected;
        const char *sha; // of the image handed over
    } cases[] = {
        {good, kPackageOk, "0d02c2304a7682361c1cdc492f638bb38e96ae4cf5fb7a5b36ed180d820f53d8"},
        {bomb, kPackageManifestData, nullptr},
        {oneLine, kPackageManifestData, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.zip));
        CDfuPackageReader reader;
        QList<int> ends;
        // A lambda connected without a context object runs in whichever thread emits the signal.
        // The plain list is usable here because the reader emits finished on the thread that owns
        // it.
        QObject::connect(&reader, &CDfuPackageReader::finished, [&](int r) { ends << r; });
        ASSERT_TRUE(reader.Read(c.zip));
        // The reader stays busy until its end has been delivered, so this is refused even if the
        // worker has already finished: no event has been processed since Read().
        EXPECT_FALSE(reader.Read(c.zip)) << "one read at a time";
        EXPECT_TRUE(ends.isEmpty()) << "the end comes from the event loop";
        ASSERT_TRUE(WaitFor([&] { return !ends.isEmpty(); }, 20000));
        // One more round of events gives a duplicate end the chance to arrive before the list is
        // compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(ends, QList<int>{c.expected});
        CDfuPackage package;
        // After this call the local package answers for the extracted files, and its CleanUp
        // removes them. It is also called for refused archives, where there is no image to take.
        reader.TakePackage(package);
        if (c.sha) {
            EXPECT_EQ(Sha256Hex(package.Image()), QByteArray(c.sha));
            // Handing the package over must not delete its files; they stay until CleanUp.
            EXPECT_TRUE(QFileInfo::exists(package.ManifestPath()));
        }
        package.CleanUp();
        EXPECT_FALSE(QFileInfo::exists(c.zip.chopped(4))) << "nothing extracted is left";
    }

    // Wait() ends the read at once; the end posted by the worker is not a
    // second end, nor the end of the next read.
    {
        CDfuPackageReader reader;
        QList<int> ends;
        QObject::connect(&reader, &CDfuPackageReader::finished, [&](int r) { ends << r; });
        ASSERT_TRUE(reader.Read(oneLine));
        EXPECT_EQ(reader.Wait(), kPackageManifestData);
        // No events have been processed yet, so this one end was emitted from within Wait()
        // itself.
        EXPECT_EQ(ends, QList<int>{kPackageManifestData});
        // The second read starts while the first worker's posted end may still be queued. Were
        // that end taken for the new read, the list would show kPackageManifestData twice.
        ASSERT_TRUE(reader.Read(good));
        QCoreApplication::processEvents(); // the first read's posted end
        ASSERT_TRUE(WaitFor([&] { return ends.size() == 2; }, 20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(ends, (QList<int>{kPackageManifestData, kPackageOk}));
        CDfuPackage package;
        reader.TakePackage(package);
        EXPECT_EQ(package.Image().size(), 40000);
        package.CleanUp();
    }

    // A reader destroyed mid-read (its view left) waits for the worker and
    // removes what it extracted.
    {
        auto reader = std::make_unique<CDfuPackageReader>();
        ASSERT_TRUE(reader->Read(good));
        // Destruction has to block until the worker is done; otherwise the worker could go on
        // writing files after the removal. The check that follows relies on this, as it does not
        // wait.
        reader.reset();
        EXPECT_FALSE(QFileInfo::exists(good.chopped(4)));
        QCoreApplication::processEvents(); // its posted end goes nowhere
    }
}
