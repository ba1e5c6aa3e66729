// The connection flow of the operation engine: selecting a band in the
// device list, the connection check on 0x4C, the device manager's events,
// the refusal of a band in the wrong mode, the interface change and the
// rescan. The rest of the engine is in operation_engine.cpp.
#include "control/operation_engine.h"
#include "app/operation_steps.h"

#include "app/app_core.h"
#include "app/log.h"
#include "app/message_box.h"
#include "control/band_text.h"
#include "control/control_texts.h"
#include "control/operation_hooks.h"
#include "protocol/command_table.h"
#include "protocol/data_protocol.h"

using namespace wd;
using namespace wd::control;
using namespace wd::protocol;

namespace {
constexpr unsigned kInfoBox = MB_OK | MB_ICONINFORMATION;
CWrenDeskCore &Core() { return theCore(); }
} // namespace

void COperationEngine::ConnectionCheck(const uint8_t *payload, int length)
{
    CWrenDeskCore &core = Core();
    QString serial;
    int bandState = 1;
    bool hasMode = false;
    uint8_t modeByte = 0;
    if (length >= 15) {
        serial = BandText(payload, 14);
        bandState = payload[14]; // only the low byte of the 16-bit state counts
        hasMode = true;
        modeByte = length >= 17 ? payload[16] : 0;
    } else {
        serial = BandText(payload, std::max(length, 0));
    }
    if (hasMode)
        StoreModeByte(modeByte);
    m_Band.m_strSerialNo = serial;
    if (m_bConnectResultAwaited)
        emit connectResult(bandState == m_Band.SystemState ? 1 : 2);
    if (bandState != m_Band.SystemState) {
        LogPrintf("State cofilict : PC is %d, Band is %d \r\n", m_Band.SystemState, bandState);
        SetSensing(false);
        m_bBleSending = 0;
        SetSystemState(kStateIdle);
    }
    const int index = core.m_nInterface == kSelectUsb ? m_nUsbIndex : m_nBleIndex;
    // The row is marked wherever a device list is shown; the device list
    // view itself then offers the GPS download (bandConnected).
    LogPrintf("update sn on idle: index = %d, sn = %s \r\n", index, serial.toLocal8Bit().constData());
    emit bandInUse(index, serial);
    emit bandConnected(index);
}

void COperationEngine::DisconnectAfterRefusal()
{
    // The band refused the connection in its current mode: take the link
    // down again. Indices are read after the box, which may have run a while.
    IDeviceManager *dm = DeviceManager();
    const int iface = Core().m_nInterface;
    if (dm && iface >= kSelectBluetooth && iface <= kSelectAgent) {
        dm->SetConnectingBleIndex(-1);
        if (m_nBleIndex >= 0 && m_nBleIndex < dm->BleDeviceList().size())
            dm->PostDevRequest(kDevRequestDisconnect, m_nBleIndex);
    } else if (dm && iface == kSelectUsb) {
        dm->SetPendingComIndex(-1);
        if (const ComResult r = dm->CloseComDevice(m_nUsbIndex); r != ComResult::Ok)
            LogPrintf("CloseComDevice failed: %d\r\n", static_cast<int>(r));
    }
    m_nUsbIndex = -1;
}

// ---------------------------------------------------------------- devices

bool COperationEngine::IsBootloaderRow(int row) const
{
    IDeviceManager *dm = DeviceManager();
    if (!dm || row < 0)
        return false;
    // The row must still be the device manager's entry of that index.
    if (Core().m_nInterface == kSelectUsb)
        return row < m_UsbDevNames.size() && dm->ComDeviceList().value(row) == m_UsbDevNames.at(row) &&
            dm->IsBootloaderEntry(row);
    const QList<BleDeviceInfo> list = dm->BleDeviceList();
    return row < m_BleDevices.size() && row < list.size() &&
        list.at(row).strAddress == m_BleDevices.at(row).strAddress && dm->IsBootloaderEntry(row);
}

