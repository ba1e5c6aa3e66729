#include "params/recent_params.h"

#include "app/app_core.h"
#include "params/param_csv.h"

namespace {
// Reads into scratch copies so that a failure leaves nothing half parsed in
// the application's record.
template <typename R, typename Reader>
bool ReadInto(const QString &path, R &record, QStringList &idFields, Reader read)
{
    R loaded{};
    QStringList ids;
    if (path.isEmpty() || read(path, loaded, ids) != kParamReadOk)
        return false;
    record = loaded;
    idFields = ids;
    return true;
}

template <typename R, typename Reader>
void LoadOrZero(const QString &path, R &record, QStringList &idFields, Reader read)
{
    if (!ReadInto(path, record, idFields, read)) {
        record = R{};
        idFields.clear();
    }
}
} // namespace

bool ReadRecentParamFile(RecentParamKind kind, const QString &path, CWrenDeskCore &core)
{
    switch (kind) {
    case RecentParamKind::User: return ReadInto(path, core.m_UserParam, core.m_UserParamLines, ReadUserParamCsv);
    case RecentParamKind::System: return ReadInto(path, core.m_SysParam, core.m_SysParamLines, ReadSysParamCsv);
    case RecentParamKind::Pwi: return ReadInto(path, core.m_PwiParam, core.m_PwiParamLines, ReadPwiParamCsv);
    case RecentParamKind::Mode: return ReadInto(path, core.m_ModeParam, core.m_ModeParamLines, ReadModeParamCsv);
    case RecentParamKind::CalData: return ReadInto(path, core.m_CalData, core.m_CalDataLines, ReadCalDataCsv);
    }
    return false;
}

void InstallRecentParamReader(CWrenDeskCore &core) { core.m_fnReadRecentParamFile = ReadRecentParamFile; }

void LoadRecentParamFiles(CWrenDeskCore &core)
{
    LoadOrZero(core.m_strParamFile, core.m_UserParam, core.m_UserParamLines, ReadUserParamCsv);
    LoadOrZero(core.m_strParamSysFile, core.m_SysParam, core.m_SysParamLines, ReadSysParamCsv);
    LoadOrZero(core.m_strParamPwiFile, core.m_PwiParam, core.m_PwiParamLines, ReadPwiParamCsv);
    LoadOrZero(core.m_strModeFile, core.m_ModeParam, core.m_ModeParamLines, ReadModeParamCsv);
    LoadOrZero(core.m_strCalDataFile, core.m_CalData, core.m_CalDataLines, ReadCalDataCsv);
}
