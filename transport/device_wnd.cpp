#include "transport/device_wnd.h"

#include "app/language.h"

#include "app/app_core.h"
#include "app/log.h"
#include "app/message_box.h"
#include "app/messages.h"
#include "app/string_table.h"
#include "transport/agent_line_protocol.h"
#include "transport/virtual_devices.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <array>


namespace {
// Texts of the progress dialog (string ids 158, 157, 156) and the boxes.
constexpr wd::TrText kTextScanning{QT_TRANSLATE_NOOP("WrenDesk", "スキャン中...")};
constexpr wd::TrText kTextConnecting{QT_TRANSLATE_NOOP("WrenDesk", "接続中...")};
constexpr wd::TrText kTextAborting{QT_TRANSLATE_NOOP("WrenDesk", "中断中...")};
constexpr int kIdsProxyStartFailed = 171; // "プロキシを起動できませんでした。"
constexpr int kIdsConnectTimeout = 172;   // "Time out for connecting!"
constexpr wd::TrText kTextAgentEnded{QT_TRANSLATE_NOOP("WrenDesk", "BLE エージェントが終了しました。")};
constexpr wd::TrText kTextAgentRefuses{QT_TRANSLATE_NOOP("WrenDesk", "BLE エージェントが要求を受け付けません。")};
// The longest dongle text looked for while the band restarts ("OK+LOST\r\n").
constexpr int kRestartTextLength = 9;

// The device manager's own opens and closes have no caller to report to.
void LogComFailure(const char *what, ComResult result)
{
    if (result != ComResult::Ok)
        LogPrintf("%s failed: %d\r\n", what, static_cast<int>(result));
}

QString CoreFilter(QString CWrenDeskCore::*member)
{
    CWrenDeskCore *core = CWrenDeskCore::Instance();
    return core ? (core->*member).toUpper() : QString();
}
} // namespace

// Finding the ports lives in port_enumeration.cpp; the process-wide
// registries (link factories, dialogs, the device manager factory) in
// device_registries.cpp.

// ---------------------------------------------------------------------------
// Construction

CDeviceWnd::CDeviceWnd(IProtocolOwner *owner, QObject *parent)
    : QObject(parent), m_pOwner(owner), m_pSerialPort(std::make_unique<CSerialPort>())
{
    m_Timer102.setInterval(kFindDevicesPeriodMs);
    m_Timer121.setInterval(kTimeoutsPeriodMs);
    connect(&m_Timer102, &QTimer::timeout, this, [this] { OnTimer(kTimerFindDevices); });
    connect(&m_Timer121, &QTimer::timeout, this, [this] { OnTimer(kTimerTimeouts); });
    // A device arriving or going away is checked at once rather than at the
    // next tick; the tick stays as the regular presence check.
    connect(&m_Ports, &CPortEnumeration::presenceChanged, this, [this] {
        if (m_Timer102.isActive())
            OnTimer(kTimerFindDevices);
    });
    ResetDeviceManager();
    // The simulator and the program share the directory; make sure it exists
    // with private permissions before anything is listed from it.
    wd::EnsureVirtualDeviceDirectory();
    for (int code : {2, 3}) {
        if (const BleLinkFactory &make = GetBleLinkFactory(code))
            SetBleLink(code, make(*this));
    }
}

CDeviceWnd::~CDeviceWnd()
{
    // WM_DESTROY: timers off, lists emptied, the agent server stops running.
    m_Timer102.stop();
    m_Timer121.stop();
    ClearComDevList();
    ClearBleDevList();
    if (m_pAgentLink) {
        m_pAgentLink->StopProcess();
        m_pAgentLink->StopServer();
    }
    m_pAgentLink.reset();
    m_pDongleLink.reset();
    m_pSerialPort.reset();
}

IDeviceDialogs *CDeviceWnd::Dialogs() const { return m_pDialogs ? m_pDialogs : GetDeviceDialogs(); }

IBleLink *CDeviceWnd::BleLink(int interfaceCode) const
{
    if (interfaceCode == kIfDongle)
        return m_pDongleLink.get();
    if (interfaceCode == kIfAgent)
        return m_pAgentLink.get();
    return nullptr;
}

void CDeviceWnd::SetBleLink(int interfaceCode, std::unique_ptr<IBleLink> link)
{
    if (interfaceCode == kIfDongle)
        m_pDongleLink = std::move(link);
    else if (interfaceCode == kIfAgent)
        m_pAgentLink = std::move(link);
}

bool CDeviceWnd::IsTimerRunning(int timerId) const
{
    if (timerId == kTimerFindDevices)
        return m_Timer102.isActive();
    if (timerId == kTimerTimeouts)
        return m_Timer121.isActive();
    return false;
}

void CDeviceWnd::SetupForProtocol(int interfaceType, IFrameSink *sink)
{
    switch (interfaceType) {
    case kSelectUsb:
        m_nInterface = kIfUsb;
        SetHardwareIdFilter(CoreFilter(&CWrenDeskCore::m_strDeviceVidPid));
        break;
    case kSelectDongle:
        m_nInterface = kIfDongle;
        SetHardwareIdFilter(CoreFilter(&CWrenDeskCore::m_strDongleVidPid));
        break;
    case kSelectAgent:
        m_nInterface = kIfAgent;
        if (m_pAgentLink)
            m_pAgentLink->StartServer();
        break;
    default: m_nInterface = kIfNone; break;
    }
    // No interface change is pending: a stray change request must not move
    // the manager off the interface it was set up for.
    m_nNewInterface = m_nInterface;
    m_Timer102.start();
    m_Timer121.start();
    // The first enumeration runs as soon as the caller returns to the event
    // loop, not a whole period later: a band that is already plugged in is
    // listed at once.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_Timer102.isActive())
                OnTimer(kTimerFindDevices);
        },
        Qt::QueuedConnection);
    m_strBlePrefix = kNormalPrefix;
    SetDevFuncState(kFuncNormal);
    SetCharUuids(kNusTxUuid, kNusRxUuid);
    m_pSink = sink;
}

