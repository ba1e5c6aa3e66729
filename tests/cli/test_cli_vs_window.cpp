// A file written by the window and one written by wrendesk-cli are the same
// file: the window downloads a simulated band (keeping its data), then the
// tool downloads the same band with --erase, and the four CSV files agree
// line for line (but for the time of writing in the trailer).
#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/message_box.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/menu_rules.h"
#include "data/form_data_views.h"
#include "tests/sim/sim_peer.h"
#include "tests/support/scripted_message_box.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"

namespace {

QStringList ReadLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QString FileEnding(const QString &dir, const char *suffix)
{
    for (const QString &f : QDir(dir).entryList({QStringLiteral("*.csv")}, QDir::Files))
        if (f.endsWith(QLatin1String(suffix)))
            return QDir(dir).filePath(f);
    return {};
}

} // namespace

TEST(CliVsWindow, DownloadWritesTheSameFilesAsTheWindow)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start({QStringLiteral("--hours"), QStringLiteral("1"), QStringLiteral("--seed"), QStringLiteral("7"),
                           QStringLiteral("--erase-step-ms"), QStringLiteral("2")}));
    const QString deviceDir = sim.DeviceDir() + QStringLiteral("/devices");
    qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(deviceDir));
    RegisterDeviceManagerFactory();

    const QString windowDir = QDir(work.path()).filePath(QStringLiteral("data"));
    {
        CWrenDeskCore core;
        core.m_nInterface = 0;
        core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
        core.m_strWorkDir = work.path();
        QDir().mkpath(windowDir);
        wd::data::RegisterDataViews();
        ScriptedMessageBox boxes;
        boxes.answers = {wd::IDNO}; // keep the data for the tool

        CMainFrame frame;
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        auto idle = [&frame] { return qobject_cast<CFormIdle *>(frame.View()); };
        ASSERT_NE(idle(), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(idle()->List()->rowCount(), 1, 30000);
        QTest::mouseClick(idle()->List()->ButtonAt(0), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(core.m_strSerialNo, sim.Band().serial, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(core.m_bBusy, 0, 30000);

        CMainMenu *menu = CMainMenu::Of(&frame);
        ASSERT_NE(menu, nullptr);
        QAction *get = menu->Action(wd::menu::ID_DATA_GET);
        ASSERT_NE(get, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT((menu->Refresh(), get->isEnabled()), 20000);
        get->trigger();
        auto view = [&frame] { return qobject_cast<wd::data::CFormDataLog *>(frame.View()); };
        QTRY_VERIFY_WITH_TIMEOUT(view() != nullptr, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(view()->Downloader().IsDownloadComplete(), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(boxes.sawText(QStringLiteral("削除しますか")), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(core.m_bBusy, 0, 30000);
    } // the window closes and lets go of the port

    const QString cliDir = QDir(work.path()).filePath(QStringLiteral("cli"));
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tool reads the administrator password from the credential store:
    // keep it away from the keyring of whoever runs the tests.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/wrendesk-test-bus"));
    env.insert(QStringLiteral("WRENDESK_DEVICE_DIR"), deviceDir);
    cli.setProcessEnvironment(env);
    cli.setWorkingDirectory(work.path());
    cli.start(QStringLiteral(WD_BINARY_DIR "/cli/wrendesk-cli"),
              {QStringLiteral("-q"), QStringLiteral("download"), QStringLiteral("--dir"), cliDir, QStringLiteral("--erase")});
    ASSERT_TRUE(cli.waitForFinished(240000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().constData();

    for (const char *suffix : {"_1s.csv", "_96ms.csv", "_1m.csv", "_user.csv"}) {
        QStringList fromWindow = ReadLines(FileEnding(windowDir, suffix));
        QStringList fromCli = ReadLines(FileEnding(cliDir, suffix));
        ASSERT_GE(fromWindow.size(), 3) << suffix;
        ASSERT_EQ(fromWindow.size(), fromCli.size()) << suffix;
        // The trailers differ only in the time they were written.
        const QString trailer = QStringLiteral("*serial number,") + sim.Band().serial + QStringLiteral(",timestamp,");
        EXPECT_TRUE(fromWindow.takeLast().startsWith(trailer)) << suffix;
        EXPECT_TRUE(fromCli.takeLast().startsWith(trailer)) << suffix;
        EXPECT_TRUE(fromWindow == fromCli) << suffix;
    }

    // --erase emptied the band.
    QProcess again;
    again.setProcessEnvironment(env);
    again.setWorkingDirectory(work.path());
    again.start(QStringLiteral(WD_BINARY_DIR "/cli/wrendesk-cli"),
                {QStringLiteral("download"), QStringLiteral("--dir"), QDir(work.path()).filePath(QStringLiteral("again"))});
    ASSERT_TRUE(again.waitForFinished(120000));
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(again.readAllStandardOutput()).contains(QStringLiteral("no stored data")));
    SetDeviceManagerFactory(nullptr);
}
