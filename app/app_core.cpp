#include "app/app_core.h"

#include <QDateTime>
#include <QDir>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/ini_file.h"
#include "app/log.h"
#include "app/usb_ids.h"

static CWrenDeskCore *s_instance = nullptr;

CWrenDeskCore::CWrenDeskCore() { s_instance = this; }
CWrenDeskCore::~CWrenDeskCore()
{
    if (s_instance == this)
        s_instance = nullptr;
}
CWrenDeskCore *CWrenDeskCore::Instance() { return s_instance; }

namespace {

const QString kSystemInfo = QStringLiteral("SystemInfo");
const QString kFlagInfo = QStringLiteral("FlagInfo");
const QString kGpsFiles = QStringLiteral("GPSDownloadFiles");
const QString kRecentFile = QStringLiteral("RecentFile");
const QString kValueRange = QStringLiteral("ValueRange");

constexpr uint16_t kDefaultAgentPort = 9901;

// [ValueRange] key stems by table index; entries 11 and 12 have none.
constexpr const char *kRangeKeys[20] = {
    "Temperature",  "Humidity",      "Averagepulse", "PPI",      "Heatindex", "Bloodindex", "BMA",
    "Maxheatindex", "Batteryremain", "DeltaH",       "DropFlag", nullptr,     nullptr,      "AcclX",
    "AcclY",        "AcclZ",         "GyroX",        "GyroY",    "GyroZ",     "DeltaH",
};

QString Join(const QString &dir, const char *name) { return dir + QDir::separator() + QLatin1String(name); }

QString HardwareIdFilter(const wd::CIniFile &ini, const char *vidKey, const char *vidDefault, const char *pidKey,
                         const char *pidDefault)
{
    const QString vid = ini.GetString(kSystemInfo, QLatin1String(vidKey), QLatin1String(vidDefault));
    const QString pid = ini.GetString(kSystemInfo, QLatin1String(pidKey), QLatin1String(pidDefault));
    return QStringLiteral("VID_%1&PID_%2").arg(vid, pid).toUpper();
}

} // namespace

