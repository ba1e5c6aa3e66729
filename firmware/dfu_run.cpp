#include "firmware/dfu_run.h"

#include "app/app_core.h"
#include "app/log.h"
#include "control/operation_engine.h"
#include "firmware/dfu_package.h"
#include "firmware/dfu_target_address.h"
#include "firmware/dfu_texts.h"

namespace wd::fw {

CDfuRun::CDfuRun(COperationEngine &engine, QObject *parent)
    : QObject(parent), m_Engine(engine), m_Link([this](const QByteArray &bytes) { SendBytes(bytes); }),
      m_BleLink([this](const QByteArray &bytes) { SendBytes(bytes); }, true,
                [this] {
                    // The dongle lost the target: its device manager resets it
                    // and searches the bands again.
                    if (IDeviceManager *dm = m_Engine.DeviceManager())
                        dm->PostDevEvent(kDevEventLinkTextLost, 0);
                    OnLinkLost();
                }),
      m_Sequencer(m_Router)
{
    m_Link.SetSequencer(&m_Sequencer);
    m_BleLink.SetSequencer(&m_Sequencer);
    connect(&m_Sequencer, &CDfuSequencer::progressChanged, this, &CDfuRun::progressChanged);
    connect(&m_Sequencer, &CDfuSequencer::statusChanged, this, &CDfuRun::statusChanged);
    connect(&m_Sequencer, &CDfuSequencer::finished, this, [this](bool success, int failureType) {
        if (!m_bRunning)
            return;
        if (success) {
            if (IDeviceManager *dm = m_Engine.DeviceManager())
                dm->SetDevFuncState(kFuncFirmwareFinished);
            Done(true);
        } else {
            Fail(failureType + 1);
        }
    });
    m_Creep.setInterval(kCreepMs);
    connect(&m_Creep, &QTimer::timeout, this, [this] {
        m_nCreep = m_nCreep >= 100 ? 0 : m_nCreep + 1;
        emit progressChanged(m_nCreep);
    });
    m_WaitTick.setInterval(1000);
    connect(&m_WaitTick, &QTimer::timeout, this, &CDfuRun::OnWaitTick);
    m_PortError.setSingleShot(true);
    m_PortError.setInterval(kPortErrorDelayMs);
    connect(&m_PortError, &QTimer::timeout, this, [this] {
        if (!m_bRunning)
            return;
        if (IDeviceManager *dm = m_Engine.DeviceManager())
            dm->SetDevFuncState(kFuncNormal);
        m_nResultIndex = kResultPlugOut;
        Done(false);
    });
}

CDfuRun::~CDfuRun()
{
    StopAll();
    if (m_Engine.RawReceiver() == this)
        m_Engine.ClearRawReceiver();
}

void CDfuRun::SendBytes(const QByteArray &bytes)
{
    IDeviceManager *dm = m_Engine.DeviceManager();
    if (!dm)
        return;
    // Paced requests leave one at a time, as every frame does; without
    // pacing they follow each other and must not purge the one before.
    if (m_Sequencer.GetTiming().writeWaitMs > 0)
        dm->Send(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
    else
        dm->SendQueued(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
}

CDfuSequencer::Timing CDfuRun::TimingFor(int interface) const
{
    if (m_bTimingSet)
        return m_Timing;
    const bool fixed = m_nFixedPacing >= 0 ? m_nFixedPacing == 1 : theCore().m_nDfuFixedPacingFlag == 1;
    if (fixed || interface == kIfDongle)
        return CDfuSequencer::FixedPacing(); // the dongle's line needs its pauses
    return interface == kIfAgent ? CDfuSequencer::AgentPace() : CDfuSequencer::BootloaderPace();
}

void CDfuRun::SetImages(const QByteArray &initPacket, const QByteArray &image)
{
    m_Init = initPacket;
    m_Image = image;
}

void CDfuRun::OnDfuStart()
{
    m_bStarted = true;
    emit started();
    Start();
}

void CDfuRun::StartOnBootloader(int index)
{
    m_bStarted = true;
    m_nBootloaderIndex = index;
    Begin();
    if (!m_bRunning)
        return;
    IDeviceManager *dm = m_Engine.DeviceManager();
    const ComResult r = dm ? dm->ConnectBootloader(index) : ComResult::BadIndex;
    if (r != ComResult::Ok) {
        LogPrintf("the bootloader of entry %d cannot be connected: %d\r\n", index, static_cast<int>(r));
        Fail(kResultPlugOut);
    }
}

void CDfuRun::Start()
{
    m_nBootloaderIndex = -1;
    Begin();
}

void CDfuRun::Begin()
{
    m_Start.start();
    IDeviceManager *dm = m_Engine.DeviceManager();
    m_nInterface = dm ? dm->GetInterface() : 0;
    const bool ble = m_nInterface == kIfDongle || m_nInterface == kIfAgent;
    // The bootloader shows up at the selected band's address plus one; one
    // already waiting is at its own address.
    QString bandAddress;
    if (dm) {
        const QList<BleDeviceInfo> list = dm->BleDeviceList();
        const int index = OnBootloader() ? m_nBootloaderIndex : dm->ActiveBleIndex();
        if (index >= 0 && index < list.size())
            bandAddress = list.at(index).strAddress;
    }
    m_strTarget = OnBootloader() && ble ? bandAddress.toLower() : wd::fw::DfuTargetAddress(bandAddress);
    if (dm)
        dm->SetDfuTargetAddress(m_strTarget);
    m_nWaitLimit = m_nWaitOverride > 0 ? m_nWaitOverride : ble ? kBleBootloaderWaitTicks : kBootloaderWaitTicks;
    m_Engine.SetRawReceiver(this);
    m_Engine.Band().m_bBusy = true;
    m_bRunning = true;
    m_bConnected = false;
    m_nResultIndex = 0;
    ConsolePrintf("Open FW file\r\n");
    if (m_Init.isEmpty() || m_Image.isEmpty()) {
        // The package was checked before the switch; nothing loaded means
        // the caller skipped that.
        ConsolePrintf("Open FW file Error\r\n");
        Fail(kPackageOpenError + 1);
        return;
    }
    m_nCreep = 0;
    emit progressChanged(0);
    m_nWaitTicks = 0;
    m_Creep.start();
    m_WaitTick.start();
}

void CDfuRun::OnWaitTick()
{
    if (m_bConnected || m_nWaitLimit <= 0)
        return;
    if (++m_nWaitTicks >= m_nWaitLimit)
        Fail(kFailAckTimeout + 1);
}

void CDfuRun::OnConnected()
{
    m_bConnected = true;
    if (IDeviceManager *dm = m_Engine.DeviceManager())
        dm->SetDevFuncState(kFuncFirmwareTransfer);
    m_WaitTick.stop();
    m_Creep.stop();
    m_Link.Reset();
    m_BleLink.Reset();
    m_Sequencer.SetTiming(TimingFor(m_nInterface));
    switch (m_nInterface) {
    case kIfDongle:
        m_Router.target = &m_BleLink;
        m_BleLink.SetWatchDongle(true);
        m_Sequencer.SetFraming(CDfuSequencer::kDongle);
        break;
    case kIfAgent:
        m_Router.target = &m_BleLink;
        m_BleLink.SetWatchDongle(false); // the agent tells a lost link in its own lines
        m_Sequencer.SetFraming(CDfuSequencer::kAgent);
        break;
    default:
        m_Router.target = &m_Link;
        m_Sequencer.SetFraming(CDfuSequencer::kSerial);
        break;
    }
    m_Sequencer.Start(m_Init, m_Image);
}

void CDfuRun::OnRawData(const uint8_t *bytes, int count)
{
    if (!m_bRunning || !m_bConnected)
        return;
    if (m_Router.target == &m_BleLink)
        m_BleLink.OnBytes(bytes, count);
    else
        m_Link.OnBytes(bytes, count);
}

void CDfuRun::OnRawDevEvent(int event, qintptr)
{
    if (!m_bRunning)
        return;
    if (event == kDevEventLinkReady && !m_bConnected) {
        OnConnected();
    } else if (event == kDevEventDeviceGone || (event == kDevEventBleLinkLost && m_bConnected)) {
        OnLinkLost();
    }
}

void CDfuRun::OnLinkLost()
{
    if (!m_bRunning)
        return;
    if (IDeviceManager *dm = m_Engine.DeviceManager()) {
        dm->SetDevFuncState(kFuncNormal);
        dm->SetBleNamePrefix(QStringLiteral("WRN"));
        dm->RestoreNormalBleSearch();
    }
    if (m_Sequencer.Phase() == CDfuSequencer::kPhaseFinished) {
        Done(true);
        return;
    }
    m_nResultIndex = kResultPlugOut;
    Done(false);
}

void CDfuRun::OnRawPortError(int, int)
{
    // Before the bootloader is connected the port that fails is the band's,
    // going away as it restarts into its bootloader: that is expected.
    if (m_bRunning && m_bConnected)
        m_PortError.start();
}

void CDfuRun::Stop()
{
    if (!m_bRunning)
        return;
    m_Sequencer.Stop();
    IDeviceManager *dm = m_Engine.DeviceManager();
    if (dm && (m_nInterface == kIfDongle || m_nInterface == kIfAgent))
        dm->SetBleNamePrefix(QStringLiteral("WRN")); // "DfuTarg" would stay the only band found
    ConsolePrintf("DFU stopped by the user\r\n");
    // Fail() puts the search back and lets the dongle or the agent drop the
    // bootloader's link.
    Fail(kResultStopped);
}

void CDfuRun::Fail(int resultIndex)
{
    if (!m_bRunning || m_bEnding)
        return;
    m_nResultIndex = resultIndex;
    if (IDeviceManager *dm = m_Engine.DeviceManager()) {
        dm->SetDevFuncState(kFuncNormal);
        if (m_nInterface == kIfDongle || m_nInterface == kIfAgent) {
            // Searching "DfuTarg" after the run would never find the band.
            dm->RestoreNormalBleSearch();
            // An ack timeout resets the dongle; so does any other failure
            // while it still carries the bootloader's traffic.
            if (m_nInterface == kIfDongle && (resultIndex == kFailAckTimeout + 1 || m_bConnected)) {
                // While the link carries bytes the dongle takes a command only
                // as a block of its own: written right after an image write it
                // would go to the bootloader as data. Let the line fall quiet.
                // The run ends once the reset went out, so neither the window
                // nor wrendesk-cli lets go of the port before the dongle got it.
                StopAll();
                m_bEnding = true;
                QTimer::singleShot(kDongleQuietMs, this, [this] {
                    if (IDeviceManager *d = m_Engine.DeviceManager())
                        d->PostDevRequest(kDevRequestResetDongle, 0);
                    // The request is written from the queue; the dongle then
                    // gets a moment to read it before the port may close.
                    QTimer::singleShot(kDongleResetReadMs, this, [this] { Done(false); });
                });
                return;
            } else if (m_nInterface == kIfAgent && m_bConnected)
                dm->DropBleLinkAndRescan(); // else the list would still show "DfuTarg"
        } else {
            // The port, if open, is the bootloader's: the band is listed as
            // waiting there, not as connected.
            dm->LeaveBootloader();
        }
    }
    Done(false);
}

void CDfuRun::StopAll()
{
    m_Sequencer.Stop();
    m_Creep.stop();
    m_WaitTick.stop();
    m_PortError.stop();
}

void CDfuRun::Done(bool success)
{
    if (!m_bRunning)
        return;
    m_bRunning = false;
    m_bEnding = false;
    StopAll();
    const QString message = DfuEndMessage(success, m_Start.elapsed(), m_nResultIndex);
    LogPrintf("%s\r\n", message.toUtf8().constData());
    m_Engine.BacktoIdlePre();
    m_Engine.ClearRawReceiver();
    m_Engine.Band().m_bBusy = false;
    emit finished(success, message);
}

} // namespace wd::fw
