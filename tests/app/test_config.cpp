// Loading and writing back WrenDesk.ini through the application state.
#include "app/app_core.h"
#include "app/ini_file.h"
#include "app/log.h"
#include "app/os_version.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks how CWrenDeskCore turns WrenDesk.ini into its settings and what it writes back, and how
// version facts map to a code. Most tests write an ini into the fixture's temporary folder, load
// it into a fresh core and compare fields; some then call SaveRecentFiles or CreateFolders and
// look at the disk. The version code must be set before LoadConfig, since the Bluetooth rules use
// it. Log settings are global to the process, so TearDown resets them after each test.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override
    {
        wd::SetTextLog(false, QString());
        wd::SetDebugWinFlag(0);
    }

    void WriteIni(const QByteArray &text)
    {
        QFile f(m_dir.filePath(QStringLiteral("WrenDesk.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray ReadIni() const
    {
        QFile f(m_dir.filePath(QStringLiteral("WrenDesk.ini")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A core as startup makes it: the version code first, then the file.
    void Load(CWrenDeskCore &core, int osVersion = 17)
    {
        // Below 17, LoadConfig clears the agent flag, so a code set after loading would come too
        // late to matter.
        core.m_nOsVersion = osVersion;
        core.LoadConfig(m_dir.path());
    }

    QTemporaryDir m_dir;
};

TEST_F(ConfigTest, NoFileGivesDefaultsAndExitCreatesRecentFileKeys)
{
    CWrenDeskCore core;
    Load(core);
    EXPECT_EQ(core.m_strWorkDir, QDir::toNativeSeparators(m_dir.path()));
    EXPECT_EQ(core.m_strIniFile, QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("WrenDesk.ini"))));
    EXPECT_EQ(core.m_strDeviceVidPid, QStringLiteral("VID_1915&PID_521A"));
    EXPECT_EQ(core.m_strDongleVidPid, QStringLiteral("VID_10C4&PID_EA60"));
    EXPECT_EQ(core.m_strDfuVidPid, QStringLiteral("VID_1915&PID_521F"));
    EXPECT_EQ(core.m_nAgentPort, 9901);
    EXPECT_TRUE(core.m_strAgentAddress.isEmpty());
    EXPECT_TRUE(core.m_strAgentCommandLine.isEmpty());
    EXPECT_EQ(core.m_strPassWord, QStringLiteral("QUORN_TX482"));
    EXPECT_EQ(core.m_strTagPassWord, QStringLiteral("TR7359146"));
    EXPECT_EQ(core.m_nEraseAllFlag, 1);
    for (int32_t flag : {core.m_nLogFlag, core.m_nDataLogFlag, core.m_nSaveBinFlag, core.m_nUseBleWithDongleFlag,
                         core.m_nUseBleWithWinSockFlag, core.m_nDebugWinFlag, core.m_nTestModeFlag, core.m_nFuncSnFlag,
                         core.m_nGpsDownloadFlag})
        EXPECT_EQ(flag, 0);
    // Entries 11 and 12 have no range from the file and stay at 0 to 0. The others default to 0 to
    // 10.
    for (size_t i = 0; i < core.m_ValueRange.size(); ++i) {
        const bool fixed = i == 11 || i == 12;
        EXPECT_FLOAT_EQ(core.m_ValueRange[i].fMin, 0.0f) << i;
        EXPECT_FLOAT_EQ(core.m_ValueRange[i].fMax, fixed ? 0.0f : 10.0f) << i;
    }
    EXPECT_TRUE(core.m_GpsFiles.isEmpty());
    EXPECT_TRUE(core.m_strLogFile.isEmpty());
    EXPECT_TRUE(wd::TextLogPath().isEmpty());

    // Saving creates the file when there is none, with \r\n line ends, and writes its three keys
    // even when they are empty.
    core.SaveRecentFiles();
    EXPECT_EQ(ReadIni(), QByteArray("[RecentFile]\r\nParamFile=\r\nCalDataFile=\r\nFwFilePathName=\r\n"));
}

TEST_F(ConfigTest, FiltersPortsAndAgentSettings)
{
    struct Case {
        const char *ini;
        const char *deviceFilter;
        uint16_t port;
    };
    // IDs are trimmed and put in upper case, so " 00ef " becomes 00EF. Port 0 counts as not set
    // and gives the default 9901, while 70000 wraps to 70000 - 65536 = 4464.
    const Case cases[] = {
        {"[SystemInfo]\nDeviceVID=1915\nDevicePID=521a\nBleServerPort=0\n", "VID_1915&PID_521A", 9901},
        {"[SystemInfo]\nDeviceVID=abcd\nDevicePID= 00ef \nBleServerPort=5000\n", "VID_ABCD&PID_00EF", 5000},
        {"[SystemInfo]\nBleServerPort=70000\n", "VID_1915&PID_521A", uint16_t(70000)}, // kept in 16 bits
    };
    for (const auto &c : cases) {
        WriteIni(c.ini);
        CWrenDeskCore core;
        Load(core);
        EXPECT_EQ(core.m_strDeviceVidPid, QLatin1String(c.deviceFilter)) << c.ini;
        EXPECT_EQ(core.m_nAgentPort, c.port) << c.ini;
    }

    // Outer spaces of the command line go, inner ones stay. TagPassWord is present but empty, and
    // that must replace the default, unlike a missing key.
    WriteIni("[SystemInfo]\nBleAgentApp=  /opt/agent --port 5000  \nBleServerIp=192.168.1.5\n"
             "DonfprIFP=57i9\nKmowkdSLU=xb36\nUPHFGW=5467\nQSJFDE=458d\nNwkiHrar=Ecb\nNowEqywUyhf=\n");
    CWrenDeskCore core;
    Load(core);
    EXPECT_EQ(core.m_strAgentCommandLine, QStringLiteral("/opt/agent --port 5000"));
    EXPECT_EQ(core.m_strAgentAddress, QStringLiteral("192.168.1.5"));
    EXPECT_EQ(core.m_strDongleVidPid, QStringLiteral("VID_10C4&PID_EA61"));
    EXPECT_EQ(core.m_strDfuVidPid, QStringLiteral("VID_1915&PID_521F"));
    EXPECT_EQ(core.m_strPassWord, QStringLiteral("Abc"));
    EXPECT_EQ(core.m_strTagPassWord, QString());
}

TEST_F(ConfigTest, BluetoothFlagRules)
{
    struct Case {
        int os;
        int dongle;
        int winsock;
        int expDongle;
        int expWinsock;
    };
    // Two rules in this order: below code 17 the agent flag is cleared, then a nonzero agent flag
    // clears the dongle flag. With {16, 1, 1} the agent is already gone when the second rule
    // applies, so the dongle keeps its 1.
    const Case cases[] = {
        {16, 0, 1, 0, 0},                   // before NT 10.0 the agent is not available
        {16, 1, 1, 1, 0},                   // ... and then the dongle stays
        {17, 1, 1, 0, 1},                   // the agent wins over the dongle
        {17, 1, 0, 1, 0}, {17, 0, 2, 0, 2}, // nonzero is enough, the value is kept
        {18, 3, 0, 3, 0},
    };
    for (const auto &c : cases) {
        WriteIni(QStringLiteral("[FlagInfo]\nUseBleWithDongleFlag=%1\nUseBleWithWinSockFlag=%2\n")
                     .arg(c.dongle)
                     .arg(c.winsock)
                     .toLatin1());
        CWrenDeskCore core;
        Load(core, c.os);
        EXPECT_EQ(core.m_nUseBleWithDongleFlag, c.expDongle) << c.os << " " << c.dongle << " " << c.winsock;
        EXPECT_EQ(core.m_nUseBleWithWinSockFlag, c.expWinsock) << c.os << " " << c.dongle << " " << c.winsock;
    }
}

TEST_F(ConfigTest, RecentFilesRangesAndTheParameterReaderSeam)
{
    WriteIni("[RecentFile]\n"
             "ParamFile=/p/Param_1.csv\nParamSysFile=/p/ParamSys_1.csv\nParamPWIFile=\n"
             "ModeFile=/p/Mode_1.csv\nCalDataFile=/p/Cal_1.csv\nFwFilePathName=/fw/app.zip\n"
             "[ValueRange]\nTemperatureMin=-10\nTemperatureMax=50.5\nDeltaHMin=-2\nDeltaHMax=2\n"
             "DropFlagMax=1\nGyroZMin=abc\n");
    CWrenDeskCore core;
    QList<QPair<RecentParamKind, QString>> calls;
    // Stands in for the real parameter reader and records its calls. It reports a failure for the
    // System kind alone, to show that one failed read neither stops the later ones nor drops the
    // path.
    core.m_fnReadRecentParamFile = [&](RecentParamKind kind, const QString &path, CWrenDeskCore &) {
        calls.append({kind, path});
        return kind != RecentParamKind::System; // a failed read still keeps the path
    };
    Load(core);

    // Every kind is handed to the reader, an empty path too: the reader
    // zeroes what it cannot load.
    ASSERT_EQ(calls.size(), 5);
    // The order of the calls is part of the check: User, System, Pwi, Mode, CalData. The firmware
    // path is loaded too but does not go to the reader.
    EXPECT_EQ(calls[0], qMakePair(RecentParamKind::User, QStringLiteral("/p/Param_1.csv")));
    EXPECT_EQ(calls[1], qMakePair(RecentParamKind::System, QStringLiteral("/p/ParamSys_1.csv")));
    EXPECT_EQ(calls[2], qMakePair(RecentParamKind::Pwi, QString()));
    EXPECT_EQ(calls[3], qMakePair(RecentParamKind::Mode, QStringLiteral("/p/Mode_1.csv")));
    EXPECT_EQ(calls[4], qMakePair(RecentParamKind::CalData, QStringLiteral("/p/Cal_1.csv")));
    EXPECT_EQ(core.m_strParamSysFile, QStringLiteral("/p/ParamSys_1.csv")); // the path is kept anyway
    EXPECT_EQ(core.m_strFwFilePathName, QStringLiteral("/fw/app.zip"));

    EXPECT_FLOAT_EQ(core.m_ValueRange[0].fMin, -10.0f);
    EXPECT_FLOAT_EQ(core.m_ValueRange[0].fMax, 50.5f);
    EXPECT_FLOAT_EQ(core.m_ValueRange[9].fMin, -2.0f); // DeltaH feeds both entries
    EXPECT_FLOAT_EQ(core.m_ValueRange[19].fMax, 2.0f);
    EXPECT_FLOAT_EQ(core.m_ValueRange[10].fMax, 1.0f);
    // GyroZMin=abc is not a number and reads as 0, not as an error; GyroZMax is missing and gets
    // the default 10.
    EXPECT_FLOAT_EQ(core.m_ValueRange[18].fMin, 0.0f);
    EXPECT_FLOAT_EQ(core.m_ValueRange[18].fMax, 10.0f);

    // Exit writes only three keys; the others keep what the file holds.
    core.m_strParamFile = QStringLiteral("/q/Param_2.csv");
    // Changed in memory to prove that saving leaves this key alone: the file must still hold
    // ParamSys_1.csv afterwards.
    core.m_strParamSysFile = QStringLiteral("/q/ignored.csv");
    core.m_strCalDataFile.clear();
    core.SaveRecentFiles();
    // Reads the file again from disk, so the checks see what was saved and not the core's own
    // fields.
    const wd::CIniFile ini(core.m_strIniFile);
    EXPECT_EQ(ini.GetString(QStringLiteral("RecentFile"), QStringLiteral("ParamFile"), QString()),
              QStringLiteral("/q/Param_2.csv"));
    EXPECT_EQ(ini.GetString(QStringLiteral("RecentFile"), QStringLiteral("ParamSysFile"), QString()),
              QStringLiteral("/p/ParamSys_1.csv"));
    // The default "x" tells an empty value from a missing key: a lost CalDataFile would come back
    // as "x".
    EXPECT_EQ(ini.GetString(QStringLiteral("RecentFile"), QStringLiteral("CalDataFile"), QStringLiteral("x")),
              QString());
    EXPECT_EQ(ini.GetString(QStringLiteral("ValueRange"), QStringLiteral("TemperatureMax"), QString()),
              QStringLiteral("50.5"));
}

TEST_F(ConfigTest, GpsDownloadMode)
{
    const QByteArray recent = "[RecentFile]\nParamFile=/p/Param_1.csv\n[ValueRange]\nTemperatureMax=50\n";
    for (int flag : {1, 2}) {
        WriteIni("[FlagInfo]\nGpsDownloadFlag=" + QByteArray::number(flag) +
                 "\n[GPSDownloadFiles]\npartitionFile=part.bin\n" + recent);
        CWrenDeskCore core;
        int reads = 0;
        // The comma expression counts the call and then returns true; the count must stay at 0, as
        // these modes skip the recent files.
        core.m_fnReadRecentParamFile = [&](RecentParamKind, const QString &, CWrenDeskCore &) { return ++reads, true; };
        Load(core);
        EXPECT_EQ(core.m_nGpsDownloadFlag, flag);
        // The one name given in the file replaces the second entry, and the other four keep their
        // defaults and places.
        EXPECT_EQ(
            core.m_GpsFiles,
            (QStringList{QStringLiteral("ag3352_da.bin"), QStringLiteral("part.bin"), QStringLiteral("bootloader.bin"),
                         QStringLiteral("gnss_demo.bin"), QStringLiteral("gnss_config.bin")}));
        EXPECT_EQ(reads, 0);
        EXPECT_TRUE(core.m_strParamFile.isEmpty());
        // Neither the 50 from the file nor the usual default of 10: the ranges are not loaded at
        // all in these modes.
        EXPECT_FLOAT_EQ(core.m_ValueRange[0].fMax, 0.0f);

        const QByteArray before = ReadIni();
        core.SaveRecentFiles();
        // Mode 1 writes nothing at exit. Mode 2 never read the recent paths,
        // so it must not blank them: only a path set during the run is written.
        EXPECT_EQ(ReadIni(), before);
        // Left out for mode 1, which does not save even a path set during the run.
        if (flag == 2) {
            core.m_strCalDataFile = QStringLiteral("/p/Cal_1.csv");
            core.SaveRecentFiles();
            const wd::CIniFile ini(core.m_strIniFile);
            EXPECT_EQ(ini.GetString(QStringLiteral("RecentFile"), QStringLiteral("ParamFile"), QString()),
                      QStringLiteral("/p/Param_1.csv"));
            EXPECT_EQ(ini.GetString(QStringLiteral("RecentFile"), QStringLiteral("CalDataFile"), QString()),
                      QStringLiteral("/p/Cal_1.csv"));
        }
    }
}

TEST_F(ConfigTest, TrailingSeparatorIsDropped)
{
    // Two cores load the same folder, with and without the final slash, and must end up with
    // identical paths.
    CWrenDeskCore a, b;
    a.LoadConfig(m_dir.path());
    b.LoadConfig(m_dir.path() + QLatin1Char('/'));
    EXPECT_EQ(a.m_strIniFile, b.m_strIniFile);
    EXPECT_EQ(a.m_strWorkDir, b.m_strWorkDir);
    EXPECT_FALSE(b.m_strIniFile.contains(QStringLiteral("//")));
}

TEST_F(ConfigTest, LogFlagFixesTheLogFileAndFolders)
{
    struct Case {
        const char *flags;
        bool textLog;
        bool logFolder;
    };
    // The text log depends on LogFlag alone, but the log folder is made when LogFlag, DataLogFlag
    // or DebugWinFlag is 1. Values such as 2 or 3 do not count, unlike the Bluetooth flags, where
    // nonzero is enough.
    const Case cases[] = {
        {"LogFlag=0\n", false, false},     {"LogFlag=2\n", false, false}, // exactly 1 only
        {"LogFlag=1\n", true, true},       {"DataLogFlag=1\n", false, true},
        {"DebugWinFlag=1\n", false, true}, {"DebugWinFlag=3\n", false, false}, // the folder needs exactly 1
    };
    for (const auto &c : cases) {
        // A new folder for each case; a log folder made by an earlier case would spoil the checks
        // that expect none.
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("WrenDesk.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[FlagInfo]\n") + c.flags);
        f.close();
        CWrenDeskCore core;
        core.m_nOsVersion = 17;
        core.LoadConfig(dir.path());
        EXPECT_EQ(!core.m_strLogFile.isEmpty(), c.textLog) << c.flags;
        // The global log path must agree with the core's field, and both are empty when the text
        // log is off.
        EXPECT_EQ(wd::TextLogPath(), core.m_strLogFile) << c.flags;
        if (c.textLog) {
            // The name ends in 14 digits that differ between runs, so the pattern checks their
            // number and not their value.
            EXPECT_TRUE(QDir::fromNativeSeparators(core.m_strLogFile)
                            .contains(QRegularExpression(QStringLiteral("/log/Log_\\d{14}\\.txt$"))));
        }
        // Returns 0 on success. The data folder is made whatever the flags are; the log folder
        // depends on them.
        ASSERT_EQ(core.CreateFolders(), 0);
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("data"))).isDir());
        EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("log"))).isDir(), c.logFolder) << c.flags;
        // Switches the log off before this case's temporary folder is removed.
        wd::SetTextLog(false, QString());
    }

    // A file where the folder should be is reported with the system's code.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("data")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CWrenDeskCore core;
    core.LoadConfig(dir.path());
    EXPECT_NE(core.CreateFolders(), 0);
}

