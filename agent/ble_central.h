#pragma once
// The Bluetooth side of wrendesk-ble-agent, kept small so that the agent's
// line protocol can be driven by a scripted peripheral in tests and by Qt
// Bluetooth (BlueZ) in the program.
#include <QByteArray>
#include <QObject>
#include <QString>

namespace wd::bleagent {

class IBleCentral : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IBleCentral() override = default;

    // Empty when Bluetooth can be used; otherwise why not (no adapter, ...).
    virtual QString Unavailable() const = 0;
    // Scans for peripherals whose advertised name begins with `prefix`:
    // deviceFound for each, then scanFinished.
    virtual void StartScan(const QString &prefix) = 0;
    // Connects `address` and discovers `serviceUuid`: connected, or
    // connectFailed with a reason.
    virtual void Connect(const QString &address, const QString &serviceUuid) = 0;
    // Selects the characteristic written to (TX) and the one whose
    // notifications are delivered (RX); false when the service lacks it.
    virtual bool SetTx(const QString &uuid) = 0;
    virtual bool SetRx(const QString &uuid) = 0;
    // Writes one frame to the TX characteristic (split as the link needs).
    virtual bool Write(const QByteArray &bytes) = 0;
    virtual void Disconnect() = 0;

signals:
    void deviceFound(const QString &address, const QString &name, int rssi);
    void scanFinished();
    void connected();
    void connectFailed(const QString &reason);
    // The link went away without being asked to (or after Disconnect).
    void disconnected();
    void notified(const QByteArray &bytes);
};

} // namespace wd::bleagent
