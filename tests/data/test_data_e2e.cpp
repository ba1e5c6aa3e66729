// End to end: the real window, the real device manager and views, and a
// running wr2sim over a pseudo-terminal. A multi-megabyte download becomes
// four CSV files that match what the simulator generated, and the erase
// empties the band; a band that vanishes mid-download or sends a corrupted
// frame never gets its data offered for erasing.
#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "app/app_core.h"
#include "app/log.h"
#include "app/message_box.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/menu_rules.h"
#include "control/operation_engine.h"
#include "data/form_data_views.h"
#include "tests/support/window_on_sim.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"

namespace {

using simtest::ReadFile;
using simtest::RecordingBoxes;

// A final line end leaves one empty piece after the split, which is dropped so that the size
// counts real lines: "a\r\nb\r\n" gives 2. Text cut off before its line end stays as the last
// line.
QStringList ReadLines(const QString &path)
{
    QStringList lines = ReadFile(path).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Formats Unix seconds in the process's time zone, so it agrees with the CSV only under the zone
// that SetUp fixes. There stamp 0 reads 1970-01-01 09:00:00.
QString LocalTime(qint64 stamp)
{
    const time_t t = time_t(stamp);
    struct tm lt {};
    localtime_r(&t, &lt);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &lt);
    return QString::fromLatin1(buf);
}

// The CSV line the simulator's record description stands for.
QString ExpectedLine(const QJsonObject &kind, const QJsonObject &rec, bool siMode)
{
    // toInteger() gives 0 for an absent key, so a key missing from the summary shows up as a 0
    // column in the comparison and not as an error.
    QStringList cols{LocalTime(rec.value(QStringLiteral("Time_stamp")).toInteger())};
    const QString name = kind.value(QStringLiteral("name")).toString();
    auto num = [&](const char *key) { return QString::number(rec.value(QLatin1String(key)).toInteger()); };
    if (name == QLatin1String("96ms")) {
        cols << num("Sequence");
        // The nested samples are flattened in order: [[1,2,3],[4,5,6]] becomes the columns
        // 1,2,3,4,5,6 between the sequence number and delta_h.
        for (const auto &s : rec.value(QStringLiteral("samples")).toArray())
            for (const auto &v : s.toArray())
                cols << QString::number(v.toInteger());
        cols << num("delta_h");
    } else if (name == QLatin1String("user")) {
        cols << num("heat-index") << num("reserved1") << num("reserved2");
    } else {
        // Any other kind name takes this long layout: the time, these fourteen values and three
        // more that depend on siMode, 18 columns in all. The order of the keys is the column order
        // being checked.
        for (const char *k :
             {"Average_pulse", "Status_value", "Status_level", "Temperature", "Humidity", "Heat_index", "Drop_flag",
              "Max_heat_index", "Battery_remain", "Blood_index", "BMA", "Latitude", "Longitude", "Delta_h"})
            cols << num(k);
        if (siMode)
            cols << num("Circumstance value") << num("Circumstance level") << num("Reserved");
        else
            cols << num("PPI_1") << num("PPI_2") << num("PPI_3");
    }
    return cols.join(QLatin1Char(','));
}

} // namespace

