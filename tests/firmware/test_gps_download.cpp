// The GPS download run on the real engine and protocol, with a recording
// device manager standing in for the band: what goes out, in which frames,
// and how each way of ending is logged.
#include "firmware/gps_download.h"
#include "tests/control/engine_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace wd::fw;

namespace {

struct Entry {
    int kind;
    QString text;
};

class GpsDownloadTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_TRUE(images.isValid());
        // File 0 is 7000 bytes, file 1 is empty, the others small.
        const int sizes[kGpsFileCount] = {7000, 0, 100, 3072, 5};
        for (int i = 0; i < kGpsFileCount; ++i)
            WriteImage(DefaultGpsFiles().at(i), Pattern(sizes[i], i));
        run = std::make_unique<CGpsDownload>(*engine, QStringList(), images.path());
        QObject::connect(run.get(), &CGpsDownload::logAppended, [this](int kind, const QString &text) {
            log.push_back({kind, text});
        });
    }
    void TearDown() override
    {
        run.reset();
        EngineTest::TearDown();
    }

    static QByteArray Pattern(int size, int seed)
    {
        QByteArray b(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            b[i] = char((i * 7 + seed * 31) & 0xFF);
        return b;
    }
    void WriteImage(const QString &name, const QByteArray &bytes)
    {
        QFile f(QDir(images.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void StartRun()
    {
        run->Start();
        QTRY_VERIFY(run->IsRunning() || run->IsFinished());
        Drain();
    }
    // Code and payload of frame i sent so far.
    uint8_t Code(size_t i) const { return dev->sent.at(i).at(3); }
    QByteArray Payload(size_t i) const
    {
        const Bytes &f = dev->sent.at(i);
        return QByteArray(reinterpret_cast<const char *>(f.data()) + 4, int(f.size()) - 6);
    }
    // Acknowledges whatever went out last with status 0 until `until` holds.
    void AckUntil(const std::function<bool()> &until)
    {
        for (int guard = 0; guard < 100 && !until(); ++guard) {
            const uint8_t code = Code(dev->sent.size() - 1);
            ASSERT_TRUE(code == 0x39 || code == 0x3A) << int(code);
            Ack(uint8_t(code + 0x40), {0, 0, 0, 0, 0});
            Drain();
        }
    }
    // Erase with `steps` answers of 16, then the end of the erase.
    void Erase(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            ASSERT_EQ(Code(dev->sent.size() - 1), 0x26);
            Ack(0x66, {0x10, 0, 0, 0, 0});
            Drain();
        }
        Ack(0x66, {0, 0, 0, 0, 0});
        Drain();
    }
    bool Logged(int kind, const QString &text) const
    {
        for (const Entry &e : log)
            if (e.kind == kind && e.text.contains(text))
                return true;
        return false;
    }
    QString LogText() const
    {
        QString t;
        for (const Entry &e : log)
            t += QString::number(e.kind) + u' ' + e.text;
        return t;
    }

    QTemporaryDir images;
    std::unique_ptr<CGpsDownload> run;
    std::vector<Entry> log;
};

} // namespace

TEST_F(GpsDownloadTest, FilesGoOutAtTheirAddressesInWholeBlocksAndTheBandsResultEndsTheRun)
{
    StartRun();
    EXPECT_EQ(band.m_bBusy, 1);
    ASSERT_EQ(dev->sent.size(), 1u);
    EXPECT_EQ(Code(0), 0x26);
    EXPECT_EQ(Payload(0), QByteArray(10, '\0')) << "erase of data kind 0";
    // The band needs more erase steps than the 29 the log expects.
    Erase(31);
    EXPECT_TRUE(Logged(kGpsWhite, QStringLiteral("Erase data 1 of 29\r\n")));
    EXPECT_TRUE(Logged(kGpsWhite, QStringLiteral("Erase data 31 of 29\r\n")));
    EXPECT_TRUE(Logged(kGpsWhite, QStringLiteral("データ削除完了!\r\n")));
    const size_t firstFile = dev->sent.size() - 1;

    AckUntil([&] { return Code(dev->sent.size() - 1) == 0x3B || dev->sent.size() > 60; });
    ASSERT_EQ(Code(dev->sent.size() - 1), 0x3B);
    EXPECT_EQ(Payload(dev->sent.size() - 1), QByteArray("WrenDkPC", 8));

    // The frames after the erase: address, blocks, address, ...
    struct Seen {
        QByteArray address;
        std::vector<int> blocks;
        QByteArray bytes;
    };
    std::vector<Seen> files;
    for (size_t i = firstFile; i + 1 < dev->sent.size(); ++i) {
        if (Code(i) == 0x39) {
            files.push_back({Payload(i), {}, {}});
        } else {
            ASSERT_EQ(Code(i), 0x3A);
            ASSERT_FALSE(files.empty());
            files.back().blocks.push_back(int(Payload(i).size()));
            files.back().bytes += Payload(i);
        }
    }
    ASSERT_EQ(files.size(), size_t(kGpsFileCount));
    EXPECT_EQ(files[0].blocks, (std::vector<int>{3072, 3072, 856}));
    EXPECT_EQ(files[0].address, QByteArray::fromHex("0000C201"));
    EXPECT_TRUE(files[1].blocks.empty()) << "an empty file is its address alone";
    EXPECT_EQ(files[3].blocks, (std::vector<int>{3072}));
    EXPECT_EQ(files[4].address, QByteArray::fromHex("00B0DA01"));
    const int sizes[kGpsFileCount] = {7000, 0, 100, 3072, 5};
    for (int i = 0; i < kGpsFileCount; ++i)
        EXPECT_EQ(files[size_t(i)].bytes, Pattern(sizes[i], i)) << "file " << i;
    EXPECT_TRUE(
        Logged(kGpsWhite, QStringLiteral("Open gnss_config.bin for download, Address = 0x1DAB000, Size = 0x5 \r\n")));

    // A progress text of kind 2 is shown in green and the run goes on; the
    // 5-byte status frame is the result.
    QByteArray progress("\x02"
                        "Flash written",
                        14);
    Ack(0x7B, Bytes(progress.begin(), progress.end()));
    Drain();
    EXPECT_TRUE(Logged(kGpsGreen, QStringLiteral("Flash written")));
    EXPECT_FALSE(LogText().contains(QChar(2))) << "the kind byte is not text";
    EXPECT_TRUE(run->IsRunning());
    Ack(0x7B, {0, 0, 0, 0, 0});
    Drain();
    EXPECT_TRUE(run->IsFinished() && run->Succeeded());
    EXPECT_TRUE(Logged(kGpsGreen, QStringLiteral("GPS update OK.\r\n")));
    EXPECT_EQ(log.back().kind, kGpsOrange);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\] Total \\d+ s\r\n$"))
                    .match(log.back().text)
                    .hasMatch())
        << qPrintable(log.back().text);
    EXPECT_EQ(band.m_bBusy, 0);
}

