#pragma once
// A band's bootloader as a Bluetooth peripheral: named "DfuTarg", at the
// band's address plus one in its last byte, with the Secure DFU service
// (control point 8EC90001, packet 8EC90002). The dongle and the agent carry
// the host's bytes here unframed: requests as they are for the control
// point, and after the link control byte 0xFF image bytes for the packet
// characteristic until 0xF1 switches back. The objects are checked by the
// same bootloader model as on USB; responses leave unframed.
#include "sim/dfu_bootloader.h"

#include <QObject>
#include <functional>

namespace wd::sim {

// The bootloader's Bluetooth address for a band address (12 hex digits).
QString DfuTargetAddressOf(const QString &bandAddress);

class DfuBleTarget : public QObject {
    Q_OBJECT
public:
    static constexpr uint8_t kToData = 0xFF;
    static constexpr uint8_t kToCommand = 0xF1;

    DfuBleTarget(const QString &bandAddress, const DfuSettings &settings, QObject *parent = nullptr);

    QString Address() const { return m_address; }
    QString Name() const { return QStringLiteral("DfuTarg"); }
    DfuBootloader &Boot() { return m_boot; }

    // The band restarted into its bootloader, or a host connected anew.
    void BeginSession();
    void FromHost(const QByteArray &bytes);

    // Unframed response bytes to the host.
    std::function<void(const QByteArray &bytes)> m_fnRespond;

private:
    void Command(const QByteArray &bytes);
    void Data(const QByteArray &bytes);

    QString m_address;
    DfuBootloader m_boot;
    bool m_bDataMode = false;
    int m_nResponses = 0;
    int m_nLoseAt;
};

} // namespace wd::sim
