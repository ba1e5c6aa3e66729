// The download, erase and RAS walks against a scripted band behind the real
// operation engine: files, requests on the wire, and above all when the erase
// question may be asked and when an erase frame may leave.
#include "data/data_downloader.h"
#include "data/ras_collector.h"
#include "fake_band.h"
#include "record_builders.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scripted_message_box.h"
#include "data/download_buffer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <cerrno>

using namespace wd::data;
using namespace wdtest;

namespace {

// Returns the lines without their CR LF. The empty piece after the last terminator is dropped, so
// the size equals the number of lines written. A file that cannot be opened gives an empty list,
// which also covers the empty path that FileEnding returns when nothing matches.
QStringList ReadLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString all = QString::fromLocal8Bit(f.readAll());
    QStringList lines = all.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Joins a scripted band, a host with the engine, and a temporary work folder. A test fills
// host.band, attaches an operation under a view id, posts the starting step, and then judges the
// files, the frames in host.band->sent and the steps the host was asked for.
class Walks : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        ASSERT_TRUE(dir.isValid());
        core.m_strWorkDir = dir.path();
        host.bandState.m_strSerialNo = QStringLiteral("WR2TEST0001");
        core.m_nEraseAllFlag = 1;
        QDir(dir.path()).mkpath(QStringLiteral("data"));
    }
    QString DataDir() const { return QDir(dir.path()).filePath(QStringLiteral("data")); }
    QStringList CsvFiles() const
    {
        return QDir(DataDir()).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
    }
    // Gives the full path of the first CSV file in name order with this ending, or an empty string
    // if there is none, which the tests use to prove that a kind left no file.
    QString FileEnding(const char *suffix) const
    {
        for (const QString &f : CsvFiles())
            if (f.endsWith(QLatin1String(suffix)))
                return QDir(DataDir()).filePath(f);
        return {};
    }
    // Fills the band with a typical content: every kind, records split across
    // payloads (chunk of 1001 bytes).
    void FillBand(int n1s = 100, int n96 = 60, int n1m = 12, int nUser = 30)
    {
        // The stamps follow each kind's rhythm: one second apart here, ten motion records per
        // second through i / 10, then steps of 60 and 600 seconds. Records are appended, so a
        // second call adds to what the band already holds.
        for (int i = 0; i < n1s; ++i)
            Append(host.band->kinds[0], SecondsRecord(1700000000u + uint32_t(i), i));
        for (int i = 0; i < n96; ++i)
            Append(host.band->kinds[1], MotionRecord(1700000000u + uint32_t(i / 10), i));
        for (int i = 0; i < n1m; ++i)
            Append(host.band->kinds[2], SecondsRecord(1700000000u + 60u * uint32_t(i), 1000 + i));
        for (int i = 0; i < nUser; ++i)
            Append(host.band->kinds[3], UserRecord(1700000000u + 600u * uint32_t(i), i % 5));
        // 1001 is no multiple of the 40-byte record. The first payload ends one byte into record
        // 25, which forces the writer to join records across payloads.
        host.band->chunkSize = 1001;
    }
    // Content requests for the walk index `index`, in order sent.
    int ContentRequests(int index) const
    {
        int n = 0;
        // The frame carries the kind code, not the walk index, so the index is translated through
        // kKinds before comparing.
        for (const auto &c : host.band->sent)
            n += (c.code == cmd::GetStorageContent && c.payload[0] == kKinds[index].code);
        return n;
    }
    void StartDownload() { host.PostOperationStep(4, 0); }

    CWrenDeskCore core;
    QTemporaryDir dir;
    WalkBoxes boxes;
    TestHost host;
};

} // namespace

