/*
 * Drives one Bluetooth LE peripheral at a time through Qt's asynchronous classes. A scan fills
 * m_seen, and Connect can only reach a device found there. Connecting is a chain of callbacks:
 * link up, services discovered, service object created, its details discovered; only then does
 * OnServiceState set m_bReady and emit connected. An error before that point goes to FailConnect.
 * The characteristics chosen by SetTx and SetRx belong to the current service, so DropController
 * clears them along with it.
 */
#include "agent/qt_ble_central.h"

#include <QBluetoothLocalDevice>
#include <QLowEnergyDescriptor>

namespace wd::bleagent {

namespace {
constexpr int kScanMs = 5000;
// The descriptor's 16-bit value 0x0001, low byte first as Bluetooth sends it.
const QByteArray kEnableNotifications = QByteArray::fromHex("0100");
} // namespace

CQtBleCentral::CQtBleCentral(QObject *parent) : IBleCentral(parent) {}

QString CQtBleCentral::Unavailable() const
{
    if (QBluetoothLocalDevice::allDevices().isEmpty())
        return QStringLiteral("No Bluetooth adapter found");
    return QString();
}

CQtBleCentral::~CQtBleCentral() { DropController(); }

void CQtBleCentral::StartScan(const QString &prefix)
{
    m_prefix = prefix;
    m_discovery = std::make_unique<QBluetoothDeviceDiscoveryAgent>();
    m_discovery->setLowEnergyDiscoveryTimeout(kScanMs);
    connect(m_discovery.get(), &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
            [this](const QBluetoothDeviceInfo &info) {
                if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
                    return;
                // The match is case-sensitive; an empty prefix lets every low energy device
                // through.
                if (!info.name().startsWith(m_prefix))
                    return;
                const QString address = info.address().toString().toUpper();
                // Entries stay from one scan to the next, and a newer report replaces the older
                // one. Connect looks up the same upper-case form.
                m_seen.insert(address, info);
                emit deviceFound(address, info.name(), info.rssi());
            });
    connect(m_discovery.get(), &QBluetoothDeviceDiscoveryAgent::finished, this, &IBleCentral::scanFinished);
    // Disconnect() stopping a scan arrives here. Normal end, cancel and error all give
    // scanFinished, so whoever waits for the end is told in each case.
    connect(m_discovery.get(), &QBluetoothDeviceDiscoveryAgent::canceled, this, &IBleCentral::scanFinished);
    connect(m_discovery.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred, this, [this] {
        qWarning("wrendesk-ble-agent: scan error: %s", qPrintable(m_discovery->errorString()));
        emit scanFinished();
    });
    m_discovery->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

void CQtBleCentral::Connect(const QString &address, const QString &serviceUuid)
{
    // Comes before the lookup, so an existing link is dropped even when the new address turns out
    // to be unknown.
    DropController();
    const auto it = m_seen.constFind(address.toUpper());
    if (it == m_seen.constEnd()) {
        emit connectFailed(QStringLiteral("Device not found in the last scan"));
        return;
    }
    m_serviceUuid = QBluetoothUuid(serviceUuid);
    m_bFailed = false;
    m_controller.reset(QLowEnergyController::createCentral(*it));
    // The lambdas can hold this plain pointer because only the controller's own signals call them,
    // and DropController cuts those before deleting it.
    QLowEnergyController *c = m_controller.get();
    connect(c, &QLowEnergyController::connected, this, [c] { c->discoverServices(); });
    connect(c, &QLowEnergyController::discoveryFinished, this, [this, c] {
        m_service.reset(c->createServiceObject(m_serviceUuid));
        if (!m_service) {
            FailConnect(QStringLiteral("Service not found"));
            return;
        }
        connect(m_service.get(), &QLowEnergyService::errorOccurred, this, [this](QLowEnergyService::ServiceError e) {
            // Once the link is ready, a service error such as a failed write no longer counts as a
            // failed connect.
            if (!m_bReady)
                FailConnect(QStringLiteral("Service discovery failed (%1)").arg(int(e)));
        });
        connect(m_service.get(), &QLowEnergyService::stateChanged, this, &CQtBleCentral::OnServiceState);
        connect(m_service.get(), &QLowEnergyService::characteristicChanged, this,
                [this](const QLowEnergyCharacteristic &ch, const QByteArray &value) {
                    // Changes of other characteristics in the service arrive here too; only the
                    // one chosen by SetRx is passed on.
                    if (ch.uuid() == m_rx.uuid())
                        emit notified(value);
                });
        // The characteristics are unknown until this has run; OnServiceState gets the result.
        m_service->discoverDetails();
    });
    connect(c, &QLowEnergyController::errorOccurred, this, [this, c](QLowEnergyController::Error) {
        if (!m_bReady)
            FailConnect(c->errorString());
    });
    connect(c, &QLowEnergyController::disconnected, this, [this] {
        m_bReady = false;
        emit disconnected();
    });
    c->connectToDevice();
}

void CQtBleCentral::FailConnect(const QString &reason)
{
    // Once per attempt: the controller's error and a failed discovery may
    // both come.
    if (!m_controller || m_bReady || m_bFailed)
        return;
    // Set before disconnecting, which may itself raise another error and lead back here.
    m_bFailed = true;
    if (m_controller->state() != QLowEnergyController::UnconnectedState)
        m_controller->disconnectFromDevice();
    emit connectFailed(reason);
}

void CQtBleCentral::OnServiceState(QLowEnergyService::ServiceState state)
{
    if (state == QLowEnergyService::RemoteServiceDiscovered && !m_bReady) {
        m_bReady = true;
        emit connected();
    }
}

bool CQtBleCentral::SetTx(const QString &uuid)
{
    if (!m_service)
        return false;
    m_tx = m_service->characteristic(QBluetoothUuid(uuid));
    return m_tx.isValid();
}

bool CQtBleCentral::SetRx(const QString &uuid)
{
    if (!m_service)
        return false;
    m_rx = m_service->characteristic(QBluetoothUuid(uuid));
    if (!m_rx.isValid())
        return false;
    // The write is only started here, so true does not mean that the peripheral has confirmed it.
    // A characteristic without this descriptor is accepted as well.
    const QLowEnergyDescriptor cccd = m_rx.clientCharacteristicConfiguration();
    if (cccd.isValid())
        m_service->writeDescriptor(cccd, kEnableNotifications);
    return true;
}

bool CQtBleCentral::Write(const QByteArray &bytes)
{
    if (!m_service || !m_tx.isValid() || !m_controller)
        return false;
    // One write carries at most the link's MTU less the ATT header.
    const int step = qMax(20, m_controller->mtu() - 3);
    // Writing without response is preferred where the characteristic offers it; the peripheral
    // then confirms no single write.
    const auto mode = (m_tx.properties() & QLowEnergyCharacteristic::WriteNoResponse)
        ? QLowEnergyService::WriteWithoutResponse
        : QLowEnergyService::WriteWithResponse;
    // With an MTU of 23 the step is 20, and 45 bytes go out as 20, 20 and 5. An unknown MTU (-1)
    // also gives 20. The result true says the pieces were handed to Qt, not that they arrived.
    for (qsizetype at = 0; at < bytes.size(); at += step)
        m_service->writeCharacteristic(m_tx, bytes.mid(at, step), mode);
    return true;
}

// With a link up or being made, "disconnected" comes later from the controller; with an idle
// controller it is emitted before this returns; without a controller nothing is emitted.
void CQtBleCentral::Disconnect()
{
    if (m_discovery && m_discovery->isActive())
        m_discovery->stop();
    if (m_controller && m_controller->state() != QLowEnergyController::UnconnectedState)
        m_controller->disconnectFromDevice(); // "disconnected" follows
    else if (m_controller)
        emit disconnected();
}

void CQtBleCentral::DropController()
{
    m_bReady = false;
    m_tx = QLowEnergyCharacteristic();
    m_rx = QLowEnergyCharacteristic();
    m_service.reset();
    if (m_controller) {
        // Cuts the signals first, so the end of the old link is not taken for the loss of the next
        // one.
        m_controller->disconnect(this);
        m_controller->disconnectFromDevice();
        m_controller.reset();
    }
}

} // namespace wd::bleagent