void CWrenDeskCore::LoadConfig(const QString &workDir, const QString &iniFile)
{
    // 1. Working folder and configuration file.
    QString dir = QDir::toNativeSeparators(workDir);
    if (dir.endsWith(QDir::separator()))
        dir.chop(1);
    m_strWorkDir = dir;
    m_strIniFile = iniFile.isEmpty() ? Join(m_strWorkDir, "WrenDesk.ini") : iniFile;
    const wd::CIniFile ini(m_strIniFile);

    // 2. Passwords: the two of the configuration, then the administrator's
    //    from the credential store.
    m_strPassWord = ini.GetString(kSystemInfo, QStringLiteral("PassWord"), QStringLiteral("QUORN_TX482"));
    m_strTagPassWord = ini.GetString(kSystemInfo, QStringLiteral("TagPassWord"), QStringLiteral("TR7359146"));
    m_strAdminPsw.clear();
    m_strAdminPswTip.clear();
    if (m_fnLoadAdminPassword)
        m_fnLoadAdminPassword(*this);

    // 3. Agent and hardware-ID filters.
    m_strAgentCommandLine = ini.GetString(kSystemInfo, QStringLiteral("BleAgentApp"), QString());
    m_strAgentAddress = ini.GetString(kSystemInfo, QStringLiteral("BleServerIp"), QString());
    const int32_t port = ini.GetInt(kSystemInfo, QStringLiteral("BleServerPort"), 0);
    m_nAgentPort = port != 0 ? static_cast<uint16_t>(port) : kDefaultAgentPort;
    m_strDeviceVidPid = HardwareIdFilter(ini, "DeviceVID", wd::kDefaultDeviceVid, "DevicePID", wd::kDefaultDevicePid);
    m_strDongleVidPid = HardwareIdFilter(ini, "DongleVID", wd::kDefaultDongleVid, "DonglePID", wd::kDefaultDonglePid);
    m_strDfuVidPid = HardwareIdFilter(ini, "DFUVID", wd::kDefaultDfuVid, "DFUPID", wd::kDefaultDfuPid);

    // 4. Text log: its file name is fixed now, from this moment's local time.
    m_nLogFlag = ini.GetInt(kFlagInfo, QStringLiteral("LogFlag"), 0);
    m_strLogFile = m_nLogFlag == 1 ? wd::LogFileName(m_strWorkDir, QDateTime::currentDateTime()) : QString();
    wd::SetTextLog(m_nLogFlag == 1, m_strLogFile);

    // 5, 6. Data log, erase and Bluetooth flags; the agent needs a current
    //    system and wins over the dongle.
    m_nDataLogFlag = ini.GetInt(kFlagInfo, QStringLiteral("DataLogFlag"), 0);
    m_nEraseAllFlag = ini.GetInt(kFlagInfo, QStringLiteral("EraseAllFlag"), 1);
    m_nSaveBinFlag = ini.GetInt(kFlagInfo, QStringLiteral("SaveBinFlag"), 0);
    m_nUseBleWithDongleFlag = ini.GetInt(kFlagInfo, QStringLiteral("UseBleWithDongleFlag"), 0);
    m_nUseBleWithWinSockFlag = ini.GetInt(kFlagInfo, QStringLiteral("UseBleWithWinSockFlag"), 0);
    if (m_nOsVersion < 17)
        m_nUseBleWithWinSockFlag = 0;
    else if (m_nUseBleWithWinSockFlag != 0)
        m_nUseBleWithDongleFlag = 0;

    // 7. Remaining flags.
    m_nDebugWinFlag = ini.GetInt(kFlagInfo, QStringLiteral("DebugWinFlag"), 0);
    wd::SetDebugWinFlag(m_nDebugWinFlag);
    m_nTestModeFlag = ini.GetInt(kFlagInfo, QStringLiteral("TestModeFlag"), 0);
    m_nFuncSnFlag = ini.GetInt(kFlagInfo, QStringLiteral("FuncSnFlag"), 0);
    m_nGpsDownloadFlag = ini.GetInt(kFlagInfo, QStringLiteral("GpsDownloadFlag"), 0);
    // 1: a firmware update over USB or the agent keeps the fixed pacing (one
    // request per 100 ms tick) for bootloaders that need it.
    m_nDfuFixedPacingFlag = ini.GetInt(kFlagInfo, QStringLiteral("DfuFixedPacingFlag"), 0);

    // 8. GPS download mode reads its image files and nothing more.
    m_GpsFiles.clear();
    if (m_nGpsDownloadFlag > 0) {
        static constexpr const char *kGpsKeys[5][2] = {
            {"bootFile", "ag3352_da.bin"},         {"partitionFile", "partition_table.bin"},
            {"bootloaderFile", "bootloader.bin"},  {"gnssdemoFile", "gnss_demo.bin"},
            {"gnssconfigFile", "gnss_config.bin"},
        };
        for (const auto &k : kGpsKeys)
            m_GpsFiles.append(ini.GetString(kGpsFiles, QLatin1String(k[0]), QLatin1String(k[1])));
        return;
    }

    // 9. Recent parameter files, each loaded into its record by the
    //    parameter-file reader; one that cannot be used leaves the record
    //    zeroed and its lines empty.
    const auto loadRecent = [&](const char *key, QString &path, RecentParamKind kind) {
        path = ini.GetString(kRecentFile, QLatin1String(key), QString());
        if (m_fnReadRecentParamFile)
            m_fnReadRecentParamFile(kind, path, *this);
    };
    loadRecent("ParamFile", m_strParamFile, RecentParamKind::User);
    loadRecent("ParamSysFile", m_strParamSysFile, RecentParamKind::System);
    loadRecent("ParamPWIFile", m_strParamPwiFile, RecentParamKind::Pwi);
    loadRecent("ModeFile", m_strModeFile, RecentParamKind::Mode);
    loadRecent("CalDataFile", m_strCalDataFile, RecentParamKind::CalData);

    // 10. Last firmware package.
    m_strFwFilePathName = ini.GetString(kRecentFile, QStringLiteral("FwFilePathName"), QString());

    // 11. Graph scales.
    for (size_t i = 0; i < m_ValueRange.size(); ++i) {
        m_ValueRange[i] = ValueRange{};
        if (!kRangeKeys[i])
            continue;
        const QString stem = QLatin1String(kRangeKeys[i]);
        m_ValueRange[i].fMin = ini.GetFloat(kValueRange, stem + QLatin1String("Min"), QStringLiteral("0.0"));
        m_ValueRange[i].fMax = ini.GetFloat(kValueRange, stem + QLatin1String("Max"), QStringLiteral("10.0"));
    }
}

int CWrenDeskCore::CreateFolders() const
{
    const auto make = [](const QString &path) -> int {
        std::error_code ec;
        std::filesystem::create_directory(std::filesystem::path(path.toStdU16String()), ec);
        return ec ? (ec.value() != 0 ? ec.value() : -1) : 0;
    };
    if (int err = make(Join(m_strWorkDir, "data")))
        return err;
    if (m_nLogFlag == 1 || m_nDataLogFlag == 1 || m_nDebugWinFlag == 1)
        return make(Join(m_strWorkDir, "log"));
    return 0;
}

bool CWrenDeskCore::SaveRecentFiles(QString *error) const
{
    if (m_nGpsDownloadFlag == 1 || m_strIniFile.isEmpty())
        return true;
    wd::CIniFile ini(m_strIniFile);
    // In GPS download mode (other than 1) [RecentFile] was never read, so an
    // empty path means "not known", not "cleared": writing it would wipe the
    // paths the file holds. Only paths set during this run are written then.
    const bool sectionWasRead = m_nGpsDownloadFlag <= 0;
    bool ok = true;
    auto write = [&](const char *key, const QString &path) {
        if (ok && (sectionWasRead || !path.isEmpty()) && !ini.WriteString(kRecentFile, QLatin1String(key), path)) {
            ok = false;
            if (error)
                *error = ini.LastError();
        }
    };
    // "ParamSysFile", "ParamPWIFile" and "ModeFile" are left as the file has them.
    write("ParamFile", m_strParamFile);
    write("CalDataFile", m_strCalDataFile);
    write("FwFilePathName", m_strFwFilePathName);
    return ok;
}
