#pragma once
// Message numbers shared between components. They are kept as the numbers the
// logs and tests show; on Qt they travel as queued or direct calls.
#include <cstdint>

namespace wd {
constexpr unsigned WM_USER = 0x400;
constexpr unsigned WM_PORT_RXDATA = 0x40A;
constexpr unsigned WM_PORT_ERROR = 0x40B;
constexpr unsigned WM_LIST_ACTION_CLICK = 0x464;
constexpr unsigned WM_DEV_ACK = 0x465;
constexpr unsigned WM_SEND_COMMAND = 0x466;
constexpr unsigned WM_GETDATA_KIND_DONE = 0x467;
constexpr unsigned WM_MODE_CHANGED = 0x468;
constexpr unsigned WM_ACK_RESULT = 0x469;
constexpr unsigned WM_OPERATION_STEP = 0x46A;
constexpr unsigned WM_SELECT_DEVICE = 0x46B;
constexpr unsigned WM_AGENT_EVENT = 0x46C;
constexpr unsigned WM_DFU_START = 0x484;
constexpr unsigned WM_DEV_EVENT = 0x4B4;
constexpr unsigned WM_DEV_REQUEST = 0x4B5;
constexpr unsigned WM_DEV_TIMEOUT = 0x4B6;
constexpr unsigned WM_CONNECT_RESULT = 0x4B7;
constexpr unsigned WM_DEV_CHANGE_IF = 0x4B8;
constexpr unsigned WM_NOTIFY_MODE = 0x4C4;
constexpr unsigned WM_GPS_PROMPT = 0x4D4;
constexpr unsigned WM_PROGRESS_CLOSE = 0x564;
} // namespace wd