// Each test gets its own work directory, simulator, core and message box recorder. A test calls
// StartSim before Connect, because Connect looks for the serial number of the simulator's first
// band.
class DataEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Yes is the answer that lets an erase go ahead. With No, the tests that expect no erase
        // request could pass even if the question had been asked.
        boxes.yesNoAnswer = wd::IDYES;
        // The window formats its times in this same process, so one fixed zone makes the CSV and
        // LocalTime agree on any machine. tzset() makes the C library take up the new value.
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        ASSERT_TRUE(work.isValid());
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        logPath = work.filePath(QStringLiteral("log.txt"));
        summaryPath = work.filePath(QStringLiteral("summary.json"));
        wd::SetTextLog(true, logPath);
        core.m_nInterface = 0;
        core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
        core.m_strWorkDir = work.path();
        core.m_nEraseAllFlag = 1;
        QDir(work.path()).mkpath(QStringLiteral("data"));
        wd::data::RegisterDataViews();
    }
    void TearDown() override
    {
        // Runs before the text log is switched off and while the work directory still exists,
        // since the log file lives in it.
        if (HasFailure())
            simtest::PrintFailureContext(boxes, logPath, 6000);
        wd::SetTextLog(false, QString());
        // The factory is process-wide, so it is cleared to keep one test's device manager out of
        // the next.
        SetDeviceManagerFactory(nullptr);
    }

    void StartSim(QStringList args)
    {
        args << QStringLiteral("--trace") << tracePath << QStringLiteral("--summary-file") << summaryPath;
        ASSERT_NO_FATAL_FAILURE(simtest::StartSimForWindow(sim, args));
        // Qt's JSON getters return empty values for anything missing, so an unreadable file, bad
        // JSON or an empty band list all end as an empty object. The check after the chain catches
        // them together.
        summary = QJsonDocument::fromJson(ReadFile(summaryPath).toUtf8())
                      .object()
                      .value(QStringLiteral("bands"))
                      .toArray()
                      .at(0)
                      .toObject();
        ASSERT_FALSE(summary.isEmpty());
    }

    // Connects the first band from the device list.
    void Connect(CMainFrame &frame) { simtest::ShowAndConnectFirstRow(frame, core, sim.Band(0).serial); }

    void ChooseMenu(CMainFrame &frame, int id)
    {
        CMainMenu *menu = CMainMenu::Of(&frame);
        ASSERT_NE(menu, nullptr);
        menu->Refresh();
        QAction *a = menu->Action(id);
        ASSERT_NE(a, nullptr);
        // The comma expression refreshes the menu on every poll, so a change in the device's state
        // reaches the action's enabled flag while waiting. Triggering a disabled QAction would do
        // nothing.
        QTRY_VERIFY_WITH_TIMEOUT((menu->Refresh(), a->isEnabled()), 20000);
        a->trigger();
    }

    // Null while the frame shows some other view, which is why the tests poll it after choosing
    // the menu item.
    wd::data::CFormDataLog *DataView(CMainFrame &frame) { return qobject_cast<wd::data::CFormDataLog *>(frame.View()); }

    // Returns the full path of the first match by name, or an empty string when no such file
    // exists. The vanishing-band test uses the empty result as proof that a kind was never
    // started.
    QString CsvEnding(const char *suffix) const
    {
        const QDir d(QDir(work.path()).filePath(QStringLiteral("data")));
        for (const QString &f : d.entryList({QStringLiteral("*.csv")}, QDir::Files))
            if (f.endsWith(QLatin1String(suffix)))
                return d.filePath(f);
        return {};
    }

    // Declared first and so destroyed last: the directory outlives the simulator, which writes its
    // trace there, and the core that works in it.
    QTemporaryDir work;
    QString tracePath, logPath, summaryPath;
    simtest::SimProcess sim;
    CWrenDeskCore core;
    RecordingBoxes boxes;
    QJsonObject summary;
};