void COperationEngine::OnSelectDevice(int index)
{
    IDeviceManager *dm = DeviceManager();
    ComResult result = ComResult::BadIndex;
    if (IsBootloaderRow(index)) {
        // A bootloader answers no connection check: only an update uses it.
        LogPrintf("Select item error = %d \r\n", static_cast<int>(result));
        return;
    }
    if (dm && Core().m_nInterface == kSelectUsb) {
        const int active = dm->ActiveComIndex();
        if (index == active) {
            dm->SetPendingComIndex(-1);
            result = dm->CloseComDevice(index);
        } else if (active != -1) {
            // Switch: the device manager opens `index` once the close is done.
            dm->SetPendingComIndex(index);
            result = dm->CloseComDevice(active);
        } else {
            result = dm->OpenComDevice(index);
        }
    } else if (dm) {
        const int count = dm->BleDeviceList().size();
        auto valid = [count](int i) { return i >= 0 && i < count; };
        const int active = dm->ActiveBleIndex();
        result = ComResult::Ok;
        if (index == active) {
            dm->SetPendingBleIndex(-1);
            if (valid(index))
                dm->PostDevRequest(kDevRequestDisconnect, index);
            else
                result = ComResult::BadIndex;
        } else if (active != -1) {
            dm->SetPendingBleIndex(index);
            if (valid(active))
                dm->PostDevRequest(kDevRequestDisconnect, active);
            else
                result = ComResult::BadIndex;
        } else if (valid(index)) {
            dm->PostDevRequest(kDevRequestConnect, index);
        } else {
            result = ComResult::BadIndex;
        }
    }
    if (result != ComResult::Ok)
        LogPrintf("Select item error = %d \r\n", static_cast<int>(result));
}

void COperationEngine::OnDevEvent(int event, qintptr detail)
{
    // While a firmware transfer runs its view takes every device event
    // instead of the engine: the bootloader's "link ready" must not get a
    // connection check frame, its loss is the transfer's to report.
    emit deviceEvent(event, detail);
    if (event == kDevEventLinkClosed || event == kDevEventDeviceGone || event == kDevEventBleLinkLost ||
        (event == kDevEventDongleReset && m_nBleIndex != -1))
        emit linkEnded();
    if (m_pRawReceiver) {
        m_pRawReceiver->OnRawDevEvent(event, detail);
        return;
    }
    IDeviceManager *dm = DeviceManager();
    switch (event) {
    case kDevEventComList: {
        const QStringList list = dm ? dm->ComDeviceList() : QStringList();
        LogPrintf("cli.DevArray count %d\r\n", int(list.size()));
        m_UsbDevNames = list;
        m_nUsbIndex = -1;
        if (m_bBackToIdle) {
            // The port the operation used went away or came back: end the
            // staged wait now rather than after the full 1.5 seconds.
            m_bBackToIdle = 0;
            m_Band.m_bBusy = 0;
            m_Timer120.stop();
            LogPrintf("vBacktoIdleExe 1\r\n");
            vBacktoIdleExe();
            LogPrintf("((CFormIdle*)m_pView)->vUpdateDeviceList() 2-2\r\n");
            emit deviceListChanged(false);
            if (dm)
                dm->ResetKeepingInterface();
        } else {
            LogPrintf("((CFormIdle*)m_pView)->vUpdateDeviceList() 4\r\n");
            emit deviceListChanged(false);
        }
        break;
    }
    case kDevEventBleList:
        m_BleDevices = dm ? dm->BleDeviceList() : QList<BleDeviceInfo>();
        if (m_BleDevices.isEmpty())
            MessageBoxText(Text(kStrNoBleDevice), kInfoBox);
        emit deviceListChanged(true);
        break;
    case kDevEventLinkReady:
        if (dm) {
            m_nUsbIndex = dm->ActiveComIndex();
            m_nBleIndex = dm->ActiveBleIndex();
        }
        PostSendCommand(cmd::GetSerialNo);
        break;
    case kDevEventLinkClosed: emit bandReleased(m_nUsbIndex); break;
    case kDevEventDeviceGone:
        LogPrintf("BacktoIdlePre 3\r\n");
        if (IsDownloadRunning())
            NoteInterruptedTransfer();
        BacktoIdlePre();
        break;
    case kDevEventBleLinkLost: {
        const int index = int(detail);
        emit bandReleased(index);
        if (index >= 0 && index < m_BleDevices.size())
            emit bleLinkLost(index);
        m_nBleIndex = -1;
        break;
    }
    case kDevEventDongleReset:
        m_Band.m_bBusy = 0;
        m_UsbDevNames.clear();
        m_BleDevices.clear();
        m_nUsbIndex = -1;
        m_nBleIndex = -1;
        emit backToList();
        LogPrintf("((CFormIdle*)m_pView)->vUpdateDeviceList() 3\r\n");
        emit deviceListChanged(false);
        break;
    default: break;
    }
}