void CDeviceWnd::SetDevFuncState(int state)
{
    LogPrintf("SetDevFuncState from %d to %d\r\n", static_cast<int>(m_DeviceFuncState), state);
    if (state != m_DeviceFuncState)
        m_bDfuTargetConnecting = false;
    m_DeviceFuncState = static_cast<DevFuncState>(state);
}

void CDeviceWnd::RestoreNormalBleSearch()
{
    m_strBlePrefix = kNormalPrefix;
    SetCharUuids(kNusTxUuid, kNusRxUuid);
}

void CDeviceWnd::SetCharUuids(const QString &tx, const QString &rx)
{
    m_strTxUuid = tx;
    m_strRxUuid = rx;
    for (IBleLink *link : {m_pDongleLink.get(), m_pAgentLink.get()}) {
        if (link)
            link->OnCharUuidsChanged(tx, rx);
    }
}

void CDeviceWnd::ClearComDevList()
{
    LogPrintf("ClearComDevList\r\n");
    m_ComDevList.clear();
    m_ComDevPorts.clear();
    m_nComSelIndex = -1;
}

void CDeviceWnd::ClearBleDevList()
{
    LogPrintf("ClearBleDevList\r\n");
    m_BleDevList.clear();
    m_nBleSelIndex = -1;
}

void CDeviceWnd::ClosePortQuietly()
{
    if (m_pSerialPort && m_pSerialPort->IsOpen())
        m_pSerialPort->StopAndClose();
}

void CDeviceWnd::ResetDeviceManager()
{
    ClearComDevList();
    ClearBleDevList();
    for (IBleLink *link : {m_pDongleLink.get(), m_pAgentLink.get()}) {
        if (link)
            link->OnManagerReset();
    }
    SetLinkStep(LinkStep::PortClosed);
    m_bComListNotEmpty = false;
    // A reset forgets the open port, so the port itself is closed too: a
    // handle nobody remembers would keep the device busy.
    ClosePortQuietly();
    m_nOpenPort = -1;
    m_nComActiveIndex = -1;
    m_nBleActiveIndex = -1;
    m_nComPendingIndex = -1;
    m_nBlePendingIndex = -1;
    m_nInterface = kIfNone;
    m_DeviceFuncState = kFuncNotSetUp;
    // Whatever the progress box waited for is gone with the reset.
    EndProgressDialog();
    m_RestartTail.clear();
    m_bReconnectingShown = false;
    m_nChangeIfStep = kChangeIfIdle;
    m_DongleTimeout = {};
    m_AgentTimeout = {};
    m_bScanAfterResetDue = false;
    m_bDfuTargetConnecting = false;
}

void CDeviceWnd::ResetKeepingInterface()
{
    const int iface = m_nInterface;
    const DevFuncState state = m_DeviceFuncState;
    ResetDeviceManager();
    m_nInterface = iface;
    m_DeviceFuncState = state;
}

void CDeviceWnd::ChangeInterface(int targetInterface, const QString &filter)
{
    if (!filter.isEmpty())
        SetHardwareIdFilter(filter);
    m_nNewInterface = targetInterface;
    if (targetInterface != m_nInterface) {
        m_nChangeIfStep = NextChangeIfStep(m_nChangeIfStep);
        PostDevChangeIf(m_nChangeIfStep);
    }
}

bool CDeviceWnd::ListsBootloaders() const
{
    if (m_DeviceFuncState != kFuncNormal)
        return false; // an update looks for its own bootloader
    if (m_nInterface == kIfUsb) {
        const QString dfu = CoreFilter(&CWrenDeskCore::m_strDfuVidPid);
        return !dfu.isEmpty() && dfu != m_strHwIdFilter;
    }
    return m_nInterface != kIfNone && m_strBlePrefix == kNormalPrefix;
}

bool CDeviceWnd::IsBootloaderEntry(int index) const
{
    if (m_nInterface == kIfUsb) {
        const QString dfu = CoreFilter(&CWrenDeskCore::m_strDfuVidPid);
        return index >= 0 && index < m_ComDevPorts.size() && !dfu.isEmpty() &&
            HardwareIdMatches(m_ComDevPorts.at(index).strHardwareId, dfu);
    }
    if (m_nInterface == kIfDongle || m_nInterface == kIfAgent)
        return index >= 0 && index < m_BleDevList.size() && m_BleDevList.at(index).strName.startsWith(kDfuPrefix);
    return false;
}

ComResult CDeviceWnd::ConnectBootloader(int index)
{
    if (!IsBootloaderEntry(index))
        return ComResult::BadIndex;
    LogPrintf("connect the bootloader of entry %d\r\n", index);
    if (m_nInterface == kIfUsb) {
        if (m_nComActiveIndex >= 0)
            return ComResult::CannotOpen; // a band's port is open
        return OpenComDevice(index);
    }
    if (m_nBleActiveIndex >= 0)
        return ComResult::CannotOpen; // a band is connected
    // As when the band restarted into it: found, now connected with the
    // DFU characteristics.
    m_strDfuTargetAddress = m_BleDevList.at(index).strAddress;
    m_strBlePrefix = kDfuPrefix;
    SetCharUuids(kDfuCharUuid, kDfuCharUuid);
    SetDevFuncState(kFuncSearchingDfuTarget);
    m_bDfuTargetConnecting = true;
    PostDevRequest(kDevRequestConnect, index);
    return ComResult::Ok;
}

