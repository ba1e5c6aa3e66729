#pragma once
// The application's parameter records: what the band last replied for each
// kind (or what a recent file held), with the raw lines of that file. One set
// per application state, attached to it, so a fresh core starts zeroed.
#include <QStringList>

#include "app/app_core.h"
#include "params/param_records.h"

struct CParamRecords {
    UserParamRecord m_UserParam{};
    SysParamRecord m_SysParam{};
    PwiParamRecord m_PwiParam{};
    ModeParamRecord m_ModeParam{};
    CalDataRecord m_CalData{};
    QStringList m_UserParamLines, m_SysParamLines, m_PwiParamLines, m_ModeParamLines, m_CalDataLines;
};

inline CParamRecords &ParamRecords(CWrenDeskCore &core) { return core.Attached<CParamRecords>(); }
inline CParamRecords &theParams() { return ParamRecords(theCore()); }