TEST_F(Walks, DownloadWritesEveryKindThenOffersAndRunsTheErase)
{
    FillBand();
    // The band answers "more" twice for each kind before it reports it done.
    host.band->eraseMoreSteps = 2;
    CDataDownloader dl(core, host);
    host.Attach(dl, 7);
    boxes.answerEraseYes = true;
    // The program stays busy from the first kind to the last, also in the
    // gaps between kinds (menus dead, no view switch abandoning kinds).
    std::vector<int> busyAtKindEnd;
    QObject::connect(&dl, &CStoredDataOperation::kindFinished, [&](int) { busyAtKindEnd.push_back(host.bandState.m_bBusy); });
    StartDownload();
    ASSERT_TRUE(WaitFor([&] { return dl.EraseDone(); })) << dl.StatusText().toStdString();
    EXPECT_EQ(busyAtKindEnd, (std::vector<int>{1, 1, 1, 1}));

    const struct {
        const char *suffix;
        int records;
    } want[] = {{"_1s.csv", 100}, {"_96ms.csv", 60}, {"_1m.csv", 12}, {"_user.csv", 30}};
    for (const auto &w : want) {
        const QStringList lines = ReadLines(FileEnding(w.suffix));
        // The two extra lines are the header and the trailer.
        ASSERT_EQ(lines.size(), w.records + 2) << w.suffix;
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("*serial number,WR2TEST0001,timestamp,"))) << w.suffix;
    }
    // A record split across two payloads (bytes 1001.. of kind 0) is whole, once.
    const QStringList s1 = ReadLines(FileEnding("_1s.csv"));
    EXPECT_EQ(s1[1 + 25].toStdString(),
              "2023-11-15 07:13:45,85,4,1,2475,5025,0,-1,9,75,-25,65510,356812370,-1397654346,-25,25,26,27");
    // Exactly one hit shows that the join neither lost the split record nor wrote it twice.
    EXPECT_EQ(s1.filter(QStringLiteral("07:13:45,")).size(), 1);
    EXPECT_EQ(ReadLines(FileEnding("_user.csv"))[1].toStdString(), "2023-11-15 07:13:20,0,1,2");

    EXPECT_TRUE(host.Asked(1));
    EXPECT_TRUE(dl.IsDownloadComplete());
    // Every kind erased: two "more" steps each, and one step per kind change.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(host.band->erased[kKinds[i].code]);
    // Two "more" answers for four kinds plus three kind changes give 11. The total of 489 is only
    // an estimate made beforehand, so finishing sets progress to 100 instead of reaching it by
    // counting.
    EXPECT_EQ(dl.EraseStepCounter(), 4 * 2 + 3);
    EXPECT_EQ(dl.EraseStepTotal(), 489);
    EXPECT_EQ(dl.Progress(), 100);
    EXPECT_EQ(dl.StatusText(), QStringLiteral("データ削除完了!"));
    EXPECT_EQ(host.bandState.m_bBusy, 0);
}

TEST_F(Walks, EraseWhereEveryKindIsDoneAtOnceCountsOneStepPerKindChange)
{
    FillBand(3, 3, 3, 3);
    CDataDownloader dl(core, host);
    host.Attach(dl, 7);
    boxes.answerEraseYes = true;
    std::vector<int> progress;
    QObject::connect(&dl, &CStoredDataOperation::progressChanged, [&](int p) { progress.push_back(p); });
    StartDownload();
    ASSERT_TRUE(WaitFor([&] { return dl.EraseDone(); }));
    EXPECT_EQ(dl.EraseStepCounter(), 3);
    // Guards the access to the second-last entry below.
    ASSERT_GE(progress.size(), 2u);
    // 3 * 100 / 489 is 0 in integer arithmetic, so the bar goes from 0 straight to 100 when the
    // last kind is done.
    EXPECT_EQ(progress[progress.size() - 2], 3 * 100 / 489);
    EXPECT_EQ(progress.back(), 100);
}

TEST_F(Walks, EmptyBandShowsNoDataAndCreatesNoFile)
{
    CDataDownloader dl(core, host);
    host.Attach(dl, 7);
    StartDownload();
    ASSERT_TRUE(WaitFor([&] { return host.Asked(3); }));
    // The walk asks the host for step 3 with text number 161, the message shown when the band
    // holds no data. With nothing announced, neither a content request nor an end request leaves.
    EXPECT_EQ(host.steps.back(), std::make_pair(3, 161));
    EXPECT_EQ(dl.StatusText(), QStringLiteral("WR2にデータがストレージされていません。"));
    EXPECT_EQ(host.bandState.m_bBusy, 0);
    EXPECT_TRUE(CsvFiles().isEmpty());
    EXPECT_EQ(host.band->CountSent(cmd::GetStorageContent), 0);
    EXPECT_EQ(host.band->CountSent(cmd::GetStorageEnd), 0);
    EXPECT_FALSE(host.Asked(1));
}

