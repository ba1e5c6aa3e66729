/*
 * Tracks one band's link: its state, the device lists and the row in use. Requests such as
 * selecting a row ask the device manager to act, and its events later move the state, refresh the
 * rows and emit the signals a device list follows. A ready link is not yet a connected band: the
 * flow posts a serial number request, and OnConnectionCheck or OnRefused settles the outcome. Row
 * numbers are indices into the current lists, so replacing a list also means renewing or dropping
 * its row. The device manager may be null, and each use of it is guarded.
 */
#include "control/connection_flow.h"

#include "app/app_core.h"
#include "app/band_state.h"
#include "app/log.h"
#include "app/operation_steps.h"
#include "app/message_box.h"
#include "control/band_text.h"
#include "control/control_texts.h"
#include "protocol/command_table.h"

using namespace wd;
using namespace wd::control;
using namespace wd::protocol;

namespace {
constexpr unsigned kInfoBox = MB_OK | MB_ICONINFORMATION;
} // namespace

// The names serve the log. The switch has no default, so a compiler that warns about unhandled
// enumerators can point at a newly added state; "?" covers a value outside the enumeration.
const char *CConnectionFlow::StateName(State state)
{
    switch (state) {
    case State::NoLink: return "NoLink";
    case State::Opening: return "Opening";
    case State::Switching: return "Switching";
    case State::Closing: return "Closing";
    case State::Checking: return "Checking";
    case State::Connected: return "Connected";
    case State::Refused: return "Refused";
    }
    return "?";
}

// Setting the current state again is a no-op, which keeps the log to one line per real change. No
// signal is emitted here: callers announce what the change means for the list.
void CConnectionFlow::SetState(State state, const char *cause)
{
    if (state == m_State)
        return;
    LogPrintf("Connection flow: %s -> %s (%s)\r\n", StateName(m_State), StateName(state), cause);
    m_State = state;
}

// Each row is dropped together with its list, because an index means nothing without the list it
// points into. Nothing is emitted, so a caller has to announce the emptied lists itself.
void CConnectionFlow::ForgetLists()
{
    m_nUsbIndex = -1;
    m_UsbDevNames.clear();
    m_nBleIndex = -1;
    m_BleDevices.clear();
}

// ---------------------------------------------------------------- requests

bool CConnectionFlow::IsBootloaderRow(int row) const
{
    IDeviceManager *dm = m_Host.FlowDeviceManager();
    // Negative rows are turned away here because the size tests below check just the upper end. If
    // the manager's port list has become shorter, value(row) yields an empty string instead of
    // reading past the end.
    if (!dm || row < 0)
        return false;
    // The row must still be the device manager's entry of that index.
    if (m_nInterface == kSelectUsb)
        return row < m_UsbDevNames.size() && dm->ComDeviceList().value(row) == m_UsbDevNames.at(row) &&
            dm->IsBootloaderEntry(row);
    // Bluetooth rows are compared by address. If the list shown is A, B and the manager now holds
    // B, C, both rows fail the test, so a stale row is not taken for a bootloader.
    const QList<BleDeviceInfo> list = dm->BleDeviceList();
    return row < m_BleDevices.size() && row < list.size() &&
        list.at(row).strAddress == m_BleDevices.at(row).strAddress && dm->IsBootloaderEntry(row);
}

