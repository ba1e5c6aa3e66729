// A file written by the window and one written by wrendesk-cli are the same
// file: the window downloads a simulated band (keeping its data), then the
// tool downloads the same band with --erase, and the four CSV files agree
// line for line (but for the time of writing in the trailer). The same holds
// for the parameter files: `params get -o` writes what the view's Export
// writes.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/message_box.h"
#include "app/password_prompt.h"
#include "app/password_store.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/menu_rules.h"
#include "control/operation_engine.h"
#include "data/form_data_views.h"
#include "params/param_form.h"
#include "params/param_transfer.h"
#include "params/param_views.h"
#include "tests/params/scripted_file_dialogs.h"
#include "tests/support/cli_run.h"
#include "tests/support/window_on_sim.h"
#include "tests/support/scripted_message_box.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"
#include "params/param_store.h"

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
    ASSERT_NO_FATAL_FAILURE(
        simtest::StartSimForWindow(sim,
                                   {QStringLiteral("--hours"), QStringLiteral("1"), QStringLiteral("--seed"),
                                    QStringLiteral("7"), QStringLiteral("--erase-step-ms"), QStringLiteral("2")}));
    const QString deviceDir = sim.DeviceDir() + QStringLiteral("/devices");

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
        ASSERT_NO_FATAL_FAILURE(simtest::ShowAndConnectFirstRow(frame, core, sim.Band().serial));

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
        QTRY_COMPARE_WITH_TIMEOUT(frame.Engine().Band().m_bBusy, 0, 30000);
    } // the window closes and lets go of the port

    const QString cliDir = QDir(work.path()).filePath(QStringLiteral("cli"));
    QProcess cli;
    simtest::PrepareCli(cli, deviceDir, work.path());
    cli.start(
        simtest::CliPath(),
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
    simtest::PrepareCli(again, deviceDir, work.path());
    again.start(
        simtest::CliPath(),
        {QStringLiteral("download"), QStringLiteral("--dir"), QDir(work.path()).filePath(QStringLiteral("again"))});
    ASSERT_TRUE(again.waitForFinished(120000));
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(again.readAllStandardOutput()).contains(QStringLiteral("no stored data")));
    SetDeviceManagerFactory(nullptr);
}

namespace {

// The bytes of a file, the time of writing in its trailer blanked.
QByteArray FileWithoutTime(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.lastIndexOf(",timestamp,");
    if (at < 0)
        return bytes;
    const qsizetype end = bytes.indexOf('\r', at);
    return bytes.left(at) + ",timestamp,<time>" + (end < 0 ? QByteArray() : bytes.mid(end));
}

struct ParamKindCase {
    const char *name; // the tool's KIND
    int menuCommand;  // main menu command, or 0 for a utility button
    int utilityButton;
    ParamKind kind;
};

const ParamKindCase kParamKinds[] = {
    {"user", wd::menu::ID_PARAM_SET, 0, ParamKind::User},
    {"pwi", wd::menu::ID_PARAM_PWI_SET, 0, ParamKind::WorkIntensity},
    {"sys", wd::menu::ID_PARAM_SYS_SET, 0, ParamKind::System},
    {"mode", 0, wd::menu::IDC_BTN_SET_MODE, ParamKind::Mode},
    {"cal", 0, wd::menu::IDC_BTN_SENSOR_CAL, ParamKind::Calibration},
};

// The band's record of the kind has arrived (every factory record has a
// non-zero byte; the application's records start zeroed).
bool RecordArrived(CBandState &band, ParamKind kind)
{
    auto nonZero = [](const auto &record) {
        const auto *b = reinterpret_cast<const uint8_t *>(&record);
        return std::any_of(b, b + sizeof record, [](uint8_t v) { return v != 0; });
    };
    switch (kind) {
    case ParamKind::User: return nonZero(ParamRecords(band).m_UserParam);
    case ParamKind::WorkIntensity: return nonZero(ParamRecords(band).m_PwiParam);
    case ParamKind::System: return nonZero(ParamRecords(band).m_SysParam);
    case ParamKind::Mode: return nonZero(ParamRecords(band).m_ModeParam);
    case ParamKind::Calibration: return nonZero(ParamRecords(band).m_CalData);
    }
    return false;
}

int ImportBack(ParamKind kind, const QString &path)
{
    switch (kind) {
    case ParamKind::User: {
        UserParamValues v;
        return ImportParamFile(path, v);
    }
    case ParamKind::WorkIntensity: {
        PwiParamValues v;
        return ImportParamFile(path, v);
    }
    case ParamKind::System: {
        SysParamValues v;
        return ImportParamFile(path, v);
    }
    case ParamKind::Mode: {
        ModeParamValues v;
        return ImportParamFile(path, v);
    }
    case ParamKind::Calibration: {
        CalDataValues v;
        return ImportParamFile(path, v);
    }
    }
    return -1;
}

} // namespace