void COperationEngine::OnPortError(int port, int error)
{
    if (m_pRawReceiver) {
        m_pRawReceiver->OnRawPortError(port, error);
        return;
    }
    LogPrintf("Comm Port Error %d \r\n", error);
    m_Band.m_bBusy = 0;
    LogPrintf("vBacktoIdleExe 2\r\n");
    vBacktoIdleExe();
}

// ---------------------------------------------------------------- interface

void COperationEngine::vChangeInterface(int oldInterface)
{
    CWrenDeskCore &core = Core();
    IDeviceManager *dm = DeviceManager();
    const int iface = core.m_nInterface;
    if (iface != oldInterface) {
        if (oldInterface >= kSelectBluetooth && oldInterface <= kSelectAgent && dm && m_nBleIndex >= 0 &&
            m_nBleIndex < dm->BleDeviceList().size())
            dm->PostDevRequest(kDevRequestDisconnect, m_nBleIndex);
        m_nUsbIndex = -1;
        m_nBleIndex = -1;
        m_UsbDevNames.clear();
        m_BleDevices.clear();
    }
    emit backToList();

    int index;
    if (iface == kSelectUsb) {
        LogPrintf("((CFormIdle*)m_pView)->vUpdateDeviceList() 1\r\n");
        emit deviceListChanged(false);
        index = m_nUsbIndex;
    } else {
        LogPrintf("((CFormIdle*)m_pView)->vUpdateDeviceScanList() 1\r\n");
        emit deviceListChanged(true);
        index = m_nBleIndex;
    }
    LogPrintf("update sn on idle: index = %d, sn = %s \r\n", index, m_Band.m_strSerialNo.toLocal8Bit().constData());
    if (index != -1)
        emit bandInUse(index, m_Band.m_strSerialNo);

    if (!dm)
        return;
    switch (iface) {
    case kSelectUsb: dm->ChangeInterface(kIfUsb, core.m_strDeviceVidPid); break;
    case kSelectDongle: dm->ChangeInterface(kIfDongle, core.m_strDongleVidPid); break;
    case kSelectAgent: dm->ChangeInterface(kIfAgent, QString()); break;
    default: dm->ChangeInterface(kIfNone, QString()); break;
    }
    dm->SetBleNamePrefix(QStringLiteral("WRN"));
    dm->SetDevFuncState(kFuncNormal);
    dm->SetCharUuids(QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E"),
                     QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E"));
}

void COperationEngine::vRescan()
{
    IDeviceManager *dm = DeviceManager();
    if (!dm || !dm->IsComPortOpen())
        return;
    dm->ClearBleDevList(); // logs "ClearBleDevList" and refreshes its panel
    LogPrintf("rescan\r\n");
    dm->PostDevRequest(kDevRequestScan, 0);
}