void CDeviceWnd::LeaveBootloader()
{
    if (m_nInterface != kIfUsb) {
        RestoreNormalBleSearch();
        return;
    }
    SetHardwareIdFilter(CoreFilter(&CWrenDeskCore::m_strDeviceVidPid));
    if (m_nOpenPort != -1 && IsBootloaderEntry(m_nComActiveIndex)) {
        LogComFailure("CloseComDevice", CloseComDevice(m_nComActiveIndex));
        // Listed anew, as a band waiting in its bootloader.
        ClearComDevList();
    }
}

QString CDeviceWnd::FilterForNormalOperation() const
{
    return m_nInterface == kIfDongle ? CoreFilter(&CWrenDeskCore::m_strDongleVidPid)
                                     : CoreFilter(&CWrenDeskCore::m_strDeviceVidPid);
}

// ---------------------------------------------------------------------------
// Posting

void CDeviceWnd::PostDevEvent(int event, qintptr detail)
{
    QMetaObject::invokeMethod(
        this, [this, event, detail] { OnDevEvent(event, detail); }, Qt::QueuedConnection);
}

void CDeviceWnd::PostDevRequest(int request, int index)
{
    QMetaObject::invokeMethod(
        this, [this, request, index] { OnDevRequest(request, index); }, Qt::QueuedConnection);
}

void CDeviceWnd::PostDevTimeout(int which)
{
    QMetaObject::invokeMethod(
        this, [this, which] { OnDevTimeout(which); }, Qt::QueuedConnection);
}

void CDeviceWnd::PostDevChangeIf(ChangeIfStep step)
{
    QMetaObject::invokeMethod(
        this, [this, step] { OnDevChangeIf(step); }, Qt::QueuedConnection);
}

void CDeviceWnd::PostToOwner(int event, qintptr detail)
{
    if (!m_pOwner)
        return;
    IProtocolOwner *owner = m_pOwner;
    QMetaObject::invokeMethod(
        this, [owner, event, detail] { owner->OnDevEvent(event, detail); }, Qt::QueuedConnection);
}

void CDeviceWnd::EndProgressDialog()
{
    if (m_bProgressShown && m_bProgressRunning) {
        if (IDeviceDialogs *d = Dialogs())
            d->CloseProgressDialog(IDeviceDialogs::kCloseEnded);
    }
    m_bProgressShown = false;
}

