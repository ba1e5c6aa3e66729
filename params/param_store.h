#pragma once
// The parameter records: what the band last replied for each kind (or what a
// recent file held), with the raw lines of that file. One set per band
// session (ParamRecords(band)); the records read from the recent files at
// start-up are the core's (RecentParamRecords(core)), and a new session
// starts from a copy of them.
#include <QStringList>

#include "app/app_core.h"
#include "app/band_state.h"
#include "params/param_records.h"

struct CParamRecords {
    UserParamRecord m_UserParam{};
    SysParamRecord m_SysParam{};
    PwiParamRecord m_PwiParam{};
    ModeParamRecord m_ModeParam{};
    CalDataRecord m_CalData{};
    QStringList m_UserParamLines, m_SysParamLines, m_PwiParamLines, m_ModeParamLines, m_CalDataLines;
};

inline CParamRecords &ParamRecords(CBandState &band) { return band.Attached<CParamRecords>(); }
inline CParamRecords &RecentParamRecords(CWrenDeskCore &core) { return core.Attached<CParamRecords>(); }
// A copy of the recent files' records for a new session, without changing
// the core (callable on a band's own thread: CAttachments::Find).
inline CParamRecords RecentParamRecordsCopy(const CWrenDeskCore &core)
{
    const CParamRecords *recent = core.Find<CParamRecords>();
    return recent ? *recent : CParamRecords{};
}
