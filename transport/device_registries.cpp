// The transport's process-wide registries: the BLE link factories, the
// dialogs the device manager shows, and the factory that makes the protocol
// create a CDeviceWnd. Each is set once at start-up by the program (or a
// test) before the first device manager is made.
#include "transport/ble_link.h"
#include "transport/agent_link.h"
#include "transport/device_wnd.h"

#include <array>

namespace {
std::array<BleLinkFactory, 4> &BleLinkFactories()
{
    static std::array<BleLinkFactory, 4> factories;
    return factories;
}
IDeviceDialogs *s_deviceDialogs = nullptr;
} // namespace

void SetBleLinkFactory(int interfaceCode, BleLinkFactory factory)
{
    if (interfaceCode >= 0 && interfaceCode < 4)
        BleLinkFactories()[interfaceCode] = std::move(factory);
}

const BleLinkFactory &GetBleLinkFactory(int interfaceCode)
{
    static const BleLinkFactory none;
    return (interfaceCode >= 0 && interfaceCode < 4) ? BleLinkFactories()[interfaceCode] : none;
}

void SetDeviceDialogs(IDeviceDialogs *dialogs) { s_deviceDialogs = dialogs; }
IDeviceDialogs *GetDeviceDialogs() { return s_deviceDialogs; }

void RegisterDeviceManagerFactory()
{
    RegisterAgentLink();
    SetDeviceManagerFactory(
        [](IProtocolOwner *owner) -> std::unique_ptr<IDeviceManager> { return std::make_unique<CDeviceWnd>(owner); });
}