// The row already active decides what a click means. With row 1 active, selecting 1 closes it and
// selecting 3 closes 1 with 3 left pending; with no active row (-1), selecting 3 opens it
// directly.
void CConnectionFlow::SelectDevice(int index)
{
    IDeviceManager *dm = m_Host.FlowDeviceManager();
    // Starting from BadIndex makes the call end in the error log, with the state unchanged, when
    // there is no device manager.
    ComResult result = ComResult::BadIndex;
    State next = m_State;
    if (IsBootloaderRow(index)) {
        // A bootloader answers no connection check: only an update uses it.
        LogPrintf("Select item error = %d \r\n", static_cast<int>(result));
        return;
    }
    if (dm && m_nInterface == kSelectUsb) {
        const int active = dm->ActiveComIndex();
        if (index == active) {
            // Clears a target left by an earlier switch, so that this close is not followed by
            // opening another port.
            dm->SetPendingComIndex(-1);
            result = dm->CloseComDevice(index);
            next = State::Closing;
        } else if (active != -1) {
            // Switch: the device manager opens `index` once the close is done.
            dm->SetPendingComIndex(index);
            result = dm->CloseComDevice(active);
            next = State::Switching;
        } else {
            result = dm->OpenComDevice(index);
            next = State::Opening;
        }
    } else if (dm) {
        const int count = dm->BleDeviceList().size();
        auto valid = [count](int i) { return i >= 0 && i < count; };
        const int active = dm->ActiveBleIndex();
        // The Bluetooth requests are merely posted, so Ok here means that a request went out, not
        // that the link changed. The outcome arrives as a device event.
        result = ComResult::Ok;
        // Index -1 with no active row also matches here. valid() then rejects it, so no request is
        // posted and BadIndex is logged.
        if (index == active) {
            dm->SetPendingBleIndex(-1);
            if (valid(index))
                dm->PostDevRequest(kDevRequestDisconnect, index);
            else
                result = ComResult::BadIndex;
            next = State::Closing;
        } else if (active != -1) {
            dm->SetPendingBleIndex(index);
            if (valid(active))
                dm->PostDevRequest(kDevRequestDisconnect, active);
            else
                result = ComResult::BadIndex;
            next = State::Switching;
        } else if (valid(index)) {
            dm->PostDevRequest(kDevRequestConnect, index);
            next = State::Opening;
        } else {
            result = ComResult::BadIndex;
        }
    }
    // The state moves just for an accepted request; after an error the flow stays where it was.
    if (result != ComResult::Ok)
        LogPrintf("Select item error = %d \r\n", static_cast<int>(result));
    else
        SetState(next, "row selected");
}

