#pragma once
// The process-wide application state, without any widget: configuration read
// from WrenDesk.ini, the interface choice, the passwords and the parameter
// records of the recent files. What belongs to a connected band is in its
// session (app/band_state.h, control/band_session.h). The window's CWrenDeskApp and
// the command-line tool both own exactly one of these.
#include "app/attachments.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

struct ValueRange {
    float fMin = 0.0f;
    float fMax = 0.0f;
};

// The interface the user selected (CWrenDeskCore::m_nInterface, the
// configuration file's value). Every value from kSelectBluetooth up is a
// Bluetooth selection.
enum InterfaceSelection : int {
    kSelectNone = -1,
    kSelectUsb = 0,
    kSelectBluetooth = 1, // Bluetooth without a transport

    kSelectDongle = 2,
    kSelectAgent = 3,
};

// The five recent parameter files, in the order they are loaded at startup.
enum class RecentParamKind { User, System, Pwi, Mode, CalData };

class CWrenDeskCore : public CAttachments {
public:
    CWrenDeskCore();
    virtual ~CWrenDeskCore();

    // Global access to the one instance (set by the constructor, cleared by
    // the destructor).
    static CWrenDeskCore *Instance();

    // Reads WrenDesk.ini in `workDir` (the current folder at startup; one
    // trailing separator is ignored) into the configuration members. Set
    // m_nOsVersion first: the Bluetooth flags depend on it. A missing file or
    // key gives the defaults. Also fixes the text log and the debug-window flag.
    // `iniFile`, when given, names the configuration file instead of
    // WrenDesk.ini in `workDir` (wrendesk-cli's --ini).
    void LoadConfig(const QString &workDir, const QString &iniFile = QString());
    // Creates the "data" folder (and "log" when a log flag is exactly 1), as
    // startup does outside GPS download mode. Returns 0, or the system's
    // error code of the creation that failed.
    int CreateFolders() const;
    // Writes [RecentFile] "ParamFile", "CalDataFile" and "FwFilePathName"
    // back to the configuration file (exit), except in GPS download mode 1
    // and when no configuration was loaded.
    // Writes [RecentFile] to the configuration file; false (with the
    // system's reason in `error`) when the file could not be written.
    bool SaveRecentFiles(QString *error = nullptr) const;

    // Seam to the parameter-file readers: loads the recent file `path` into
    // the record and raw line list of `kind`, or leaves them zeroed (an empty
    // path, a file that cannot be used) and returns false. Called for each
    // kind on every load. Unset, the records stay as they are (zeroed in a
    // fresh core).
    using RecentParamReader = std::function<bool(RecentParamKind kind, const QString &path, CWrenDeskCore &core)>;
    RecentParamReader m_fnReadRecentParamFile;
    // Seam to the credential store: fills m_strAdminPsw and m_strAdminPswTip.
    // Unset, both stay empty.
    std::function<void(CWrenDeskCore &core)> m_fnLoadAdminPassword;

    // --- configuration (filled once by LoadConfig) ---
    int32_t m_nOsVersion = 0;
    QString m_strWorkDir;
    QString m_strIniFile;

    uint16_t m_nAgentPort = 9901;
    QString m_strAgentAddress;
    QString m_strAgentCommandLine;
    int32_t m_nUseBleWithDongleFlag = 0;
    int32_t m_nUseBleWithWinSockFlag = 0;
    QString m_strDeviceVidPid, m_strDongleVidPid, m_strDfuVidPid;

    int32_t m_nLogFlag = 0;
    int32_t m_nDataLogFlag = 0;
    int32_t m_nEraseAllFlag = 1;
    int32_t m_nSaveBinFlag = 0;
    int32_t m_nDebugWinFlag = 0;
    int32_t m_nTestModeFlag = 0;
    int32_t m_nDfuFixedPacingFlag = 0; // [FlagInfo] DfuFixedPacingFlag
    int32_t m_nFuncSnFlag = 0;
    int32_t m_nGpsDownloadFlag = 0;

    QStringList m_GpsFiles;
    QString m_strLogFile; // text log path fixed by LoadConfig (LogFlag 1), else empty

    QString m_strParamFile, m_strParamSysFile, m_strParamPwiFile, m_strModeFile, m_strCalDataFile, m_strFwFilePathName;

    // --- run-time choices of the user (the band's own state is in CBandState) ---
    int32_t m_nInterface = -1;
    QString m_strPassWord, m_strTagPassWord;
    QString m_strAdminPsw, m_strAdminPswTip;

    std::array<ValueRange, 20> m_ValueRange{};

    // Attached<T>() (CAttachments): state of a library above this one that
    // lives as long as this core, such as the parameter records read from the
    // recent files (RecentParamRecords).
};

inline CWrenDeskCore &theCore() { return *CWrenDeskCore::Instance(); }
