#pragma once
// The Bluetooth side on Qt Bluetooth (BlueZ over D-Bus on Linux): scans for
// peripherals by name prefix, connects one, discovers the requested service
// and relays TX writes and RX notifications. A connection that fails at any
// step is dropped (disconnectFromDevice), never left half made.
#include "agent/ble_central.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QHash>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyController>
#include <QLowEnergyService>

#include <memory>

namespace wd::bleagent {

class CQtBleCentral : public IBleCentral {
    Q_OBJECT
public:
    explicit CQtBleCentral(QObject *parent = nullptr);
    ~CQtBleCentral() override;

    // Looked for at every call (every scan and connect): an adapter plugged
    // in after the start is used.
    QString Unavailable() const override;
    void StartScan(const QString &prefix) override;
    void Connect(const QString &address, const QString &serviceUuid) override;
    bool SetTx(const QString &uuid) override;
    bool SetRx(const QString &uuid) override;
    bool Write(const QByteArray &bytes) override;
    void Disconnect() override;

private:
    void DropController();
    void OnServiceState(QLowEnergyService::ServiceState state);
    void FailConnect(const QString &reason);

    std::unique_ptr<QBluetoothDeviceDiscoveryAgent> m_discovery;
    QString m_prefix;
    QHash<QString, QBluetoothDeviceInfo> m_seen; // by upper-case address
    std::unique_ptr<QLowEnergyController> m_controller;
    std::unique_ptr<QLowEnergyService> m_service;
    QBluetoothUuid m_serviceUuid;
    QLowEnergyCharacteristic m_tx, m_rx;
    bool m_bReady = false;
    bool m_bFailed = false; // this attempt has said connectFailed
};

} // namespace wd::bleagent
