#pragma once
// One row per parameter kind: the codes that read and write it, the record
// it fills, the views that show it and the check before it is read or
// written. The engine's "copy the record, then send" and "store the reply"
// steps, the menu's requests and wrendesk-cli's `params` all run from here.
#include <cstddef>
#include <cstdint>

#include "app/view_ids.h"
#include "params/param_csv.h"
#include "params/param_store.h"
#include "protocol/command_table.h"

struct ParamKindInfo {
    ParamKind kind;
    const char *name; // wrendesk-cli's name of the kind
    uint8_t getCode, getReply, setCode, setReply;
    // The views that show the record: a main view pair (get, set), or the
    // utility sub-view `utilId` when `getView` is kViewUtility.
    int getView, setView, utilId;
    enum Guard { None, Password, Admin } guard;
    size_t recordSize;
    void *(*record)(CParamRecords &records);
};

namespace wd::params {
using namespace wd::protocol;
inline constexpr ParamKindInfo kParamKinds[] = {
    {ParamKind::User, "user", cmd::GetUserParam, ack::GetUserParam, cmd::SetUserParam, ack::SetUserParam, kViewParamGet,
     kViewParamSet, kUtilNone, ParamKindInfo::None, sizeof(UserParamRecord),
     [](CParamRecords &r) -> void * { return &r.m_UserParam; }},
    {ParamKind::WorkIntensity, "pwi", cmd::GetPwiParam, ack::GetPwiParam, cmd::SetPwiParam, ack::SetPwiParam,
     kViewParamGetEx, kViewParamSetEx, kUtilNone, ParamKindInfo::Password, sizeof(PwiParamRecord),
     [](CParamRecords &r) -> void * { return &r.m_PwiParam; }},
    {ParamKind::System, "sys", cmd::GetSysParam, ack::GetSysParam, cmd::SetSysParam, ack::SetSysParam, kViewParamGetSys,
     kViewParamSetSys, kUtilNone, ParamKindInfo::Admin, sizeof(SysParamRecord),
     [](CParamRecords &r) -> void * { return &r.m_SysParam; }},
    {ParamKind::Mode, "mode", cmd::GetModeParam, ack::GetModeParam, cmd::SetModeParam, ack::SetModeParam, kViewUtility,
     kViewUtility, kUtilSetMode, ParamKindInfo::Password, sizeof(ModeParamRecord),
     [](CParamRecords &r) -> void * { return &r.m_ModeParam; }},
    {ParamKind::Calibration, "cal", cmd::GetCalData, ack::GetCalData, cmd::SetCalData, ack::SetCalData, kViewUtility,
     kViewUtility, kUtilSensorCal, ParamKindInfo::Password, sizeof(CalDataRecord),
     [](CParamRecords &r) -> void * { return &r.m_CalData; }},
};
} // namespace wd::params

// The row of `kind`.
constexpr const ParamKindInfo &ParamKindOf(ParamKind kind)
{
    for (const ParamKindInfo &k : wd::params::kParamKinds)
        if (k.kind == kind)
            return k;
    return wd::params::kParamKinds[0];
}

// The row whose set command is `code`, or nullptr.
constexpr const ParamKindInfo *ParamKindBySetCode(uint32_t code)
{
    for (const ParamKindInfo &k : wd::params::kParamKinds)
        if (k.setCode == code)
            return &k;
    return nullptr;
}

// The row whose read reply is `code`, or nullptr.
constexpr const ParamKindInfo *ParamKindByGetReply(uint32_t code)
{
    for (const ParamKindInfo &k : wd::params::kParamKinds)
        if (k.getReply == code)
            return &k;
    return nullptr;
}

// True when the view with these ids shows the kind's record.
constexpr bool ShowsParamKind(const ParamKindInfo &k, int viewId, int utilId)
{
    if (k.getView == kViewUtility)
        return viewId == kViewUtility && utilId == k.utilId;
    return viewId == k.getView || viewId == k.setView;
}