void CDeviceWnd::RequestCloseProgressDialog(int result)
{
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            if (IDeviceDialogs *d = Dialogs())
                d->CloseProgressDialog(result);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Opening and closing


ComResult CDeviceWnd::OpenComDevice(int index)
{
    if (index < 0 || index >= m_ComDevList.size())
        return ComResult::BadIndex;
    if (m_nInterface != kIfAgent) {
        const ComPortEntry port = index < m_ComDevPorts.size() ? m_ComDevPorts.at(index) : ComPortEntry{};
        const int number = PortNumberFromFriendlyName(m_ComDevList.at(index));
        if (port.strLocation.isEmpty() || !m_pSerialPort->OpenPort(this, port.strLocation, number)) {
            m_nOpenPort = -1;
            return ComResult::CannotOpen;
        }
        m_pSerialPort->StartMonitoring();
        m_nOpenPort = number;
    }
    m_nComOpeningIndex = index;
    ReportLinkStep(LinkStep::PortOpened);
    return ComResult::Ok;
}

ComResult CDeviceWnd::CloseComDevice(int index)
{
    if (index < 0 || index >= m_ComDevList.size())
        return ComResult::BadIndex;
    if (m_nOpenPort != -1) {
        m_pSerialPort->StopAndClose();
        m_nOpenPort = -1;
        ReportLinkStep(LinkStep::PortClosed);
        return ComResult::Ok;
    }
    m_nChangeIfStep = NextChangeIfStep(m_nChangeIfStep);
    m_nOpenPort = -1;
    PostDevChangeIf(m_nChangeIfStep);
    return ComResult::NoPortOpen;
}

void CDeviceWnd::Send(const uint8_t *bytes, int count)
{
    if (!bytes || count <= 0)
        return;
    switch (m_nInterface) {
    case kIfUsb:
    case kIfDongle:
        if (m_nOpenPort == -1 || !m_pSerialPort->IsOpen()) {
            LogPrintf("Frame of %d bytes dropped: no port is open\r\n", count);
        } else if (const int written = m_pSerialPort->WriteBytes(bytes, count); written == CSerialPort::kWriteTooLong) {
            LogPrintf("Frame of %d bytes not sent: longer than the serial write limit\r\n", count);
        } else if (written == 0) {
            LogPrintf("Frame of %d bytes dropped: the port did not take it\r\n", count);
        }
        break;
    case kIfAgent:
        if (!m_pAgentLink)
            LogPrintf("Frame of %d bytes dropped: no agent link\r\n", count);
        else if (!m_pAgentLink->SendFrame(bytes, count))
            LogPrintf("Problem in connecting to server. Check whether server is running\n");
        break;
    default: LogPrintf("Frame of %d bytes dropped: no interface\r\n", count); break;
    }
}

void CDeviceWnd::SendQueued(const uint8_t *bytes, int count)
{
    if ((m_nInterface == kIfUsb || m_nInterface == kIfDongle) && m_nOpenPort != -1 && m_pSerialPort->IsOpen()) {
        if (m_pSerialPort->AppendBytes(bytes, count) <= 0)
            LogPrintf("Frame of %d bytes dropped: the port did not take it\r\n", count);
    } else {
        Send(bytes, count);
    }
}

// ---------------------------------------------------------------------------
// Timers

void CDeviceWnd::OnTimer(int timerId)
{
    if (m_bExitFlag)
        return;
    if (timerId == kTimerFindDevices)
        FindComDevices();
    else if (timerId == kTimerTimeouts)
        CountTimeouts();
}

void CDeviceWnd::FindComDevices()
{
    if (m_nChangeIfStep != kChangeIfIdle)
        return;
    if (m_nComActiveIndex >= 0) {
        if (m_nInterface != kIfUsb && m_nInterface != kIfDongle)
            return; // the agent's entry is not a device
        const QString name = m_nComActiveIndex < m_ComDevList.size() ? m_ComDevList.at(m_nComActiveIndex) : QString();
        const QString location =
            m_nComActiveIndex < m_ComDevPorts.size() ? m_ComDevPorts.at(m_nComActiveIndex).strLocation : QString();
        if (!m_Ports.IsPresent(name, location)) {
            ResetKeepingInterface();
            PostDevEvent(kDevEventDeviceGone, 0);
        }
        return;
    }
    if (m_nInterface == kIfUsb || m_nInterface == kIfDongle) {
        ++m_nEnumerations;
        if (m_pAgentLink && m_pAgentLink->IsProcessStarted())
            m_pAgentLink->StopProcess();
        QStringList names;
        QList<ComPortEntry> kept;
        const QList<ComPortEntry> present = m_Ports.PresentPorts();
        for (const ComPortEntry &p : present) {
            if (HardwareIdMatches(p.strHardwareId, m_strHwIdFilter)) {
                names.append(p.strFriendlyName);
                kept.append(p);
            }
        }
        if (ListsBootloaders()) {
            // Bands waiting in their bootloader, after the bands.
            const QString dfu = CoreFilter(&CWrenDeskCore::m_strDfuVidPid);
            for (const ComPortEntry &p : present) {
                if (HardwareIdMatches(p.strHardwareId, dfu)) {
                    names.append(p.strFriendlyName);
                    kept.append(p);
                }
            }
        }
        if (names != m_ComDevList) {
            m_ComDevList = names;
            m_ComDevPorts = kept;
            PostDevEvent(kDevEventComList, 0);
        } else {
            m_ComDevPorts = kept; // same names; keep what to open current
        }
    } else if (m_nInterface == kIfAgent) {
        if (m_pAgentLink && !m_pAgentLink->IsProcessStarted() && !m_pAgentLink->StartProcess()) {
            m_Timer102.stop();
            MessageBoxTextVia(m_pOwner ? m_pOwner->MessageBoxes() : nullptr, wd::LoadString(kIdsProxyStartFailed),
                              wd::MB_ICONSTOP);
            QCoreApplication::quit();
        }
    }
}

void CDeviceWnd::CountTimeouts()
{
    if (m_DongleTimeout.bActive) {
        ++m_DongleTimeout.nCounter;
        if (m_DongleTimeout.nLimit > 0 && m_DongleTimeout.nCounter > m_DongleTimeout.nLimit) {
            m_DongleTimeout = {};
            PostDevTimeout(1);
        }
    }
    if (m_AgentTimeout.bActive) {
        ++m_AgentTimeout.nCounter;
        if (m_AgentTimeout.nFirstLimit > 0 && m_AgentTimeout.nCounter > m_AgentTimeout.nFirstLimit) {
            m_AgentTimeout = {};
            PostDevTimeout(1);
        }
        if (m_AgentTimeout.nSecondLimit > 0 && m_AgentTimeout.nCounter > m_AgentTimeout.nSecondLimit) {
            m_AgentTimeout = {};
            PostDevTimeout(2);
        }
    }
}

void CDeviceWnd::StartDongleTimeout(int limitSeconds) { m_DongleTimeout = {true, limitSeconds, 0}; }

void CDeviceWnd::StopDongleTimeout() { m_DongleTimeout = {}; }

void CDeviceWnd::StartAgentTimeout(int firstLimit, int secondLimit)
{
    m_AgentTimeout = {true, firstLimit, secondLimit, 0};
}

void CDeviceWnd::StopAgentTimeout() { m_AgentTimeout = {}; }

void CDeviceWnd::OnDevTimeout(int which)
{
    Q_UNUSED(which);
    if (m_bProgressShown && m_LastRequest.nMessage == wd::WM_DEV_REQUEST && m_LastRequest.wParam == 2) {
        RequestCloseProgressDialog(1);
        m_bProgressShown = false;
        return;
    }
    if (m_LastRequest.nMessage == wd::WM_DEV_REQUEST)
        PostDevRequest(m_LastRequest.wParam, static_cast<int>(m_LastRequest.lParam));
}

// ---------------------------------------------------------------------------
// Requests

void CDeviceWnd::OnDevRequest(int request, qintptr index)
{
    if (request == kDevRequestScan && (m_nInterface == kIfDongle || m_nInterface == kIfAgent) &&
        (m_bScanAfterResetDue || m_LinkStep == LinkStep::ResetSent)) {
        // The dongle's reset (or the agent's stand-in for one) is under way
        // and its own scan follows: a second scan would bring a second list
        // (and, while an update looks for its bootloader, a second connect).
        // The box waits for that scan's list; a timeout repeats the reset.
        LogPrintf("scan request %d: the scan after the dongle's reset follows\r\n", static_cast<int>(index));
    } else {
        m_LastRequest = {wd::WM_DEV_REQUEST, request, index};
        SendRequest(request, index);
    }
    ShowRequestProgress(request);
}

void CDeviceWnd::SendRequest(int request, qintptr index)
{
    if (m_nInterface == kIfDongle) {
        if (m_pDongleLink)
            m_pDongleLink->HandleRequest(request, index);
    } else if (m_nInterface == kIfAgent) {
        if (request >= kDevRequestScan && request <= kDevRequestDisconnect) {
            if (request == kDevRequestScan || request == kDevRequestConnect)
                StartAgentTimeout(50, 3);
            if (request == kDevRequestConnect)
                m_nBleConnectingIndex = static_cast<int>(index);
            if (m_pAgentLink)
                m_pAgentLink->HandleRequest(request, index);
        }
    }
}

void CDeviceWnd::ShowRequestProgress(int request)
{
    QString text;
    switch (request) {
    case kDevRequestScan: text = kTextScanning; break;
    case kDevRequestConnect: text = kTextConnecting; break;
    case kDevRequestDisconnect: text = kTextAborting; break;
    default: return;
    }
    IDeviceDialogs *dialogs = Dialogs();
    if (!dialogs || m_DeviceFuncState == kFuncModeChangeSent || m_DeviceFuncState == kFuncRestartingIntoDfu ||
        m_bReconnectingShown)
        return;
    if (m_bProgressShown || m_bProgressRunning) {
        // One box at a time: a box that is closing takes no new text and
        // no second box opens inside it.
        if (m_bProgressShown)
            dialogs->SetProgressText(text);
        return;
    }
    LogPrintf("GetDevFuncState %d\r\n", static_cast<int>(m_DeviceFuncState));
    m_bProgressShown = true;
    m_bProgressRunning = true;
    QPointer<CDeviceWnd> self(this);
    const IDeviceDialogs::ProgressEnd end = dialogs->RunProgressDialog(text); // nested loop
    if (!self)
        return;
    m_bProgressShown = false;
    m_bProgressRunning = false;
    if (end == IDeviceDialogs::ProgressEnd::TimedOut) {
        MessageBoxTextVia(m_pOwner ? m_pOwner->MessageBoxes() : nullptr, wd::LoadString(kIdsConnectTimeout),
                          wd::MB_ICONSTOP);
    } else if (end == IDeviceDialogs::ProgressEnd::Cancelled) {
        // The user stopped waiting: nothing repeats the request behind the box.
        LogPrintf("progress box cancelled: request %d not repeated\r\n", m_LastRequest.wParam);
        StopDongleTimeout();
        StopAgentTimeout();
        m_LastRequest = {};
    }
}

// ---------------------------------------------------------------------------
// Received bytes and port errors

void CDeviceWnd::OnPortRxData(const uint8_t *bytes, int count)
{
    if (!bytes || count <= 0)
        return;
    const QByteArrayView block(reinterpret_cast<const char *>(bytes), count);
    if (m_nInterface == kIfDongle)
        m_DongleTail = block.last(std::min(count, kRestartTextLength - 1)).toByteArray();
    if (m_LinkStep == LinkStep::ResetSent && block.contains(QByteArrayView("OK+RESET"))) {
        DongleResetHandling();
        return;
    }
    if (m_DeviceFuncState == kFuncRestartingIntoDfu || m_DeviceFuncState == kFuncFirmwareFinished) {
        // The dongle's texts may come in pieces: the last bytes of the
        // previous read are looked at with this one.
        const QByteArray window = m_RestartTail + block.toByteArray();
        if (window.contains("OK+LOST\r\n")) {
            m_RestartTail.clear();
            LogPrintf("dev--");
            LogPrintf("OK+LOST\r\n");
            PostDevEvent(kDevEventLinkTextLost, 0);
        } else if (window.contains("OK+RESET")) {
            m_RestartTail.clear();
            DongleResetHandling();
        } else {
            m_RestartTail = window.right(kRestartTextLength - 1);
        }
        return;
    }
    m_RestartTail.clear();
    if (m_DeviceFuncState == kFuncFirmwareTransfer) {
        if (m_pOwner)
            m_pOwner->OnPortRxData(bytes, count);
        return;
    }
    switch (m_nInterface) {
    case kIfUsb:
    case kIfAgent:
        if (m_pSink)
            m_pSink->ReceiveBytes(bytes, count);
        break;
    case kIfDongle:
        if (m_LinkStep == LinkStep::Ready) {
            if (m_pSink)
                m_pSink->ReceiveBytes(bytes, count);
        } else if (m_pDongleLink) {
            m_pDongleLink->HandleReplyBytes(bytes, count);
        }
        break;
    default: break;
    }
}

void CDeviceWnd::OnPortInputDiscarded(const uint8_t *bytes, int count)
{
    // Every frame and command goes out to an emptied input. Over the dongle
    // what is dropped there may end with "OK+LOST" right behind the band's
    // last frame (or complete one cut by the last read): the link is gone,
    // as surely as if the text had been read.
    if (m_nInterface != kIfDongle || !bytes || count <= 0)
        return;
    const QByteArray window = m_DongleTail + QByteArray(reinterpret_cast<const char *>(bytes), count);
    m_DongleTail = window.right(kRestartTextLength - 1);
    if (!window.contains("OK+LOST\r\n"))
        return;
    // While a command's reply is awaited the dongle link reads its texts;
    // the purge then only drops what came before that command.
    const bool passing = m_LinkStep == LinkStep::Ready || m_DeviceFuncState == kFuncRestartingIntoDfu ||
                         m_DeviceFuncState == kFuncFirmwareTransfer || m_DeviceFuncState == kFuncFirmwareFinished;
    if (!passing)
        return;
    LogPrintf("OK+LOST in the input dropped before a write\r\n");
    PostDevEvent(kDevEventLinkTextLost, 0);
}

void CDeviceWnd::DongleResetHandling()
{
    LogPrintf("OK+RESET\r\n");
    ReportLinkStep(LinkStep::DongleReset);
}

void CDeviceWnd::OnPortError(int portNumber, int error)
{
    LogPrintf("COM port Error found!\r\n");
    ResetKeepingInterface();
    PostDevEvent(kDevEventDeviceGone, 0);
    // The main window logs the same error and returns to idle.
    if (m_pOwner) {
        IProtocolOwner *owner = m_pOwner;
        QMetaObject::invokeMethod(
            this, [owner, portNumber, error] { owner->OnPortError(portNumber, error); }, Qt::QueuedConnection);
    }
}

void CDeviceWnd::OnAgentEvent(int group, qintptr detail)
{
    if (m_pAgentLink)
        m_pAgentLink->HandleAgentEvent(group, detail);
}

// ---------------------------------------------------------------------------
// Device events

void CDeviceWnd::OnDevEvent(int event, qintptr detail)
{
    switch (event) {
    case kDevEventComList:
        m_bComListNotEmpty = !m_ComDevList.isEmpty();
        if (m_nInterface == kIfUsb) {
            LogPrintf("com update: device count = %d;m_DeviceFuncState = %d\r\n", static_cast<int>(m_ComDevList.size()),
                      static_cast<int>(m_DeviceFuncState));
            if (m_ComDevList.isEmpty() || m_DeviceFuncState != kFuncRestartingIntoDfu)
                PostToOwner(kDevEventComList, 0);
            else
                LogComFailure("OpenComDevice", OpenComDevice(0)); // the band came back as its DFU bootloader
        } else if (m_nInterface == kIfDongle || m_nInterface == kIfAgent) {
            if (!m_ComDevList.isEmpty())
                LogComFailure("OpenComDevice", OpenComDevice(0));
        }
        break;
    case kDevEventBleList:
    case kDevEventLinkReady:
        if (m_bProgressShown)
            RequestCloseProgressDialog(0);
        PostToOwner(event, 0);
        break;
    case kDevEventLinkClosed:
    case kDevEventBleLinkLost:
        if (m_bProgressShown)
            RequestCloseProgressDialog(0);
        if (m_bExitFlag) {
            if (m_nOpenPort != -1 && m_nInterface != kIfAgent)
                LogComFailure("CloseComDevice", CloseComDevice(m_nComActiveIndex >= 0 ? m_nComActiveIndex : 0));
            else if (m_pOwner)
                m_pOwner->OnLinkDownForExit();
        } else if (m_nChangeIfStep > kChangeIfIdle) {
            m_nChangeIfStep = NextChangeIfStep(m_nChangeIfStep);
            PostDevChangeIf(m_nChangeIfStep);
        } else {
            PostToOwner(event, detail);
        }
        break;
    case kDevEventDeviceGone:
        LogPrintf("com disappear m_DeviceFuncState = %d\r\n", static_cast<int>(m_DeviceFuncState));
        if (m_bExitFlag) {
            if (m_pOwner)
                m_pOwner->OnLinkDownForExit();
            break;
        }
        if (m_DeviceFuncState == kFuncRestartingIntoDfu) {
            // The band restarts into its bootloader: wait for the DFU device.
            SetHardwareIdFilter(CoreFilter(&CWrenDeskCore::m_strDfuVidPid));
            m_strBlePrefix = kDfuPrefix;
            break;
        }
        SetHardwareIdFilter(FilterForNormalOperation());
        m_strBlePrefix = kNormalPrefix;
        SetDevFuncState(m_DeviceFuncState == kFuncFirmwareTransfer ? 6 : 1);
        PostToOwner(kDevEventDeviceGone, 0);
        break;
    case kDevEventLinkStep: HandleLinkStep(static_cast<LinkStep>(detail)); break;
    case kDevEventLinkTextLost:
        if (m_DeviceFuncState == kFuncNormal && Dialogs() && Dialogs()->IsBleSending())
            RunReconnecting();
        else
            PostDevRequest(kDevRequestResetDongle, 0);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// The link steps

void CDeviceWnd::SetLinkStep(LinkStep step)
{
    if (step != m_LinkStep)
        LogPrintf("Link step %d (%s)\r\n", ::LinkStepNumber(step), LinkStepName(step));
    m_LinkStep = step;
}

void CDeviceWnd::ReportLinkStep(LinkStep step)
{
    SetLinkStep(step);
    // A reset drops the band's link, whenever it comes: the band is no
    // longer active, so the next click on its row connects it instead of
    // sending a disconnect the dongle has nothing to do with.
    if (step == LinkStep::DongleReset)
        m_nBleActiveIndex = -1;
    PostDevEvent(kDevEventLinkStep, ::LinkStepNumber(step));
}

void CDeviceWnd::ScanListed(const QList<BleDeviceInfo> &bands)
{
    SetLinkStep(LinkStep::ScanListed);
    if (DropsScanReply())
        return;
    ClearBleDevList();
    m_BleDevList = bands;
    AfterScan();
}

void CDeviceWnd::AfterScan()
{
    if (m_DeviceFuncState != kFuncSearchingDfuTarget) {
        PostDevEvent(kDevEventBleList, 0);
        return;
    }
    // The band restarted into its bootloader: connect the target at its
    // address as soon as a scan finds it.
    for (int i = 0; i < m_BleDevList.size(); ++i) {
        if (m_BleDevList.at(i).strAddress.compare(m_strDfuTargetAddress, Qt::CaseInsensitive) == 0) {
            m_bDfuTargetConnecting = true;
            PostDevRequest(kDevRequestConnect, i);
            return;
        }
    }
    LogPrintf("not find the dfu device, rescan\r\n");
    PostDevRequest(kDevRequestScan, 0);
}

bool CDeviceWnd::DropsScanReply()
{
    if (m_DeviceFuncState != kFuncSearchingDfuTarget || !m_bDfuTargetConnecting)
        return false;
    LogPrintf("scan reply while the DFU target is being connected: dropped, no second connect\r\n");
    // The connect's own replies move the step on from here.
    if (m_LinkStep == LinkStep::ScanListed)
        SetLinkStep(LinkStep::ConnectSent);
    return true;
}

void CDeviceWnd::BleLinkReady()
{
    m_nBleActiveIndex = m_nBleConnectingIndex;
    m_nBleSelIndex = m_nBleConnectingIndex;
    SetLinkStep(LinkStep::Ready);
    PostDevEvent(kDevEventLinkReady, 0);
}

void CDeviceWnd::LinkDeviceGone()
{
    ResetKeepingInterface();
    PostDevEvent(kDevEventDeviceGone, 0);
}

void CDeviceWnd::BleLinkLost()
{
    IDeviceDialogs *dialogs = Dialogs();
    if (m_DeviceFuncState == kFuncNormal && dialogs && dialogs->IsBleSending()) {
        OnDevEvent(kDevEventLinkTextLost, 0); // the reconnecting dialog
        return;
    }
    // A firmware transfer hears of it first, so that it ends the run
    // before the rescan below looks at the function state.
    if (m_DeviceFuncState == kFuncFirmwareTransfer)
        PostToOwner(kDevEventBleLinkLost, m_nBleActiveIndex);
    ReportLinkStep(LinkStep::DongleReset); // rescan
}

void CDeviceWnd::SetLinkEntry(const QString &name)
{
    const QStringList entry{name};
    if (m_ComDevList == entry)
        return;
    m_ComDevList = entry;
    m_ComDevPorts.clear();
    PostDevEvent(kDevEventComList, 0);
}

void CDeviceWnd::LinkRequestFailed(bool connection, const QByteArray &line, int retrySeconds)
{
    LogPrintf("link step %d failed: %s\r\n", ::LinkStepNumber(m_LinkStep), line.trimmed().constData());
    StopDongleTimeout();
    const bool boxShown = m_bProgressShown && m_bProgressRunning;
    if (boxShown) {
        // A band that cannot be connected ends as the connect's timeout does
        // ("Time out for connecting!"); any other failed step closes the box.
        RequestCloseProgressDialog(connection ? IDeviceDialogs::kCloseTimedOut : IDeviceDialogs::kCloseEnded);
        m_bProgressShown = false;
    }
    if (m_LinkStep == LinkStep::ScanSent) {
        // The scan is over, with the list it had: whoever waits for it goes on.
        PostDevEvent(kDevEventBleList, 0);
    } else if (!boxShown && connection && retrySeconds > 0) {
        // Nobody waits on a box: a failed connection is repeated after the
        // request's own timeout, as a silent dongle's would be.
        StartDongleTimeout(retrySeconds);
    }
}

void CDeviceWnd::AgentGaveUp(bool processEnded, const QString &lastErrorLine)
{
    LogPrintf("agent gave up (%s): %s\r\n", processEnded ? "ended" : "refusing", lastErrorLine.toUtf8().constData());
    StopAgentTimeout();
    m_LastRequest = {};
    EndProgressDialog();
    QString text = processEnded ? QString(kTextAgentEnded) : QString(kTextAgentRefuses);
    if (!lastErrorLine.isEmpty())
        text += u'\n' + lastErrorLine;
    // Shown once the box above has closed; then the agent's entry counts as
    // gone, so that nothing waits for a list it will never send.
    QPointer<CDeviceWnd> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, text] {
            // The owner's boxes, as it is when the box comes up.
            MessageBoxTextVia(self && self->m_pOwner ? self->m_pOwner->MessageBoxes() : nullptr, text, wd::MB_ICONSTOP);
            if (self)
                self->PostToOwner(kDevEventDeviceGone, 0);
        },
        Qt::QueuedConnection);
}

void CDeviceWnd::PostAgentEvent(int group, int detail)
{
    QMetaObject::invokeMethod(
        this, [this, group, detail] { OnAgentEvent(group, detail); }, Qt::QueuedConnection);
}

int CDeviceWnd::WritePort(const QByteArray &bytes)
{
    if (m_nOpenPort == -1 || !m_pSerialPort->IsOpen())
        return -1;
    const int written =
        m_pSerialPort->WriteBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<int>(bytes.size()));
    return written > 0 ? written : 0;
}

