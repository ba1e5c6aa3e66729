// The window's download against a running wr2sim, with the archive's import
// installed as the program installs it: the download is also archived, and
// an archive that cannot be used changes nothing of the download or its
// erase (the same files, the same questions, the band emptied).
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/message_box.h"
#include "archive/archive_import.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "data/form_data_views.h"
#include "tests/support/window_on_sim.h"
#include "transport/device_wnd.h"

namespace {

using simtest::RecordingBoxes;

// Runs one real download and erase through the main window, then compares the CSV files it left
// with what the import service put in the archive. SetUp points the core at a temporary work
// folder and installs the service; DownloadAndErase drives the window and returns only once the
// import is idle, so the tests can read LastReport() straight after it. Both tests share that path
// and differ only in whether the archive's configured location is usable.
class ArchiveWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        boxes.yesNoAnswer = wd::IDYES;
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        ASSERT_TRUE(work.isValid());
        core.m_nInterface = 0;
        core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
        core.m_strWorkDir = work.path();
        core.m_strIniFile = work.filePath(QStringLiteral("WrenDesk.ini"));
        core.m_nEraseAllFlag = 1;
        QDir(work.path()).mkpath(QStringLiteral("data"));
        wd::data::RegisterDataViews();
        wd::archive::InstallArchiveImport(&service);
    }
    void TearDown() override
    {
        // The service is a member of the fixture, so it is uninstalled here, while it still
        // exists; otherwise the installed pointer would outlive it.
        wd::archive::InstallArchiveImport(nullptr);
        SetDeviceManagerFactory(nullptr);
    }

    // One download with Yes to the erase question; the files it left.
    void DownloadAndErase(QStringList *files)
    {
        // Declared before the frame, so the window is destroyed first, while the simulator is
        // still running.
        simtest::SimProcess sim;
        ASSERT_NO_FATAL_FAILURE(simtest::StartSimForWindow(sim, {QStringLiteral("--hours"), QStringLiteral("1")}));
        CMainFrame frame;
        simtest::ShowAndConnectFirstRow(frame, core, sim.Band(0).serial);
        CMainMenu *menu = CMainMenu::Of(&frame);
        QAction *a = menu->Action(wd::menu::ID_DATA_GET);
        // The comma expression refreshes the menu on every poll and then tests the action, so the
        // enabled state is never a stale one.
        QTRY_VERIFY_WITH_TIMEOUT((menu->Refresh(), a->isEnabled()), 20000);
        a->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<wd::data::CFormDataLog *>(frame.View()) != nullptr, 10000);
        auto *view = qobject_cast<wd::data::CFormDataLog *>(frame.View());
        QTRY_VERIFY_WITH_TIMEOUT(view->Downloader().IsDownloadComplete(), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(view->Downloader().EraseDone(), 120000);
        EXPECT_TRUE(boxes.Saw(QStringLiteral("取得完了しました。シリアル番号") + sim.Band(0).serial));
        EXPECT_EQ(view->StatusLabel()->text(), QStringLiteral("データ削除完了!"));
        // The import may still be running when the erase is done; without this wait the report and
        // the archive could be read too early.
        EXPECT_TRUE(service.WaitIdle(60000));
        for (const QString &f : QDir(work.filePath(QStringLiteral("data"))).entryList({QStringLiteral("*.csv")}))
            *files << work.filePath(QStringLiteral("data/") + f);
    }
    // Counts newlines less two per matching file, for the two lines that are not records: 3602
    // newlines count as 3600 rows. The suffixes passed must not overlap, or a file would be
    // counted twice.
    static qint64 Rows(const QStringList &files, const QStringList &suffixes)
    {
        qint64 n = 0;
        for (const QString &f : files)
            for (const QString &s : suffixes)
                if (f.endsWith(s)) {
                    QFile file(f);
                    file.open(QIODevice::ReadOnly);
                    n += file.readAll().count('\n') - 2;
                }
        return n;
    }

    // Members are destroyed in reverse order, so the folder outlives the service that works in it.
    QTemporaryDir work;
    CWrenDeskCore core;
    RecordingBoxes boxes;
    wd::archive::CArchiveImportService service;
};

TEST_F(ArchiveWindow, DownloadInTheWindowIsAlsoArchived)
{
    QStringList files;
    ASSERT_NO_FATAL_FAILURE(DownloadAndErase(&files));
    ASSERT_EQ(files.size(), 4);
    const wd::archive::ImportReport report = service.LastReport();
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    EXPECT_EQ(report.serialNo, QStringLiteral("WR2SIM000001"));
    QString e;
    auto archive = wd::archive::CArchive::Open(work.filePath(QStringLiteral("archive.sqlite")), &e);
    ASSERT_TRUE(archive) << e.toStdString();
    const auto bands = archive->Bands();
    ASSERT_EQ(bands.size(), 1);
    const qint64 rows = Rows(files, {QStringLiteral("_1s.csv"), QStringLiteral("_1m.csv"), QStringLiteral("_user.csv")});
    // One hour of one-second records alone is about 3600 rows; the minute and user files take the
    // sum above that.
    EXPECT_GT(rows, 3600);
    EXPECT_EQ(bands[0].records, rows);
    // The archive starts empty in a fresh folder, so the rows added equal the rows stored.
    EXPECT_EQ(report.added, rows);
    wd::data::PlotSeries s;
    ASSERT_TRUE(archive->LoadSeries(QStringLiteral("WR2SIM000001"), 0, bands[0].lastRecordMs,
                                    wd::archive::RecordKind::Seconds, &s, &e));
    EXPECT_EQ(s.Count(), Rows(files, {QStringLiteral("_1s.csv")}));
}

TEST_F(ArchiveWindow, ArchiveThatCannotBeUsedChangesNothingOfTheDownloadOrItsErase)
{
    QFile ini(core.m_strIniFile);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Nothing can be created under /proc, even by root, so opening the archive fails for any user
    // running the test.
    ini.write("[Archive]\r\nDatabase=/proc/no-such-folder/archive.sqlite\r\n");
    ini.close();
    QStringList files;
    ASSERT_NO_FATAL_FAILURE(DownloadAndErase(&files));
    EXPECT_EQ(files.size(), 4);
    const wd::archive::ImportReport report = service.LastReport();
    EXPECT_FALSE(report.ok);
    EXPECT_FALSE(report.Text().isEmpty());
    // No box of the archive's: only the download's own.
    for (const QString &shown : boxes.shown)
        EXPECT_FALSE(shown.contains(QStringLiteral("アーカイブ"))) << shown.toStdString();
}

} // namespace