TEST_F(Walks, ZeroLengthKindBetweenKindsGoesStraightToItsEnd)
{
    FillBand(10, 0, 5, 4);
    CDataDownloader dl(core, host);
    host.Attach(dl, 7);
    StartDownload();
    ASSERT_TRUE(WaitFor([&] { return host.Asked(1); }));
    // An empty kind is skipped for content only. It still gets its end request, so four end
    // requests are expected although three kinds hold data.
    EXPECT_EQ(ContentRequests(1), 0);
    // The end request of kind code 1 directly follows the end of kind 0.
    std::vector<std::pair<uint8_t, uint8_t>> seq;
    for (const auto &c : host.band->sent)
        if (c.code == cmd::GetStorageEnd)
            seq.emplace_back(c.code, c.payload[0]);
    ASSERT_EQ(seq.size(), 4u);
    EXPECT_EQ(seq[1].second, 1);
    EXPECT_TRUE(FileEnding("_96ms.csv").isEmpty());
    EXPECT_EQ(ReadLines(FileEnding("_1m.csv")).size(), 5 + 2);
    EXPECT_EQ(ReadLines(FileEnding("_user.csv")).size(), 4 + 2);
}

TEST_F(Walks, ErasedFlashKindLeavesNoFileAndPartialTrailingRecordIsNotWritten)
{
    // Kind 0 gets ten whole records and kind 1 two; the lines below add six refused records as
    // kind 2, and kind 3 stays empty.
    FillBand(10, 2, 0, 0);
    for (int i = 0; i < 6; ++i)
        Append(host.band->kinds[2], SecondsRecord(1700000000u, i, 0xFF)); // erased flash
    host.band->kinds[0].resize(10 * 40 + 17, 0xA6);                       // trailing partial record
    // The raw copies go to the current directory, so it is switched to the temporary folder until
    // the walk has ended.
    core.m_nSaveBinFlag = 1;
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    CDataDownloader dl(core, host);
    host.Attach(dl, 7);
    StartDownload();
    ASSERT_TRUE(WaitFor([&] { return host.Asked(1); }));
    QDir::setCurrent(old);

    EXPECT_EQ(ReadLines(FileEnding("_1s.csv")).size(), 10 + 2);
    // All 240 bytes arrived, but no record gave a line, and a kind without lines leaves no CSV
    // file. Results() still reports the received bytes beside 0 records.
    EXPECT_TRUE(FileEnding("_1m.csv").isEmpty());
    ASSERT_EQ(dl.Results().size(), 4u);
    EXPECT_EQ(dl.Results()[2].records, 0u);
    EXPECT_EQ(dl.Results()[2].received, 240u);
    // The raw copies: one per kind with data, each holding exactly its bytes.
    const QStringList bins = QDir(dir.path()).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    ASSERT_EQ(bins.size(), 3) << bins.join(' ').toStdString();
    for (const QString &b : bins) {
        const qint64 size = QFileInfo(QDir(dir.path()).filePath(b)).size();
        if (b.startsWith(QLatin1String("data1s")))
            EXPECT_EQ(size, 417);
        else if (b.startsWith(QLatin1String("data32ms")))
            EXPECT_EQ(size, 104);
        else
            EXPECT_EQ(size, 240) << b.toStdString();
    }
}

TEST_F(Walks, ChunkCountZeroMakesOneContentRequest)
{
    FillBand(20, 0, 0, 0);
    // The 20 records take 800 bytes and fit into one payload, so a single request can fetch the
    // whole kind even though the table announces 0 chunks.
    host.band->chunkSize = 4000;
    host.band->chunkCountOverride[0] = 0;
    CDataDownloader dl(core, host);
    host.Attach(dl, 7);
    StartDownload();
    ASSERT_TRUE(WaitFor([&] { return host.Asked(1); }));
    EXPECT_EQ(ContentRequests(0), 1);
    EXPECT_EQ(ReadLines(FileEnding("_1s.csv")).size(), 20 + 2);
}

