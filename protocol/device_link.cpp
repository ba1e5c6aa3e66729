/*
 * Stores the program's one device manager factory, created empty on first use so static
 * initialisers can install it.
 */
#include "protocol/device_link.h"

#include <utility>

namespace {
DeviceManagerFactory &FactorySlot()
{
    static DeviceManagerFactory factory;
    return factory;
}
} // namespace

void SetDeviceManagerFactory(DeviceManagerFactory factory) { FactorySlot() = std::move(factory); }

const DeviceManagerFactory &GetDeviceManagerFactory() { return FactorySlot(); }