TEST(OsVersion, CodeMapping)
{
    using F = wd::OsVersionFacts;
    // Defaults describe a 32-bit NT workstation that is not R2, so each table row spells out just
    // what differs from that.
    const auto compat = [](int major, int minor, bool nt = true, bool ws = true, bool x64 = false, bool r2 = false) {
        F f;
        f.compatQueryOk = true;
        f.major = major;
        f.minor = minor;
        f.ntPlatform = nt;
        f.workstation = ws;
        f.is64Bit = x64;
        f.serverR2 = r2;
        return f;
    };
    const auto trueVersion = [&](int major, int minor) {
        // On its own 6.2 gives 15, so the 17 and 16 expected for true versions 10.0 and 6.3 show
        // that the true answer is looked at first.
        F f = compat(6, 2); // what the compatibility query shows to an unmanifested program
        f.trueQueryOk = true;
        f.trueMajor = major;
        f.trueMinor = minor;
        return f;
    };
    struct Case {
        F facts;
        int code;
    };
    // Version 5.2 needs the extra facts: a 64-bit workstation is 7, an R2 server is 9, and the
    // rest are 8. A version the table does not know gives 0, while F{}, where neither query
    // succeeded, gives 18.
    const Case cases[] = {
        {trueVersion(10, 0), 17},
        {trueVersion(6, 3), 16},
        {trueVersion(6, 1), 15}, // not 6.3 or 10.0: the compatibility answer decides
        {compat(4, 0), 1},
        {compat(4, 0, false), 2},
        {compat(4, 10), 3},
        {compat(4, 90), 4},
        {compat(5, 0), 5},
        {compat(5, 1), 6},
        {compat(5, 2, true, true, true), 7},
        {compat(5, 2, true, false), 8},
        {compat(5, 2, true, false, false, true), 9},
        {compat(5, 2, true, true, false), 8}, // a 32-bit workstation is not code 7
        {compat(6, 0), 10},
        {compat(6, 0, true, false), 11},
        {compat(6, 1), 13},
        {compat(6, 1, true, false), 12},
        {compat(6, 2), 15},
        {compat(6, 2, true, false), 14},
        {compat(6, 3), 0},
        {compat(3, 51), 0},
        {F{}, 18},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wd::OsVersionCode(c.facts), c.code)
            << c.facts.major << "." << c.facts.minor << " true " << c.facts.trueMajor << "." << c.facts.trueMinor;
#ifndef Q_OS_WIN
    // Elsewhere than on Windows the code is fixed at 17, so the rules for older systems do not
    // switch off the agent there.
    EXPECT_EQ(wd::CurrentOsVersionCode(), 17);
#endif
}

} // namespace