TEST_F(DataEndToEnd, DownloadMatchesTheGeneratedDataThenEraseEmptiesTheBand)
{
    StartSim({QStringLiteral("--hours"), QStringLiteral("11"), QStringLiteral("--erase-step-ms"), QStringLiteral("2")});
    const qint64 totalBytes = summary.value(QStringLiteral("total_bytes")).toInteger();
    // Stops early if 11 hours of generated data fall short of 8,000,000 bytes, so a small transfer
    // cannot pass for the large one this test is about.
    ASSERT_GE(totalBytes, 8 * 1000 * 1000);

    CMainFrame frame;
    ASSERT_NO_FATAL_FAILURE(Connect(frame));

    QElapsedTimer clock;
    // Started before the menu choice, so the printed rate also includes waiting for the action to
    // be enabled and for the view to open.
    clock.start();
    ChooseMenu(frame, wd::menu::ID_DATA_GET);
    QTRY_VERIFY_WITH_TIMEOUT(DataView(frame) != nullptr, 10000);
    wd::data::CFormDataLog *view = DataView(frame);
    // Wait in a plain event loop: QTRY's polling sleeps between rounds and
    // would make every request/reply round trip look 10 ms slower.
    {
        QEventLoop loop;
        // Connected before completion is checked, with no event processing in between, so the
        // signal cannot slip through unnoticed.
        QObject::connect(&view->Downloader(), &wd::data::CStoredDataOperation::transferFinished, &loop,
                         &QEventLoop::quit);
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        // If the transfer ended while the view was being polled, its signal has already gone by
        // and exec() would sit until the five-minute timer.
        if (!view->Downloader().IsDownloadComplete())
            loop.exec();
    }
    QTRY_VERIFY_WITH_TIMEOUT(view->Downloader().IsDownloadComplete(), 1000);
    const double seconds = double(clock.elapsed()) / 1000.0;
    std::printf("download: %lld bytes in %.2f s = %.2f MB/s\n", totalBytes, seconds,
                double(totalBytes) / 1e6 / seconds);

    // Four files, every record, the first and last decoded as generated.
    const char *suffixes[] = {"_1s.csv", "_96ms.csv", "_1m.csv", "_user.csv"};
    // The kinds are matched to the suffixes by position, so both lists must keep the same order.
    const QJsonArray kinds = summary.value(QStringLiteral("kinds")).toArray();
    ASSERT_EQ(kinds.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject k = kinds.at(i).toObject();
        const QStringList lines = ReadLines(CsvEnding(suffixes[i]));
        // The 2 are the header and the trailer. With 10 records there are 12 lines: index 1 is the
        // first record, 10 the last and 11 the trailer. It is fatal on mismatch because the
        // indexing below relies on it.
        ASSERT_EQ(lines.size(), k.value(QStringLiteral("records")).toInt() + 2) << suffixes[i];
        EXPECT_EQ(lines.at(1), ExpectedLine(k, k.value(QStringLiteral("first_record")).toObject(), false))
            << suffixes[i];
        EXPECT_EQ(lines.at(lines.size() - 2), ExpectedLine(k, k.value(QStringLiteral("last_record")).toObject(), false))
            << suffixes[i];
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("*serial number,") + sim.Band(0).serial +
                                            QStringLiteral(",timestamp,")));
    }

    // The erase question came after the download; Yes erased every kind.
    QTRY_VERIFY_WITH_TIMEOUT(view->Downloader().EraseDone(), 120000);
    EXPECT_TRUE(boxes.Saw(QStringLiteral("取得完了しました。シリアル番号") + sim.Band(0).serial));
    EXPECT_EQ(view->StatusLabel()->text(), QStringLiteral("データ削除完了!"));
    EXPECT_EQ(view->ProgressBar()->value(), 100);

    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    // Linux reports ru_maxrss in KiB, hence the division. It is the peak since the process
    // started, so earlier tests in the same run count too.
    std::printf("peak memory of the GUI process: %ld MiB\n", ru.ru_maxrss / 1024);
    // Saved in the build tree because the work directory is deleted with the test. The picture is
    // for looking at and is not compared.
    const QString png = QStringLiteral(WD_BINARY_DIR "/tests/data/data_log_view.png");
    QDir().mkpath(QFileInfo(png).absolutePath());
    frame.grab().save(png);

    // A second download finds the band empty.
    QTRY_COMPARE_WITH_TIMEOUT(frame.Session().Band().m_bBusy, 0, 20000);
    frame.ReplaceView(kViewIdle);
    // Forgets the first download's boxes, so that the checks below see only what the second one
    // shows.
    boxes.shown.clear();
    ChooseMenu(frame, wd::menu::ID_DATA_GET);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("WR2にデータがストレージされていません")), 30000);
    EXPECT_FALSE(boxes.Saw(QStringLiteral("削除しますか")));
}

