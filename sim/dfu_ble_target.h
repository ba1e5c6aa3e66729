#pragma once
// A band's bootloader as a Bluetooth peripheral: named "DfuTarg", at the
// band's address plus one in its last byte, with the Secure DFU service
// (control point 8EC90001, packet 8EC90002). The dongle and the agent carry
// the host's bytes here unframed: requests as they are for the control
// point, and after the link control byte 0xFF image bytes for the packet
// characteristic until 0xF1 switches back. The objects are checked by the
// same bootloader model as on USB; responses leave unframed.
//
// The agent hands over one write at a time. The dongle's serial line is a
// byte stream instead (a read may hold part of a write, or several writes
// and requests): in stream mode the target cuts it back into what the
// peripheral receives, image writes of at most 244 bytes that never cross
// the end of the open object, and requests by the length of their opcode.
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
    static constexpr int kMaxWrite = 244; // one write's payload at the link's MTU of 247

    DfuBleTarget(const QString &bandAddress, const DfuSettings &settings, QObject *parent = nullptr);

    QString Address() const { return m_address; }
    QString Name() const { return QStringLiteral("DfuTarg"); }
    DfuBootloader &Boot() { return m_boot; }

    // The band restarted into its bootloader, or a host connected anew.
    void BeginSession();
    void FromHost(const QByteArray &bytes);
    // Bytes from a serial stream rather than one write per call.
    void SetStreamed(bool streamed) { m_bStreamed = streamed; }

    // Unframed response bytes to the host.
    std::function<void(const QByteArray &bytes)> m_fnRespond;

private:
    void Command(const QByteArray &bytes);
    void Data(const QByteArray &bytes);

    QString m_address;
    DfuBootloader m_boot;
    void DataStreamed(const QByteArray &bytes);
    void CommandStreamed(const QByteArray &bytes);

    bool m_bDataMode = false;
    bool m_bStreamed = false;
    QByteArray m_Partial; // streamed bytes of a write or request not yet whole
    int m_nResponses = 0;
    int m_nLoseAt;
};

} // namespace wd::sim