TEST_F(Walks, CircumstanceModeNamesTheLastColumns)
{
    FillBand(2, 0, 2, 0);
    // The mode byte is set before the download starts, because the header of the 1-second and
    // 1-minute files depends on it.
    host.bandState.m_nLastModeByte = 1;
    CDataDownloader dl(core, host);
    host.Attach(dl, 7);
    StartDownload();
    ASSERT_TRUE(WaitFor([&] { return host.Asked(1); }));
    for (const char *s : {"_1s.csv", "_1m.csv"})
        EXPECT_TRUE(ReadLines(FileEnding(s))
                        .first()
                        .endsWith(QStringLiteral("Circumstance value,Circumstance level,Reserved")));
}

// Failure paths: whatever happens, the erase question is never asked, and
// what arrived is in a closed file with its trailer.
TEST_F(Walks, DataTotalMismatchStopsTheWalkWithoutErase)
{
    FillBand();
    host.band->corruptEndTotal = true;
    CDataDownloader dl(core, host);
    host.Attach(dl, 7);
    StartDownload();
    // Waits for the whole aftermath: the box has been shown, the writer has stopped and the one
    // result names its file. Reading the file earlier could miss its last lines.
    ASSERT_TRUE(WaitFor([&] {
        return boxes.sawText(QStringLiteral("データトータルチェックサムエラー!")) && !dl.WriterRunning() &&
            dl.Results().size() == 1 && !dl.Results()[0].csvFile.empty();
    }));
    // Lets queued events run, so that a wrongly posted next step would show in the checks that
    // follow.
    QCoreApplication::processEvents();
    EXPECT_EQ(ContentRequests(1), 0); // no further kind
    EXPECT_FALSE(host.Asked(1));
    EXPECT_FALSE(dl.IsDownloadComplete());
    // The file keeps what arrived, with its trailer and the mark that the
    // kind did not arrive as the band counted it.
    const QStringList lines = ReadLines(FileEnding("_1s.csv"));
    // Header, 100 records, trailer and the incomplete mark. Both byte counts in the mark are 4000:
    // the length was right, and only the total failed.
    EXPECT_EQ(lines.size(), 100 + 3);
    EXPECT_TRUE(lines[101].startsWith(QStringLiteral("*serial number,")));
    EXPECT_EQ(lines.last(), QStringLiteral("*incomplete,received bytes,4000,announced bytes,4000"));
    EXPECT_EQ(dl.StatusText(), QStringLiteral("データ取得が中断されました!"));
}

TEST_F(Walks, ContentErrorCompletesTheKindButNeverOffersTheErase)
{
    FillBand();
    host.band->contentErrorAtKind = 1;
    CDataDownloader dl(core, host);
    host.Attach(dl, 7);
    // complete starts as true, so the check below passes only if the signal really delivered
    // false.
    bool finished = false, complete = true;
    QObject::connect(&dl, &CStoredDataOperation::transferFinished, [&](bool c) {
        finished = true;
        complete = c;
    });
    StartDownload();
    ASSERT_TRUE(WaitFor([&] { return finished; }));
    EXPECT_FALSE(complete);
    EXPECT_FALSE(host.Asked(1));
    // The kinds after the failed one are still fetched into their files.
    EXPECT_EQ(ReadLines(FileEnding("_1s.csv")).size(), 100 + 2);
    EXPECT_EQ(ReadLines(FileEnding("_user.csv")).size(), 30 + 2);
    // The failure is kept in the result of the kind itself, while the walk goes on with kinds 2
    // and 3. One failed kind is enough to hold back the erase question for the whole download.
    EXPECT_FALSE(dl.Results()[1].ok);
    EXPECT_EQ(dl.StatusText(), QStringLiteral("データ取得が中断されました!"));
}

