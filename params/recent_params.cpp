#include "params/recent_params.h"

#include "app/app_core.h"
#include "params/param_csv.h"

namespace {
template <typename R, typename Reader>
void LoadOne(const QString &path, R &record, QStringList &idFields, Reader read)
{
    R loaded{};
    if (read(path, loaded, idFields) == kParamReadOk) {
        record = loaded;
    } else {
        record = R{};
        idFields.clear();
    }
}
} // namespace

void LoadRecentParamFiles(CWrenDeskCore &core)
{
    LoadOne(core.m_strParamFile, core.m_UserParam, core.m_UserParamLines, ReadUserParamCsv);
    LoadOne(core.m_strParamSysFile, core.m_SysParam, core.m_SysParamLines, ReadSysParamCsv);
    LoadOne(core.m_strParamPwiFile, core.m_PwiParam, core.m_PwiParamLines, ReadPwiParamCsv);
    LoadOne(core.m_strModeFile, core.m_ModeParam, core.m_ModeParamLines, ReadModeParamCsv);
    LoadOne(core.m_strCalDataFile, core.m_CalData, core.m_CalDataLines, ReadCalDataCsv);
}
