/*
 * Fills the core's parameter records from the recently used CSV files. ReadRecentParamFile pairs
 * each kind with its record, identification list and reader, and LoadOrZero then stores either a
 * complete result or a cleared one. The same function is the hook installed on the core and the
 * worker of LoadRecentParamFiles.
 */
#include "params/recent_params.h"

#include "app/app_core.h"
#include "params/param_csv.h"
#include "params/param_store.h"

namespace {
// Reads into scratch copies so that a failure leaves nothing half parsed in
// the application's record.
template <typename R, typename Reader>
bool ReadInto(const QString &path, R &record, QStringList &idFields, Reader read)
{
    R loaded{};
    QStringList ids;
    // The path is tested first, so the reader is not called with an empty one.
    if (path.isEmpty() || read(path, loaded, ids) != kParamReadOk)
        return false;
    record = loaded;
    idFields = ids;
    return true;
}

template <typename R, typename Reader>
bool LoadOrZero(const QString &path, R &record, QStringList &idFields, Reader read)
{
    if (ReadInto(path, record, idFields, read))
        return true;
    // ReadInto leaves the old contents alone on failure, so without this step the values of an
    // earlier load would survive.
    record = R{};
    idFields.clear();
    return false;
}
} // namespace

bool ReadRecentParamFile(RecentParamKind kind, const QString &path, CWrenDeskCore &core)
{
    CParamRecords &r = RecentParamRecords(core);
    switch (kind) {
    case RecentParamKind::User: return LoadOrZero(path, r.m_UserParam, r.m_UserParamLines, ReadUserParamCsv);
    case RecentParamKind::System: return LoadOrZero(path, r.m_SysParam, r.m_SysParamLines, ReadSysParamCsv);
    case RecentParamKind::Pwi: return LoadOrZero(path, r.m_PwiParam, r.m_PwiParamLines, ReadPwiParamCsv);
    case RecentParamKind::Mode: return LoadOrZero(path, r.m_ModeParam, r.m_ModeParamLines, ReadModeParamCsv);
    case RecentParamKind::CalData: return LoadOrZero(path, r.m_CalData, r.m_CalDataLines, ReadCalDataCsv);
    }
    // Reached when the kind matches no case; no record is cleared then.
    return false;
}

void InstallRecentParamReader(CWrenDeskCore &core) { core.m_fnReadRecentParamFile = ReadRecentParamFile; }

void LoadRecentParamFiles(CWrenDeskCore &core)
{
    // Results are ignored: one unusable file does not stop the remaining kinds from loading.
    ReadRecentParamFile(RecentParamKind::User, core.m_strParamFile, core);
    ReadRecentParamFile(RecentParamKind::System, core.m_strParamSysFile, core);
    ReadRecentParamFile(RecentParamKind::Pwi, core.m_strParamPwiFile, core);
    ReadRecentParamFile(RecentParamKind::Mode, core.m_strModeFile, core);
    ReadRecentParamFile(RecentParamKind::CalData, core.m_strCalDataFile, core);
}