TEST_F(GpsDownloadTest, MissingImageIsRefusedBeforeAnyErase)
{
    QFile::remove(QDir(images.path()).filePath(QStringLiteral("gnss_demo.bin")));
    StartRun();
    EXPECT_TRUE(dev->sent.empty()) << "nothing sent, the band's data is intact";
    EXPECT_TRUE(Logged(kGpsRed, QStringLiteral("Open gps files error\r\n")));
    EXPECT_TRUE(Logged(kGpsRed, QStringLiteral("GPS update Error.\r\n")));
    EXPECT_TRUE(run->IsFinished() && !run->Succeeded());
    EXPECT_EQ(band.m_bBusy, 0);
}

TEST_F(GpsDownloadTest, EveryWayOfFailingEndsTheRunAndSendsNothingMore)
{
    enum class Fault { ErrorStatusMidFile, ProgressKind3, Silence, EraseError, LinkEnded };
    const struct {
        Fault fault;
        const char *name;
        const char *logged; // red
        int linkEvent = 0;  // the device event that ends the link (Fault::LinkEnded)
        bool beforeBegin = false;
    } cases[] = {
        {Fault::ErrorStatusMidFile, "error status on a data block", "GPS update Error."},
        {Fault::ProgressKind3, "progress of kind 3", "receiver refused"},
        {Fault::Silence, "no reply", "No answer from the band within 1 s"},
        {Fault::EraseError, "erase refused", "GPS update Error."},
        // The link ends mid-file: the run ends then, not at its reply limit.
        {Fault::LinkEnded, "Bluetooth link lost", "The link to the band was lost", kDevEventBleLinkLost},
        {Fault::LinkEnded, "port closed", "The link to the band was lost", kDevEventLinkClosed},
        {Fault::LinkEnded, "link lost before the run began", "The link to the band was lost", kDevEventBleLinkLost,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dev->sent.clear();
        log.clear();
        run = std::make_unique<CGpsDownload>(*engine, QStringList(), images.path());
        QObject::connect(run.get(), &CGpsDownload::logAppended, [this](int kind, const QString &text) {
            log.push_back({kind, text});
        });
        // Where the link ends the run, no reply limit may end it first.
        const bool link = c.fault == Fault::LinkEnded;
        run->SetReplyLimits(link ? 600000 : 300, link ? 600000 : 300);
        if (c.beforeBegin) {
            run->Start();
            engine->OnDevEvent(c.linkEvent, 0);
            EXPECT_TRUE(run->IsFinished()) << "the run ends with the link, before it began";
            QTest::qWait(2 * CGpsDownload::kStartDelayMs);
            EXPECT_TRUE(dev->sent.empty()) << "nothing is erased once the link is gone";
        } else {
            StartRun();
            if (c.fault == Fault::EraseError) {
                Ack(0x66, {3, 0, 0, 0, 0});
            } else {
                Erase(2);
                // Into file 0: its address and one block accepted.
                AckUntil([&] { return dev->sent.size() >= 5; });
                if (c.fault == Fault::ErrorStatusMidFile) {
                    Ack(0x7A, {3, 0, 0, 0, 0});
                } else if (c.fault == Fault::ProgressKind3) {
                    AckUntil([&] { return Code(dev->sent.size() - 1) == 0x3B; });
                    QByteArray p("\x03"
                                 "receiver refused\0",
                                 18);
                    Ack(0x7B, Bytes(p.begin(), p.end()));
                } else if (c.fault == Fault::LinkEnded) {
                    engine->OnDevEvent(c.linkEvent, 0);
                    EXPECT_TRUE(run->IsFinished()) << "the run ends with the link";
                }
            }
        }
        Drain();
        QTRY_VERIFY_WITH_TIMEOUT(run->IsFinished(), 3000);
        EXPECT_FALSE(run->Succeeded());
        EXPECT_TRUE(Logged(kGpsRed, QString::fromLatin1(c.logged))) << qPrintable(LogText());
        EXPECT_TRUE(Logged(kGpsRed, QStringLiteral("GPS update Error.\r\n")));
        EXPECT_EQ(band.m_bBusy, 0);
        // A late acknowledgement moves nothing.
        const size_t sent = dev->sent.size();
        Ack(0x7A, {0, 0, 0, 0, 0});
        Ack(0x66, {0x10, 0, 0, 0, 0});
        Drain();
        EXPECT_EQ(dev->sent.size(), sent);
    }
}

// An image larger than the gap to the next image's flash address would
// overwrite that image: refused before anything is erased.
TEST_F(GpsDownloadTest, ImageLargerThanItsFlashAreaIsRefusedBeforeAnyErase)
{
    const struct {
        int index;
        int size;
        bool fits;
    } cases[] = {
        {1, 0x1000, true},       // partition table: exactly its 4 KB
        {1, 0x1001, false},      // one byte into the bootloader's area
        {0, 0xB001, false},      // ag3352_da.bin: 0x1C20000..0x1C2B000
        {4, 0x255001, false},    // the last one: up to the end of the flash
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        dev->sent.clear();
        log.clear();
        const int sizes[kGpsFileCount] = {7000, 0, 100, 3072, 5};
        for (int i = 0; i < kGpsFileCount; ++i)
            WriteImage(DefaultGpsFiles().at(i), Pattern(i == c.index ? c.size : sizes[i], i));
        run = std::make_unique<CGpsDownload>(*engine, QStringList(), images.path());
        QObject::connect(run.get(), &CGpsDownload::logAppended, [this](int kind, const QString &text) {
            log.push_back({kind, text});
        });
        StartRun();
        if (c.fits) {
            ASSERT_FALSE(dev->sent.empty());
            EXPECT_EQ(Code(0), 0x26) << "the erase goes first";
            run->Abort();
            continue;
        }
        EXPECT_TRUE(dev->sent.empty()) << "nothing sent, the band's data is intact";
        EXPECT_TRUE(Logged(kGpsRed, QStringLiteral("do not fit"))) << qPrintable(LogText());
        EXPECT_TRUE(run->IsFinished() && !run->Succeeded());
    }
    EXPECT_EQ(GpsImageRoom(3), 0x1DAB000u - 0x1C34000u);
}

// A band declared silent after the start command that reports success
// later: the log says so, and no "OK!" appears under the red error.
TEST_F(GpsDownloadTest, ResultAfterTheTimeLimitIsReportedForWhatItIs)
{
    int okResults = 0;
    QObject::connect(engine, &COperationEngine::ackResult, [&](int result, uint32_t) {
        if (result == 0)
            ++okResults;
    });
    bool late = false;
    QObject::connect(run.get(), &CGpsDownload::lateResult, [&](bool ok) { late = ok; });
    run->SetReplyLimits(2000, 300);
    StartRun();
    Erase(0);
    AckUntil([&] { return Code(dev->sent.size() - 1) == 0x3B; });
    QTRY_VERIFY_WITH_TIMEOUT(run->IsFinished(), 3000);
    EXPECT_EQ(run->End(), GpsEnd::NoReply);
    EXPECT_TRUE(Logged(kGpsRed, QStringLiteral("GPS update Error.\r\n")));

    Ack(0x7B, {0, 0, 0, 0, 0}); // the result, after the limit
    Drain();
    QTest::qWait(50);
    EXPECT_EQ(okResults, 0) << "no \"OK!\" under the red error";
    EXPECT_TRUE(late);
    EXPECT_TRUE(Logged(kGpsGreen, QStringLiteral("after the time limit: GPS update OK."))) << qPrintable(LogText());
    EXPECT_EQ(run->End(), GpsEnd::LateOk);
    EXPECT_TRUE(run->Succeeded());
}

// The run is the engine's GPS download consumer from its start until it goes;
// the GPS acknowledgements reach no other transfer and nothing before it.
TEST_F(GpsDownloadTest, TheRunConsumesTheGpsAcknowledgementsFromItsStartUntilItGoes)
{
    // Before the start the engine has no consumer: a stray block
    // acknowledgement sends nothing.
    EXPECT_EQ(engine->ActiveTransfer(), TransferKind::None);
    Ack(0x79, {0});
    Drain();
    EXPECT_TRUE(dev->sent.empty());

    StartRun();
    EXPECT_EQ(engine->ActiveTransfer(), TransferKind::GpsDownload);
    EXPECT_EQ(engine->TransferConsumer(), run.get());
    Erase(0);
    const size_t afterErase = dev->sent.size();
    ASSERT_EQ(Code(afterErase - 1), 0x39) << "the first file's address";

    // Another transfer in its place: its block acknowledgement moves nothing.
    FakeView other;
    engine->SetTransferConsumer(TransferKind::StoredDataDownload, &other);
    Ack(0x79, {0});
    Drain();
    EXPECT_EQ(dev->sent.size(), afterErase);
    engine->SetTransferConsumer(TransferKind::GpsDownload, run.get());
    Ack(0x79, {0});
    Drain();
    EXPECT_EQ(dev->sent.size(), afterErase + 1);
    EXPECT_EQ(Code(afterErase), 0x3A) << "the first block";

    // Gone, the run leaves no consumer behind.
    run.reset();
    EXPECT_EQ(engine->ActiveTransfer(), TransferKind::None);
    EXPECT_EQ(engine->TransferConsumer(), nullptr);
}