void CDeviceWnd::HandleLinkStep(LinkStep step)
{
    IBleLink *dongle = m_nInterface == kIfDongle ? m_pDongleLink.get() : nullptr;
    const bool txSelected = dongle && dongle->IsTxSelected();
    const bool rxSelected = dongle && dongle->IsRxSelected();
    switch (step) {
    case LinkStep::PortClosed: {
        m_nComActiveIndex = -1;
        ClearBleDevList();
        PostDevEvent(kDevEventLinkClosed, 0);
        if (m_nComPendingIndex >= 0 && !m_bExitFlag) {
            const int pending = m_nComPendingIndex;
            m_nComPendingIndex = -1;
            LogComFailure("OpenComDevice", OpenComDevice(pending));
        }
        break;
    }
    case LinkStep::PortOpened:
        m_nComActiveIndex = m_nComOpeningIndex;
        m_nComSelIndex = m_nComOpeningIndex;
        if (m_nInterface == kIfUsb) {
            SetLinkStep(LinkStep::Ready);
            PostDevEvent(kDevEventLinkReady, 0);
        } else if (m_nInterface == kIfDongle || m_nInterface == kIfAgent) {
            LogPrintf("port open scan\r\n");
            PostDevRequest(kDevRequestScan, 0);
        }
        break;
    case LinkStep::ScanListed:
        if (DropsScanReply()) {
            if (dongle)
                dongle->ScanResult(m_strBlePrefix); // its reply lines are forgotten
            break;
        }
        ClearBleDevList();
        if (dongle && ListsBootloaders())
            m_BleDevList += dongle->ScanResultOf({m_strBlePrefix, kDfuPrefix}); // bands, then their bootloaders
        else if (dongle)
            m_BleDevList += dongle->ScanResult(m_strBlePrefix);
        AfterScan();
        break;
    case LinkStep::Connected:
        m_nBleActiveIndex = m_nBleConnectingIndex;
        m_nBleSelIndex = m_nBleConnectingIndex;
        if (!rxSelected) {
            PostDevRequest(kDevRequestSelectRx, 0);
        } else if (!txSelected) {
            PostDevRequest(kDevRequestSelectTx, 0);
        } else {
            SetLinkStep(LinkStep::Ready);
            PostDevEvent(kDevEventLinkReady, 0);
        }
        break;
    case LinkStep::CharsListed:
        if (!txSelected) {
            PostDevRequest(kDevRequestSelectTx, 0);
        } else if (rxSelected) {
            SetLinkStep(LinkStep::Ready);
            PostDevEvent(kDevEventLinkReady, 0);
        } else {
            PostDevRequest(kDevRequestSelectRx, 0);
        }
        break;
    case LinkStep::DongleReset: HandleScanAfterReset(); break;
    case LinkStep::TxSelected:
    case LinkStep::RxSelected:
        // The link marked the characteristic selected with its confirmation.
        PostDevRequest(kDevRequestListChars, 0);
        break;
    case LinkStep::BleLinkClosed: {
        PostDevEvent(kDevEventBleLinkLost, m_nBleActiveIndex);
        m_nBleActiveIndex = -1;
        if (m_nBlePendingIndex >= 0 && m_nBlePendingIndex < m_BleDevList.size()) {
            const int pending = m_nBlePendingIndex;
            m_nBlePendingIndex = -1;
            PostDevRequest(kDevRequestConnect, pending);
        }
        break;
    }
    default: break;
    }
}