TEST_F(Walks, KindEndingShortShowsTheFailureBoxAndMarksItsFile)
{
    // Two records more than the band sends, and a length no chunk count can
    // carry: the buffer never takes the announced size, and both end short.
    for (const uint32_t announced : {uint32_t(10 * 40 + 80), uint32_t(0xFFFFFFFF)}) {
        // Folder, message boxes, steps and kind 0 are emptied on each pass, so that the second
        // case cannot pass on what the first one left behind.
        QDir(DataDir()).removeRecursively();
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        boxes.shown.clear();
        host.steps.clear();
        host.band->kinds[0].clear();
        FillBand(10, 0, 0, 0);
        host.band->lengthOverride[0] = announced;
        host.band->chunkCountOverride[0] = 1;
        // Must come after FillBand, which sets 1001. The 400 bytes now travel in the single chunk
        // that is announced.
        host.band->chunkSize = 8000;
        CDataDownloader dl(core, host);
        host.Attach(dl, 7);
        boxes.answerEraseYes = true;
        uint32_t capacity = 0;
        QObject::connect(&dl, &CStoredDataOperation::kindFinished, [&](int i) {
            // The capacity is read in the kindFinished signal of kind 0, before the walk prepares
            // the buffer for a later kind.
            if (i == 0)
                capacity = wd::data::DataBuffer(host.bandState).Capacity();
        });
        bool finished = false;
        QObject::connect(&dl, &CStoredDataOperation::transferFinished, [&](bool) { finished = true; });
        StartDownload();
        ASSERT_TRUE(WaitFor([&] { return finished; })) << announced;
        QCoreApplication::processEvents();
        // With one chunk announced, at most one full payload can come, so even a length of
        // 0xFFFFFFFF must not make the buffer larger than that.
        EXPECT_LE(capacity, uint32_t(wd::frame::kMaxPayload)) << announced;
        EXPECT_EQ(dl.Fault(), TransferFault::ShortTransfer) << announced;
        EXPECT_TRUE(boxes.sawText(
            QStringLiteral("Operation Failed. The band ended the transfer after 400 of %1 bytes.").arg(announced)))
            << announced;
        EXPECT_FALSE(host.Asked(1)) << announced;
        const QStringList lines = ReadLines(FileEnding("_1s.csv"));
        ASSERT_EQ(lines.size(), 10 + 3) << announced;
        EXPECT_TRUE(lines[11].startsWith(QStringLiteral("*serial number,")));
        EXPECT_EQ(lines.last(), QStringLiteral("*incomplete,received bytes,400,announced bytes,%1").arg(announced));
        host.band->lengthOverride.clear();
        host.band->chunkCountOverride.clear();
    }
    // The scripted answer would have been Yes, so the absence of erase frames is due to the
    // question never being asked.
    EXPECT_EQ(host.band->CountSent(cmd::EraseStorage), 0);
}