// For each kind, the set view's Export of a simulated band and the tool's
// `params get KIND -o` write the same bytes, and both files read back through
// Import. A band holding values the set views cannot show as they are
// (--odd-params: sending_flag 1, beacon_mode 5, a WBGT offset of 25.0 degC)
// gives the view's values in both files (0 and 80), and both refuse to write
// the calibration file the window refuses.
TEST(CliVsWindow, ParamsGetWritesWhatTheWindowExports)
{
    for (const bool odd : {false, true}) {
        SCOPED_TRACE(odd ? "odd parameters" : "factory parameters");
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        simtest::SimProcess sim;
        QStringList simArgs = {QStringLiteral("--hours"), QStringLiteral("0")};
        if (odd)
            simArgs << QStringLiteral("--odd-params");
        ASSERT_TRUE(sim.Start(simArgs));
        const QString deviceDir = sim.DeviceDir() + QStringLiteral("/devices");
        qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(deviceDir));
        RegisterDeviceManagerFactory();
        RegisterParamViews();
        auto windowFile = [&](const ParamKindCase &k) {
            return work.filePath(QStringLiteral("window_%1.csv").arg(QLatin1String(k.name)));
        };
        auto cliFile = [&](const ParamKindCase &k) {
            return work.filePath(QStringLiteral("cli_%1.csv").arg(QLatin1String(k.name)));
        };
        {
            CWrenDeskCore core;
            core.m_nInterface = 0;
            core.m_nOsVersion = 17;
            core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
            core.m_strPassWord = QStringLiteral("QUORN_TX482");
            core.m_strWorkDir = work.path();
            wd::CMemoryCredentialStore store; // no administrator password
            wd::SetCredentialStore(&store);
            wd::LoadAdminPassword();
            wd::CScriptedPasswordPrompt prompt;
            ScriptedMessageBox boxes;
            ScriptedFileDialogs dialogs;

            CMainFrame frame;
            frame.show();
            CMainMenu *menu = CMainMenu::Of(&frame);
            ASSERT_NE(menu, nullptr);
            COperationEngine &engine = frame.Engine();
            QTRY_VERIFY_WITH_TIMEOUT(!engine.Flow().m_UsbDevNames.isEmpty(), 30000);
            engine.OnSelectDevice(0);
            QTRY_COMPARE_WITH_TIMEOUT(frame.Engine().Band().m_strSerialNo, sim.Band().serial, 30000);

            for (const ParamKindCase &k : kParamKinds) {
                SCOPED_TRACE(k.name);
                QTRY_COMPARE_WITH_TIMEOUT(frame.Engine().Band().m_bBusy, 0, 30000);
                prompt.typed = {QStringLiteral("QUORN_TX482")};
                if (k.menuCommand) {
                    QTRY_VERIFY_WITH_TIMEOUT((menu->Refresh(), menu->Action(k.menuCommand)->isEnabled()), 20000);
                    menu->OnCommand(k.menuCommand);
                } else {
                    menu->OnCommand(wd::menu::ID_UTILITY);
                    menu->OnFunctionButton(k.utilityButton);
                }
                QTRY_VERIFY_WITH_TIMEOUT(RecordArrived(frame.Engine().Band(), k.kind), 30000);
                QTRY_COMPARE_WITH_TIMEOUT(frame.Engine().Band().m_bBusy, 0, 30000);
                auto *view = dynamic_cast<CParamForm *>(frame.View());
                ASSERT_NE(view, nullptr);
                dialogs.answers = {windowFile(k)};
                QTest::mouseClick(qobject_cast<QPushButton *>(view->Control(kIdExport)), Qt::LeftButton);
            }
        } // the window closes and lets go of the port
        wd::SetCredentialStore(nullptr);

        for (const ParamKindCase &k : kParamKinds) {
            SCOPED_TRACE(k.name);
            QProcess cli;
            simtest::PrepareCli(cli, deviceDir, work.path(), QStringLiteral("QUORN_TX482"));
            cli.start(simtest::CliPath(),
                      {QStringLiteral("-q"), QStringLiteral("params"), QStringLiteral("get"), QLatin1String(k.name),
                       QStringLiteral("-o"), cliFile(k)});
            ASSERT_TRUE(cli.waitForFinished(60000));
            const bool refused = odd && k.kind == ParamKind::Calibration;
            if (refused) {
                EXPECT_EQ(cli.exitCode(), 5);
                EXPECT_FALSE(QFile::exists(cliFile(k)));
                EXPECT_FALSE(QFile::exists(windowFile(k)));
                continue;
            }
            ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().constData();
            const QByteArray fromWindow = FileWithoutTime(windowFile(k));
            ASSERT_FALSE(fromWindow.isEmpty());
            EXPECT_EQ(fromWindow, FileWithoutTime(cliFile(k)));
            EXPECT_EQ(ImportBack(k.kind, windowFile(k)), kParamReadOk);
            EXPECT_EQ(ImportBack(k.kind, cliFile(k)), kParamReadOk);
        }
        // The view's values, not the band's bytes: beacon_mode 5 is exported
        // as 80 and sending_flag 1 as 0.
        const QList<QByteArray> sysLines = FileWithoutTime(cliFile(kParamKinds[2])).split('\n');
        ASSERT_GE(sysLines.size(), 2);
        EXPECT_EQ(sysLines[1].trimmed(), odd ? QByteArray("0,0,80,1,0,2,10") : QByteArray("2,0,0,1,0,2,10"));
        SetDeviceManagerFactory(nullptr);
    }
}