TEST_F(DataEndToEnd, BandVanishingMidDownloadLeavesAClosedPartialFileAndNoErase)
{
    // The cut has to fall inside the first kind, since the test expects a partial 1-second file
    // and no 96 ms file.
    StartSim(
        {QStringLiteral("--hours"), QStringLiteral("4"), QStringLiteral("--vanish-after"), QStringLiteral("300000")});
    CMainFrame frame;
    ASSERT_NO_FATAL_FAILURE(Connect(frame));
    ChooseMenu(frame, wd::menu::ID_DATA_GET);
    QTRY_VERIFY_WITH_TIMEOUT(DataView(frame) != nullptr, 10000);

    // Back to the device list on its own.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CFormIdle *>(frame.View()) != nullptr, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(frame.Session().Band().m_bBusy, 0, 30000);
    const QStringList lines = ReadLines(CsvEnding("_1s.csv"));
    ASSERT_GE(lines.size(), 3);
    // A partial file has one line more than a complete one with the same records. For 100
    // announced records the limit is 102, and n received ones make n + 3 lines, so n must be 98 or
    // less.
    EXPECT_LT(
        lines.size(),
        summary.value(QStringLiteral("kinds")).toArray().at(0).toObject().value(QStringLiteral("records")).toInt() + 2);
    // Closed with its trailer, then marked as cut short; the user is told
    // which file it is once the list is back.
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("*incomplete,received bytes,")));
    EXPECT_TRUE(lines[lines.size() - 2].startsWith(QStringLiteral("*serial number,")));
    QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("データ転送が中断されました。")), 10000);
    EXPECT_TRUE(boxes.Saw(QDir::toNativeSeparators(CsvEnding("_1s.csv"))));
    EXPECT_TRUE(CsvEnding("_96ms.csv").isEmpty());
    EXPECT_FALSE(boxes.Saw(QStringLiteral("削除しますか")));
    // The trace is written by the simulator, so it would show an erase request even if the window
    // had sent one without asking.
    EXPECT_EQ(ReadFile(tracePath).count(QStringLiteral(" RX 7E 0B 00 26")), 0); // no erase request
}

TEST_F(DataEndToEnd, CorruptedEndFrameShowsTheChecksumBoxAndNoErase)
{
    // The band's frames: 0x4C (connection check), 0x63, the content replies
    // of kind 0, then its end reply 0x65, which is the one corrupted.
    QProcess p;
    // A dry run that prints the summary and exits. It must use the same hours as the real start
    // below, or the chunk count would not fit.
    p.start(simtest::SimPath(), {QStringLiteral("--summary"), QStringLiteral("--hours"), QStringLiteral("1")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QJsonObject k0 = QJsonDocument::fromJson(p.readAllStandardOutput())
                               .object()
                               .value(QStringLiteral("bands"))
                               .toArray()
                               .at(0)
                               .toObject()
                               .value(QStringLiteral("kinds"))
                               .toArray()
                               .at(0)
                               .toObject();
    // Two frames come before the content and the end reply follows it. With 10 chunks, content is
    // frames 3 to 12 and the end reply is 13, the first frame that --corrupt-every 13 hits.
    const int endFrame = k0.value(QStringLiteral("chunk_count")).toInt() + 3;
    StartSim(
        {QStringLiteral("--hours"), QStringLiteral("1"), QStringLiteral("--corrupt-every"), QString::number(endFrame)});

    CMainFrame frame;
    ASSERT_NO_FATAL_FAILURE(Connect(frame));
    ChooseMenu(frame, wd::menu::ID_DATA_GET);
    QTRY_VERIFY_WITH_TIMEOUT(DataView(frame) != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("チェックサムエラー")), 60000);
    // The corrupted frame is the end reply of kind 0 (the band's total is in it).
    const QRegularExpression endReply(QStringLiteral(" TX 7D [0-9A-F]{2} [0-9A-F]{2} 65 "));
    QTRY_VERIFY_WITH_TIMEOUT(ReadFile(tracePath).contains(endReply), 10000);
    // Keeps the event loop running a little longer, so a late erase question or request has time
    // to appear before the checks that there is none.
    QTest::qWait(1500);
    wd::data::CFormDataLog *view = DataView(frame);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->Downloader().IsDownloadComplete());
    EXPECT_FALSE(boxes.Saw(QStringLiteral("削除しますか")));
    EXPECT_EQ(ReadFile(tracePath).count(QStringLiteral(" RX 7E 0B 00 26")), 0);
    // The file keeps what arrived, closed with its trailer and marked as not
    // what the band counted.
    frame.ReplaceView(kViewIdle);
    // The file is read again on each poll until its closing lines are there. value() returns an
    // empty string for a bad index, so a file that is still empty just means another round.
    QTRY_VERIFY_WITH_TIMEOUT(ReadLines(CsvEnding("_1s.csv"))
                                 .value(ReadLines(CsvEnding("_1s.csv")).size() - 1)
                                 .startsWith(QStringLiteral("*incomplete,received bytes,")),
                             20000);
    const QStringList lines = ReadLines(CsvEnding("_1s.csv"));
    EXPECT_TRUE(lines.value(lines.size() - 2).startsWith(QStringLiteral("*serial number,")));
}