TEST_F(Walks, FileThatCannotBeWrittenStopsTheDownloadWithTheFailureBoxAndNoErase)
{
    FillBand();
    CDataDownloader dl(core, host);
    host.Attach(dl, 7);
    boxes.answerEraseYes = true;
    bool finished = false, complete = true;
    QObject::connect(&dl, &CStoredDataOperation::transferFinished, [&](bool c) {
        finished = true;
        complete = c;
    });
    {
        // A size limit smaller than the first kind's file: the writes beyond
        // it fail with EFBIG (SIGXFSZ ignored), as on a full disk.
        FileSizeLimit limit(2000);
        StartDownload();
        // The wait stays inside the limit's scope, so the limit still holds for writes that happen
        // while the download runs.
        ASSERT_TRUE(WaitFor([&] { return finished; }));
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(complete);
    EXPECT_EQ(dl.Fault(), TransferFault::FileError);
    // The system error code travels from the failed write to the fault, and the box shows the same
    // number together with the file's path.
    EXPECT_EQ(dl.FaultErrorCode(), EFBIG);
    const QString file = dl.FaultFile();
    EXPECT_TRUE(file.endsWith(QLatin1String("_1s.csv"))) << file.toStdString();
    EXPECT_TRUE(boxes.sawText(QStringLiteral("Operation Failed. [ErrorCode=%1]\n%2\n").arg(EFBIG).arg(file)));
    EXPECT_EQ(ContentRequests(1), 0); // no further kind
    EXPECT_FALSE(host.Asked(1));
    EXPECT_EQ(host.band->CountSent(cmd::EraseStorage), 0);
    EXPECT_FALSE(dl.Results()[0].ok);
    EXPECT_EQ(dl.StatusText(), QStringLiteral("データ取得が中断されました!"));
    EXPECT_EQ(host.bandState.m_bBusy, 0);
}

TEST_F(Walks, BandLostMidDownloadMarksThePartialFileAndSaysSoBackAtTheList)
{
    FillBand(500, 10, 10, 10);
    host.band->stallContentAfter = true; // the band vanishes after one payload
    CDataDownloader dl(core, host);
    host.Attach(dl, 7);
    StartDownload();
    // The second request leaves only after the first payload has been handled, so the link is lost
    // with exactly 1001 bytes received.
    ASSERT_TRUE(WaitFor([&] { return host.band->CountSent(cmd::GetStorageContent) >= 2; }));
    // Enters the loss where the device manager would report it, so the engine's own handling of a
    // lost link runs.
    host.engine.OnDevEvent(5, 0); // the device manager lost the link
    ASSERT_TRUE(WaitFor([&] { return dl.Results().size() == 1 && !dl.Results()[0].csvFile.empty(); }));
    const QString partial = FileEnding("_1s.csv");
    const QStringList lines = ReadLines(partial);
    // 1001 / 40 gives 25 whole records; the one byte left over is counted in the mark but writes
    // no line.
    ASSERT_EQ(lines.size(), 25 + 3); // 1001 bytes: 25 whole records, trailer, mark
    EXPECT_TRUE(lines[26].startsWith(QStringLiteral("*serial number,")));
    EXPECT_EQ(lines.last(), QStringLiteral("*incomplete,received bytes,1001,announced bytes,20000"));
    EXPECT_FALSE(host.Asked(1));
    EXPECT_EQ(dl.Fault(), TransferFault::LinkLost);
    // Told once the staged return has brought the list back, naming the file.
    EXPECT_FALSE(boxes.sawText(QStringLiteral("データ転送が中断されました。")));
    // The order is the point here: the box was still absent above, and it is awaited only after
    // the idle view is back.
    ASSERT_TRUE(WaitFor([&] { return host.router.IsIdleViewShown(); }));
    ASSERT_TRUE(WaitFor([&] { return boxes.sawText(QStringLiteral("データ転送が中断されました。")); }));
    EXPECT_TRUE(boxes.sawText(QDir::toNativeSeparators(partial)));
    EXPECT_EQ(host.bandState.m_bBusy, 0);
}

TEST_F(Walks, CsvFileThatCannotBeCreatedStopsBeforeAnyRequest)
{
    FillBand();
    QDir(DataDir()).removeRecursively();
    // A plain file with the folder's name keeps the data folder from being created, so opening the
    // CSV file must fail.
    QFile blocker(DataDir()); // a file where the data folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CDataDownloader dl(core, host);
    host.Attach(dl, 7);
    bool finished = false;
    QObject::connect(&dl, &CStoredDataOperation::transferFinished, [&](bool) { finished = true; });
    StartDownload();
    ASSERT_TRUE(WaitFor([&] { return finished; }));
    // Only the start of the message is compared, because the error number depends on the system.
    EXPECT_TRUE(boxes.sawText(QStringLiteral("Operation Failed. [ErrorCode=")));
    EXPECT_EQ(host.band->CountSent(cmd::GetStorageContent), 0);
    EXPECT_FALSE(host.Asked(1));
    EXPECT_EQ(host.bandState.m_bBusy, 0);
}

TEST_F(Walks, EraseErrorInterruptsTheWalk)
{
    FillBand(2, 2, 2, 2);
    // Kinds 0 and 1 are erased normally before the band reports the error for kind 2, so the walk
    // must stop with the first two gone and the third untouched.
    host.band->eraseErrorAtKind = 2;
    CDataEraser er(core, host);
    host.Attach(er, 8);
    boxes.answerEraseYes = true;
    bool finished = false, done = true;
    QObject::connect(&er, &CStoredDataOperation::eraseFinished, [&](bool d) {
        finished = true;
        done = d;
    });
    // The same starting step serves both operations; the one attached for view 8 turns it into an
    // erase instead of a download.
    host.PostOperationStep(4, 0);
    ASSERT_TRUE(WaitFor([&] { return finished; }));
    EXPECT_FALSE(done);
    EXPECT_TRUE(host.band->erased[0]);
    EXPECT_TRUE(host.band->erased[1]);
    EXPECT_FALSE(host.band->erased[2]);
    EXPECT_EQ(er.StatusText(), QStringLiteral("データ削除が中断されました!"));
}

TEST_F(Walks, EraseViewQuestionNoSendsNothing)
{
    FillBand(2, 2, 2, 2);
    CDataEraser er(core, host);
    host.Attach(er, 8);
    host.PostOperationStep(4, 0);
    // No scripted Yes is set in this test, so the question is declined. The status then reads as
    // interrupted, the same text as after an error.
    ASSERT_TRUE(WaitFor([&] { return er.StatusText() == QStringLiteral("データ削除が中断されました!"); }));
    EXPECT_EQ(host.band->CountSent(cmd::EraseStorage), 0);
}

// --------------------------------------------------------------------- RAS

TEST_F(Walks, RasCollectWritesEveryEightBytes)
{
    // Two whole records and three stray bytes. The second has stamp 100, flag 1 and code 0xFFFF,
    // which must print as 65535 and not as -1.
    const std::vector<uint8_t> recs = {0,
                                       0,
                                       0,
                                       0,
                                       0x02,
                                       0x02,
                                       0x01,
                                       0,
                                       /**/ 100,
                                       0,
                                       0,
                                       0,
                                       1,
                                       0xFF,
                                       0xFF,
                                       0,
                                       /* partial */ 1,
                                       2,
                                       3};
    host.band->ras = recs;
    host.band->chunkSize = 6; // records split across payloads (5 bytes would read as the result form)
    CRasCollector ras(core, host);
    host.Attach(ras, 11);
    ras.vRasCollect();
    // Checked right after the call: the buttons are disabled before any reply has been handled, so
    // a second click cannot start a parallel run.
    EXPECT_FALSE(ras.ButtonsEnabled());
    ASSERT_TRUE(WaitFor([&] { return ras.ButtonsEnabled(); }));
    const QStringList lines = ReadLines(FileEnding("_exc.csv"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Time_stamp,flag,code_no"));
    EXPECT_EQ(lines[1], QStringLiteral("1970-01-01 09:00:00,2,258"));
    EXPECT_EQ(lines[2], QStringLiteral("1970-01-01 09:01:40,1,65535"));
    EXPECT_EQ(ras.StatusText(), QStringLiteral("RAS収集完了!"));
    EXPECT_EQ(host.bandState.m_bBusy, 0);
}

TEST_F(Walks, RasShortOrEmptyLogLeavesNoFile)
{
    // Neither size makes up one 8-byte record, so no file may appear. Only the empty log is
    // reported as "no data" through step 3; 7 bytes are fetched and simply give no line.
    for (size_t size : {size_t(0), size_t(7)}) {
        host.band->ras.assign(size, 0x11);
        CRasCollector ras(core, host);
        host.Attach(ras, 11);
        host.steps.clear();
        ras.vRasCollect();
        ASSERT_TRUE(WaitFor([&] { return ras.ButtonsEnabled(); })) << size;
        EXPECT_TRUE(CsvFiles().isEmpty()) << size;
        EXPECT_EQ(host.Asked(3), size == 0) << size;
    }
}

TEST_F(Walks, RasEraseAsksFirstAndWalksTheLog)
{
    host.band->ras.assign(64, 0x11);
    // Three "more" answers and a final "done" take four erase requests, and the counter ends at 3,
    // since the final answer adds no step.
    host.band->eraseMoreSteps = 3;
    CRasCollector ras(core, host);
    host.Attach(ras, 11);
    boxes.answers = {wd::IDNO};
    ras.vRasErase();
    // Lets events queued by the declined call run before the check that nothing was sent.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ras.ButtonsEnabled());
    EXPECT_TRUE(host.band->sent.empty());
    EXPECT_TRUE(boxes.sawText(QStringLiteral("シリアル番号WR2TEST0001であるWR2のデータを削除しますか？")));

    boxes.answers = {wd::IDYES};
    ras.vRasErase();
    EXPECT_FALSE(ras.ButtonsEnabled());
    ASSERT_TRUE(WaitFor([&] { return ras.ButtonsEnabled(); }));
    EXPECT_TRUE(host.band->erased[kRasKindCode]);
    EXPECT_EQ(host.band->CountSent(cmd::EraseRas), 4);
    EXPECT_EQ(ras.EraseStepCounter(), 3);
    EXPECT_EQ(ras.StatusText(), QStringLiteral("RAS消去完了!"));
}
