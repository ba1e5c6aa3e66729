#pragma once
// The process-wide application state, without any widget: configuration read
// from WrenDesk.ini, the shared run-time state of the band in use, the
// parameter records and the download buffer. The window's CWrenDeskApp and
// the command-line tool both own exactly one of these.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "params/param_records.h"
#include "data/download_buffer.h"

struct ValueRange { float fMin = 0.0f; float fMax = 0.0f; };

class CWrenDeskCore {
public:
    CWrenDeskCore();
    virtual ~CWrenDeskCore();

    // Global access to the one instance (set by the constructor, cleared by
    // the destructor).
    static CWrenDeskCore *Instance();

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
    int32_t m_nFuncSnFlag = 0;
    int32_t m_nGpsDownloadFlag = 0;

    QStringList m_GpsFiles;

    QString m_strParamFile, m_strParamSysFile, m_strParamPwiFile, m_strModeFile,
        m_strCalDataFile, m_strFwFilePathName;

    // --- run-time state shared by every view ---
    int32_t m_nInterface = -1;
    int32_t m_bBusy = 0;
    uint8_t SystemState = 1;
    uint8_t m_nLastModeByte = 0;
    QString m_strSerialNo, m_strTag;
    QString m_strPassWord, m_strTagPassWord;
    QString m_strAdminPsw, m_strAdminPswTip;

    UserParamRecord m_UserParam{};
    SysParamRecord m_SysParam{};
    PwiParamRecord m_PwiParam{};
    ModeParamRecord m_ModeParam{};
    CalDataRecord m_CalData{};
    QStringList m_UserParamLines, m_SysParamLines, m_PwiParamLines, m_ModeParamLines,
        m_CalDataLines;

    std::array<ValueRange, 20> m_ValueRange{};

    // Storage information table, download buffer and erase step total of the
    // stored-data and RAS transfers (one transfer at a time).
    wd::data::CDataDownloadBuffer m_DataBuffer;
};

inline CWrenDeskCore &theCore() { return *CWrenDeskCore::Instance(); }
