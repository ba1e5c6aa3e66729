/*
 * Reports changes of the band's mode byte through one process-wide hook; with no hook set, the
 * byte still updates.
 */
#include "params/si_mode_notify.h"

#include "app/app_core.h"

namespace {
NotifyModeHook &Hook()
{
    static NotifyModeHook hook;
    return hook;
}
} // namespace

void SetNotifyModeHook(NotifyModeHook hook) { Hook() = std::move(hook); }

void NoteBandSiMode(CWrenDeskCore &core, uint8_t siMode)
{
    if (siMode != core.m_nLastModeByte && Hook())
        Hook()(siMode);
    core.m_nLastModeByte = siMode;
}