// Choosing the interface already in use keeps the lists and the state, but the list signals are
// still emitted and the device manager is set up again.
void CConnectionFlow::ChangeInterface(int newInterface)
{
    // The hardware-ID filters are configuration, the same for every band.
    const CWrenDeskCore &core = theCore();
    IDeviceManager *dm = m_Host.FlowDeviceManager();
    const int oldInterface = m_nInterface;
    const int iface = newInterface;
    if (iface != oldInterface)
        LogPrintf("Connection flow: interface %d -> %d\r\n", oldInterface, iface);
    m_nInterface = iface;
    if (iface != oldInterface) {
        // The disconnect needs the old row, so it has to be posted before ForgetLists sets
        // m_nBleIndex to -1.
        if (oldInterface >= kSelectBluetooth && oldInterface <= kSelectAgent && dm && m_nBleIndex >= 0 &&
            m_nBleIndex < dm->BleDeviceList().size())
            dm->PostDevRequest(kDevRequestDisconnect, m_nBleIndex);
        ForgetLists();
        SetState(State::NoLink, "interface changed");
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
    const QString &serial = m_Host.FlowBand().m_strSerialNo;
    LogPrintf("update sn on idle: index = %d, sn = %s \r\n", index, serial.toLocal8Bit().constData());
    // After a real change ForgetLists has left both indices at -1, so this marks a row just when
    // the interface stayed the same. It follows deviceListChanged so that the mark refers to the
    // list just announced.
    if (index != -1)
        emit bandInUse(index, serial);

    // Without a device manager the new selection is still stored and announced; its set-up alone
    // is skipped.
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

void CConnectionFlow::Rescan()
{
    IDeviceManager *dm = m_Host.FlowDeviceManager();
    // The scan needs an open port. Without one the call returns before clearing, so the known
    // bands stay listed.
    if (!dm || !dm->IsComPortOpen())
        return;
    dm->ClearBleDevList(); // logs "ClearBleDevList" and refreshes its panel
    LogPrintf("rescan\r\n");
    dm->PostDevRequest(kDevRequestScan, 0);
}

// ---------------------------------------------------------------- events

void CConnectionFlow::OnDevEvent(int event, qintptr detail)
{
    IDeviceManager *dm = m_Host.FlowDeviceManager();
    // Events carry no lists: the handlers fetch them from the device manager. detail is read for
    // the lost Bluetooth link alone, where it is the row.
    switch (event) {
    case kDevEventComList: {
        const QStringList list = dm ? dm->ComDeviceList() : QStringList();
        LogPrintf("cli.DevArray count %d\r\n", int(list.size()));
        m_UsbDevNames = list;
        // The old row may now name another port. With COM3 and COM5 listed and row 1 in use,
        // losing COM3 moves COM5 to row 0, so the row is dropped until a link-ready event supplies
        // it again.
        m_nUsbIndex = -1;
        // Both branches announce the new list; the reset of the device manager is added when a
        // staged wait was cut short.
        if (m_Host.FlowCutStagedReturnShort()) {
            // The port the operation used went away or came back: the staged
            // wait ended now rather than after the full 1.5 seconds.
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
        // An empty result is told in a box and still announced below, so that rows of an earlier
        // scan disappear from the list.
        if (m_BleDevices.isEmpty())
            m_Host.FlowShowBox(Text(kStrNoBleDevice), kInfoBox);
        emit deviceListChanged(true);
        break;
    case kDevEventLinkReady:
        if (dm) {
            // The active rows are read from the manager because a switch may have opened a
            // different row from the one last stored here.
            m_nUsbIndex = dm->ActiveComIndex();
            m_nBleIndex = dm->ActiveBleIndex();
        }
        SetState(State::Checking, "device event 3");
        m_Host.FlowPostCommand(cmd::GetSerialNo);
        break;
    case kDevEventLinkClosed:
        SetState(State::NoLink, "device event 4");
        emit bandReleased(m_nUsbIndex);
        break;
    case kDevEventDeviceGone:
        SetState(State::NoLink, "device event 5");
        LogPrintf("BacktoIdlePre 3\r\n");
        m_Host.FlowDeviceGone();
        break;
    case kDevEventBleLinkLost: {
        const int index = int(detail);
        SetState(State::NoLink, "device event 7");
        emit bandReleased(index);
        // The release is announced for whatever row the event names, but bleLinkLost needs a row
        // that exists in the current list. m_nBleIndex is cleared after both signals, so a
        // directly connected slot can still read it.
        if (index >= 0 && index < m_BleDevices.size())
            emit bleLinkLost(index);
        m_nBleIndex = -1;
        break;
    }
    case kDevEventDongleReset:
        SetState(State::NoLink, "device event 100");
        // The work that set the busy flag has lost its link, so the flag is cleared here rather
        // than left waiting for a reply.
        m_Host.FlowBand().m_bBusy = false;
        ForgetLists();
        emit backToList();
        LogPrintf("((CFormIdle*)m_pView)->vUpdateDeviceList() 3\r\n");
        emit deviceListChanged(false);
        break;
    default: break;
    }
}

void CConnectionFlow::OnPortError(int error)
{
    LogPrintf("Comm Port Error %d \r\n", error);
    // State and busy flag are settled before the host returns to idle, so code run by that return
    // already finds no link and no running work.
    SetState(State::NoLink, "port error");
    m_Host.FlowBand().m_bBusy = false;
    LogPrintf("vBacktoIdleExe 2\r\n");
    m_Host.FlowReturnToIdle();
}

// Bytes 0 to 13 hold the serial number, byte 14 the low part of the state and byte 16 the mode. A
// 17-byte payload supplies all three; with 15 bytes the mode is stored as 0; with 10 bytes there
// is just a serial number, and the stored mode is left alone.
void CConnectionFlow::OnConnectionCheck(const uint8_t *payload, int length)
{
    CBandState &band = m_Host.FlowBand();
    QString serial;
    // A short payload has no state, so 1 stands in for it in the comparisons below. With
    // SystemState at 1 that counts as agreement, with any other value as a conflict.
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
        m_Host.FlowStoreModeByte(modeByte);
    // Stored before the signals below, so that a slot asking the band for its serial number gets
    // the new one.
    band.m_strSerialNo = serial;
    SetState(State::Connected, "0x4C");
    // Result 1 means both sides agree on the state, 2 that they differ: SystemState 3 with payload
    // byte 3 gives 1, with byte 0 it gives 2. The awaited flag is not cleared here, so whoever set
    // it has to end the wait.
    if (m_bConnectResultAwaited)
        emit connectResult(bandState == band.SystemState ? 1 : 2);
    if (bandState != band.SystemState) {
        LogPrintf("State cofilict : PC is %d, Band is %d \r\n", band.SystemState, bandState);
        m_Host.FlowStateConflict();
    }
    // Read after the conflict handling, so a row changed by it is taken into account. The band is
    // announced as in use even after a conflict.
    const int index = m_nInterface == kSelectUsb ? m_nUsbIndex : m_nBleIndex;
    // The row is marked wherever a device list is shown; the device list
    // view itself then offers the GPS download (bandConnected).
    LogPrintf("update sn on idle: index = %d, sn = %s \r\n", index, serial.toLocal8Bit().constData());
    emit bandInUse(index, serial);
    emit bandConnected(index);
}

void CConnectionFlow::OnRefused()
{
    // The band refused the connection in its current mode: take the link
    // down again. Indices are read after the box, which may have run a while.
    SetState(State::Refused, "0x4C status 5");
    IDeviceManager *dm = m_Host.FlowDeviceManager();
    const int iface = m_nInterface;
    if (dm && iface >= kSelectBluetooth && iface <= kSelectAgent) {
        dm->SetConnectingBleIndex(-1);
        if (m_nBleIndex >= 0 && m_nBleIndex < dm->BleDeviceList().size())
            dm->PostDevRequest(kDevRequestDisconnect, m_nBleIndex);
    } else if (dm && iface == kSelectUsb) {
        // A pending port would otherwise still be waiting to be opened once this one is closed.
        dm->SetPendingComIndex(-1);
        if (const ComResult r = dm->CloseComDevice(m_nUsbIndex); r != ComResult::Ok)
            LogPrintf("CloseComDevice failed: %d\r\n", static_cast<int>(r));
    }
    // The USB row is forgotten even if the close failed, which is just logged. The state stays
    // Refused until a later event or request moves it.
    m_nUsbIndex = -1;
}

// Incoming data shows that the band is back, so an awaited reconnect is reported as result 1
// without the serial number. The flow state is unchanged, and the signal repeats on each call
// until the awaited flag is cleared.
void CConnectionFlow::OnLiveData()
{
    if (!m_bConnectResultAwaited)
        return;
    LogPrintf("Data arrived while waiting for the serial number\r\n");
    emit connectResult(1);
}

void CConnectionFlow::OnReturnedToIdle()
{
    ForgetLists();
    // The link may stay up through a staged return (a refused mode change,
    // an end reply after which the band does not restart, a suspend). The
    // device manager reports no list change while a port is open, so the
    // list is filled again here: it shows the band in use and its 切断 row
    // whenever the menus treat a band as connected.
    IDeviceManager *dm = m_Host.FlowDeviceManager();
    const bool usb = m_nInterface == kSelectUsb;
    int inUse = -1;
    // The manager's active row tells whether the link survived. For USB without an active port the
    // list stays empty here, to be filled by the next port list event.
    if (dm && usb && dm->ActiveComIndex() >= 0) {
        m_UsbDevNames = dm->ComDeviceList();
        m_nUsbIndex = inUse = dm->ActiveComIndex();
    } else if (dm && !usb && dm->ActiveBleIndex() >= 0) {
        m_BleDevices = dm->BleDeviceList();
        m_nBleIndex = inUse = dm->ActiveBleIndex();
    } else if (dm && !usb) {
        // A scan that ended during the staged wait (the band back from its
        // firmware update) is not lost: its list is shown.
        m_BleDevices = dm->BleDeviceList();
    }
    SetState(inUse >= 0 ? State::Connected : State::NoLink, "staged return");
    emit backToList();
    LogPrintf("((CFormIdle*)m_pView)->vUpdateDeviceList() 2\r\n");
    // The argument picks the Bluetooth list, which is chosen just when it has something to show:
    // three scanned bands and none in use give true, an empty scan gives false, and USB gives
    // false in each case.
    emit deviceListChanged(!usb && (inUse >= 0 || !m_BleDevices.isEmpty()));
    // Emitted last, so the mark falls on the rows just announced. The serial number is the one
    // stored by the last connection check; the band is not asked again.
    if (inUse >= 0)
        emit bandInUse(inUse, m_Host.FlowBand().m_strSerialNo);
}