void CDeviceWnd::HandleScanAfterReset()
{
    LogPrintf("scan after reset %d\r\n", static_cast<int>(m_DeviceFuncState));
    // The dongle needs a moment after its reset before it scans.
    m_bDfuTargetConnecting = false; // the reset took any link with it
    auto scanAfterSecond = [this](int newState) {
        m_bScanAfterResetDue = true;
        QTimer::singleShot(1000, this, [this, newState] {
            m_bScanAfterResetDue = false;
            if (newState >= 0)
                SetDevFuncState(newState);
            OnDevRequest(kDevRequestScan, 0);
        });
    };
    switch (m_DeviceFuncState) {
    case kFuncNormal:
        ClearBleDevList();
        PostToOwner(kDevEventDongleReset, 0);
        scanAfterSecond(-1);
        break;
    case kFuncRestartingIntoDfu:
        ClearBleDevList();
        m_strBlePrefix = kDfuPrefix;
        SetCharUuids(kDfuCharUuid, kDfuCharUuid);
        scanAfterSecond(kFuncSearchingDfuTarget);
        break;
    case kFuncFirmwareTransfer:
    case kFuncFirmwareFinished:
        ClearBleDevList();
        SetHardwareIdFilter(CoreFilter(&CWrenDeskCore::m_strDeviceVidPid));
        m_strBlePrefix = kNormalPrefix;
        SetCharUuids(kNusTxUuid, kNusRxUuid);
        scanAfterSecond(m_DeviceFuncState == kFuncFirmwareTransfer ? kFuncFirmwareFinished : kFuncNormal);
        break;
    default: LogPrintf("not scan after reset!\r\n"); break;
    }
}

