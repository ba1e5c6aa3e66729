// The virtual-device files a simulated band leaves for the device manager:
// any content in a *.device file is parsed (and the directory read as the
// enumeration does); a file that parses, written again by the writer, parses
// to the same device.
#include "fuzz_support.h"
#include "transport/virtual_devices.h"

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString dir = wdfuzz::ScratchDir() + QStringLiteral("/devices");
    static const bool made = [&] {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return true;
    }();
    (void)made;
    const QString file = dir + QStringLiteral("/band.device");
    if (!wdfuzz::WriteFile(file, data, size))
        return 0;

    QString why;
    const std::optional<wd::VirtualDevice> dev = wd::ParseVirtualDeviceFile(file, &why);
    FUZZ_CHECK(dev.has_value() || !why.isEmpty());
    (void)wd::ReadVirtualDevices(dir); // paths are rarely character devices; the parse and checks run
    if (dev) {
        FUZZ_CHECK(!dev->path.isEmpty() && dev->path.startsWith(u'/'));
        (void)dev->FriendlyName();
        FUZZ_CHECK(dev->HardwareId().size() == 21);
        FUZZ_CHECK(wd::WriteVirtualDeviceFile(dir, QStringLiteral("again"), dev->name, dev->path, dev->vid, dev->pid));
        const std::optional<wd::VirtualDevice> again =
            wd::ParseVirtualDeviceFile(dir + QStringLiteral("/again.device"));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->name == dev->name && again->path == dev->path && again->vid == dev->vid &&
                   again->pid == dev->pid);
        FUZZ_CHECK(wd::RemoveVirtualDeviceFile(dir, QStringLiteral("again")));
    }
    QFile::remove(file);
    return 0;
}
