#pragma once
// The band's circumstance-index mode (SIMode of the system parameters) is
// also its "mode byte". When a get or a successful set of the system
// parameters changes it, an open notification list must hear of it. The
// notification dialog installs the hook while it exists; the hook decides
// whether the dialog is open.
#include <cstdint>
#include <functional>

class CWrenDeskCore;

using NotifyModeHook = std::function<void(uint8_t mode)>;
void SetNotifyModeHook(NotifyModeHook hook);

// Compares `siMode` with the last band mode byte; when it differs the hook is
// called (WM_NOTIFY_MODE, wParam = the new mode). The byte then takes the
// new value. Called for reply 0x6E (byte 1 of the reply) and for a 0x6D with
// status 0 (byte 1 of the application's record).
void NoteBandSiMode(CWrenDeskCore &core, uint8_t siMode);