void CDeviceWnd::RunReconnecting()
{
    IDeviceDialogs *dialogs = Dialogs();
    if (!dialogs || m_bReconnectingShown)
        return;
    m_bReconnectingShown = true;
    PostDevRequest(kDevRequestConnect, m_nBleActiveIndex);
    QPointer<CDeviceWnd> self(this);
    const int outcome = dialogs->RunReconnectingDialog(); // nested loop
    if (!self)
        return;
    m_bReconnectingShown = false;
    if (outcome == 2 || outcome == 3)
        return;
    DropBleLinkAndRescan();
}

void CDeviceWnd::DropBleLinkAndRescan()
{
    if (m_nInterface == kIfDongle) {
        PostDevRequest(kDevRequestResetDongle, 0); // "OK+RESET" leads to the scan
    } else if (m_nInterface == kIfAgent) {
        OnAgentEvent(2, wd::agent::kCmdDisconnect);
        // The agent has no reset: go on as after one, scanning a second later.
        ReportLinkStep(LinkStep::DongleReset);
    }
}

// ---------------------------------------------------------------------------
// Interface change

void CDeviceWnd::OnDevChangeIf(ChangeIfStep step)
{
    m_nChangeIfStep = step;
    for (;;) {
        LogPrintf("Change IF step %d , old = %d, new = %d \r\n", static_cast<int>(m_nChangeIfStep), m_nInterface,
                  m_nNewInterface);
        switch (m_nChangeIfStep) {
        case kChangeIfDropBle:
            if (m_nBleActiveIndex < 0) {
                m_nChangeIfStep = kChangeIfClosePort;
                continue;
            }
            m_nBlePendingIndex = -1;
            PostDevRequest(kDevRequestDisconnect, m_nBleActiveIndex);
            return;
        case kChangeIfClosePort:
            if (m_nInterface == kIfAgent && m_pAgentLink)
                m_pAgentLink->StopProcess();
            if (m_nComActiveIndex < 0) {
                m_nChangeIfStep = kChangeIfSwitchOver;
                continue;
            }
            m_nComPendingIndex = -1;
            LogComFailure("CloseComDevice", CloseComDevice(m_nComActiveIndex));
            return;
        case kChangeIfSwitchOver:
            if (m_nInterface == kIfAgent && m_pAgentLink)
                m_pAgentLink->StopServer();
            m_nInterface = m_nNewInterface;
            LogPrintf("Change IF OK, new interface start\r\n");
            if (m_nInterface == kIfAgent && m_pAgentLink)
                m_pAgentLink->StartServer();
            m_nChangeIfStep = kChangeIfIdle;
            return;
        default: m_nChangeIfStep = kChangeIfIdle; return;
        }
    }
}
