/*
 * Runs the exchange with the band: requests are queued by the Post functions, built in
 * OnSendCommand and sent through CDataProtocol, and replies come back through OnDevAck to
 * DispatchAck. From there records are stored, results become message boxes, and transfer data goes
 * to the registered consumer in m_pTransfer. A lost device, a missing reply or a mode change leads
 * to a staged return: m_bBackToIdle and the busy flag are set, timer 120 runs, and vBacktoIdleExe
 * then hands over to the connection flow. Open has to come first, since sends are dropped while
 * there is no protocol.
 */
#include "control/operation_engine.h"
#include "app/operation_steps.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaMethod>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>

#include "app/app_core.h"
#include "app/log.h"
#include "app/message_box.h"
#include "app/string_table.h"
#include "control/band_text.h"
#include "control/control_texts.h"
#include "control/operation_hooks.h"
#include "protocol/command_table.h"
#include "protocol/data_protocol.h"
#include "protocol/status_text.h"
#include "params/identity_records.h"
#include "params/param_kinds.h"
#include "params/param_store.h"

using namespace wd;
using namespace wd::control;
using namespace wd::protocol; // cmd::, ack::, the status rules
using wd::identity::IdentityOf;

namespace {
constexpr unsigned kInfoBox = MB_OK | MB_ICONINFORMATION;
constexpr unsigned kErrorBox = MB_OK | MB_ICONSTOP;
constexpr unsigned kQuestionBox = MB_YESNO | MB_ICONQUESTION;

// Erase steps the band reports per kind when "EraseAllFlag" is set.
constexpr int kEraseAllSteps[4] = {29, 450, 5, 5};
constexpr int kRasEraseAllSteps = 5;
constexpr uint32_t kEraseBlock = 65536;

// Byte 3 is widened before the shift because a value of 128 or more would otherwise be shifted
// into the sign bit of an int. The bytes 00 00 01 00 give 65536. Four bytes must be readable; the
// callers check the length.
uint32_t Le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Rounds up, so a block that is only partly used counts: 0 gives 0, 1 and 65536 give 1, 65537
// gives 2. The sum is formed in 64 bits because a length close to the 32-bit maximum would wrap.
int StartedBlocks(uint32_t length) { return int((uint64_t(length) + kEraseBlock - 1) / kEraseBlock); }

CWrenDeskCore &Core() { return theCore(); }
} // namespace

// Sets the intervals and connections without starting a timer. Timer 102 starts in Open, and the
// others start when their wait begins.
COperationEngine::COperationEngine(CBandState &band, QObject *parent) : QObject(parent), m_Band(band)
{
    m_Timer102.setInterval(1000);
    m_Timer120.setInterval(kBackToIdleMs);
    m_Timer122.setInterval(kForcedCloseMs);
    // Window timers repeat until they are killed; ignored ticks come back.
    connect(&m_Timer102, &QTimer::timeout, this, [this] { OnTimer(kTimerUiRefresh); });
    connect(&m_Timer120, &QTimer::timeout, this, [this] { OnTimer(kTimerBackToIdle); });
    connect(&m_Timer122, &QTimer::timeout, this, [this] { OnTimer(kTimerForcedClose); });
    // Runs out once per sent command, unlike the repeating timers above.
    m_ReplyLimit.setSingleShot(true);
    connect(&m_ReplyLimit, &QTimer::timeout, this, &COperationEngine::OnReplyLimit);
    // What the connection flow finds out is the engine's to tell.
    connect(&m_Flow, &CConnectionFlow::deviceListChanged, this, &COperationEngine::deviceListChanged);
    connect(&m_Flow, &CConnectionFlow::bandInUse, this, &COperationEngine::bandInUse);
    connect(&m_Flow, &CConnectionFlow::bandReleased, this, &COperationEngine::bandReleased);
    connect(&m_Flow, &CConnectionFlow::bandConnected, this, &COperationEngine::bandConnected);
    connect(&m_Flow, &CConnectionFlow::bleLinkLost, this, &COperationEngine::bleLinkLost);
    connect(&m_Flow, &CConnectionFlow::backToList, this, &COperationEngine::backToList);
    connect(&m_Flow, &CConnectionFlow::connectResult, this, &COperationEngine::connectResult);
}

COperationEngine::~COperationEngine()
{
    m_Timer102.stop();
    // The device manager may still report to us while it is torn down.
    m_pTransfer = nullptr;
    // Destroyed here and not with the other members, so that a report during the teardown still
    // finds the engine's members alive.
    m_pProtocol.reset();
}

void COperationEngine::Open(int nInterface)
{
    // The flow learns the interface before the protocol is opened and can start to report events.
    m_Flow.SetInterface(nInterface);
    m_pProtocol = std::make_unique<CDataProtocol>();
    // The protocol receives a pointer to the engine's payload buffer, so the buffer has to outlive
    // it.
    m_pProtocol->Open(this, nInterface, m_PayloadBuffer.data());
    m_Timer102.start();
}

// Returns nullptr before Open, so every user checks the result.
IDeviceManager *COperationEngine::DeviceManager() const { return m_pProtocol ? m_pProtocol->DeviceManager() : nullptr; }

// ---------------------------------------------------------------- posting

void COperationEngine::PostSendCommand(uint8_t code, uint8_t arg)
{
    // The call runs later from the event loop, after the current handler has returned, and posted
    // calls keep their order. With the engine as context object, Qt drops calls still pending when
    // the engine is destroyed. The other Post functions work the same way.
    QMetaObject::invokeMethod(
        this, [this, code, arg] { OnSendCommand(code, arg); }, Qt::QueuedConnection);
}

void COperationEngine::PostAckResult(int result, uint32_t code)
{
    // Queuing keeps the message box that OnAckResult opens out of the receive path, which would
    // otherwise be blocked until the user answers.
    QMetaObject::invokeMethod(
        this, [this, result, code] { OnAckResult(result, code); }, Qt::QueuedConnection);
}

void COperationEngine::PostOperationStep(int step, int stringId)
{
    QMetaObject::invokeMethod(
        this, [this, step, stringId] { OnOperationStep(step, stringId); }, Qt::QueuedConnection);
}

void COperationEngine::PostSelectDevice(int index)
{
    QMetaObject::invokeMethod(
        this, [this, index] { OnSelectDevice(index); }, Qt::QueuedConnection);
}

void COperationEngine::PostModeChanged()
{
    QMetaObject::invokeMethod(
        this, [this] { OnModeChanged(); }, Qt::QueuedConnection);
}

void COperationEngine::PostGpsPrompt()
{
    QMetaObject::invokeMethod(
        this, [this] { OnGpsPrompt(); }, Qt::QueuedConnection);
}

void COperationEngine::PostBox(int stringId, unsigned style)
{
    // The id is turned into text when the box is shown, not when it is posted.
    QMetaObject::invokeMethod(
        this, [this, stringId, style] { ShowBox(Text(stringId), style); }, Qt::QueuedConnection);
}

int COperationEngine::ShowBox(const QString &text, unsigned style) const
{
    return MessageBoxTextVia(m_Band.m_pBoxes, text, style);
}

// ---------------------------------------------------------------- connection

void COperationEngine::OnSelectDevice(int index) { m_Flow.SelectDevice(index); }
void COperationEngine::vChangeInterface(int newInterface) { m_Flow.ChangeInterface(newInterface); }
void COperationEngine::vRescan() { m_Flow.Rescan(); }
bool COperationEngine::IsBootloaderRow(int row) const { return m_Flow.IsBootloaderRow(row); }

bool COperationEngine::FlowCutStagedReturnShort()
{
    // Lets the connection flow finish a pending return at once. False means that no return was
    // pending and nothing was done.
    if (!m_bBackToIdle)
        return false;
    m_bBackToIdle = false;
    m_Band.m_bBusy = false;
    // The timer repeats, so if left running it would carry out the return a second time.
    m_Timer120.stop();
    LogPrintf("vBacktoIdleExe 1\r\n");
    vBacktoIdleExe();
    return true;
}

void COperationEngine::FlowDeviceGone()
{
    // Has to come before the return, while the consumer is still registered and can name its
    // incomplete file. EndViewWork tells the user later.
    if (IsDownloadRunning())
        NoteInterruptedTransfer();
    BacktoIdlePre();
}

void COperationEngine::FlowStateConflict()
{
    // Clears both kinds of streaming and the state; the view and the transfer consumer are not
    // touched here.
    SetSensing(false);
    m_bBleSending = false;
    SetSystemState(kStateIdle);
}

void COperationEngine::OnDevEvent(int event, qintptr detail)
{
    // While a firmware transfer runs its view takes every device event
    // instead of the engine: the bootloader's "link ready" must not get a
    // connection check frame, its loss is the transfer's to report.
    emit deviceEvent(event, detail);
    // A dongle reset counts as the end of a link only if a band row was in use. The test is made
    // before the flow handles the event, and the signal goes out whether or not a raw receiver is
    // set.
    if (event == kDevEventLinkClosed || event == kDevEventDeviceGone || event == kDevEventBleLinkLost ||
        (event == kDevEventDongleReset && m_Flow.m_nBleIndex != -1))
        emit linkEnded();
    if (m_pRawReceiver) {
        m_pRawReceiver->OnRawDevEvent(event, detail);
        return;
    }
    m_Flow.OnDevEvent(event, detail);
}

void COperationEngine::OnPortError(int port, int error)
{
    if (m_pRawReceiver) {
        m_pRawReceiver->OnRawPortError(port, error);
        return;
    }
    m_Flow.OnPortError(error);
}

// ---------------------------------------------------------------- sending

bool COperationEngine::SendCommand(uint8_t code, const uint8_t *data, int length)
{
    if (!m_pProtocol) {
        LogPrintf("Send Command[%02X] dropped: the protocol is not open\r\n", code);
        return false;
    }
    const bool sent = m_pProtocol->SendCommand(code, data, length);
    // The reply limit is armed only for a frame that was really sent, so a failed send does not
    // lead to a "no reply" box later.
    if (sent)
        ArmReplyLimit(code);
    return sent;
}

bool COperationEngine::SendCommandNoData(uint8_t code)
{
    if (!m_pProtocol) {
        LogPrintf("Send Command[%02X] dropped: the protocol is not open\r\n", code);
        return false;
    }
    const bool sent = m_pProtocol->SendCommandNoData(code);
    if (sent)
        ArmReplyLimit(code);
    return sent;
}

void COperationEngine::ArmReplyLimit(uint8_t code)
{
    // A limit of zero or less switches the supervision off.
    if (m_nReplyLimitMs <= 0)
        return;
    m_nAwaitedCode = code;
    // Starting a running timer restarts it, so the limit counts from the latest command. With a
    // limit of 3000 ms, commands at 0 and 2000 ms make it run out at 5000 ms.
    m_ReplyLimit.start(m_nReplyLimitMs);
}

void COperationEngine::OnReplyLimit()
{
    // The GPS receiver download watches its own replies (15 s).
    if (m_bClosing || IsTransfer(TransferKind::GpsDownload))
        return;
    IDeviceManager *dm = DeviceManager();
    if (!dm || (dm->ActiveComIndex() < 0 && dm->ActiveBleIndex() < 0))
        return; // the link went first: its own handling tells the user
    LogPrintf("No reply to Command[%02X] within %d ms\r\n", m_nAwaitedCode, m_nReplyLimitMs);
    // Whatever was under way ends here: a transfer is cut short (no erase
    // follows it), and the list comes back after the box.
    if (IsDownloadRunning())
        NoteInterruptedTransfer();
    // Comes after NoteInterruptedTransfer, which still needs the consumer. Data that arrives from
    // now on finds no transfer and is dropped.
    SetTransferConsumer(TransferKind::None, nullptr);
    QMetaObject::invokeMethod(
        this,
        [this] {
            ShowBox(QCoreApplication::translate("WrenDesk", "バンドが応答しませんでした。"), kErrorBox);
        },
        Qt::QueuedConnection);
    // Runs before the queued box opens, so the busy flag is already set while the user reads it.
    BacktoIdlePre();
}

void COperationEngine::SendBuilt(uint8_t code, const uint8_t *data, int length)
{
    // Encoded exactly as SendCommand encodes (same frame, same log line).
    static_cast<void>(SendCommand(code, data, length));
}

void COperationEngine::SendNoData(uint8_t code) { static_cast<void>(SendCommandNoData(code)); }

void COperationEngine::OnSendCommand(uint8_t code, uint8_t arg)
{
    // Several commands below fill in just the first byte and send a longer frame, so leftovers of
    // an earlier command would go out with them if the buffer were not cleared.
    m_PayloadBuffer.fill(0);
    uint8_t *p = m_PayloadBuffer.data();
    // The set codes of all parameter kinds are handled by this one table lookup. The record has to
    // fit into the payload buffer, because recordSize is copied without a further check.
    if (const ParamKindInfo *kind = ParamKindBySetCode(code)) {
        // A parameter record goes out as the set view left it.
        std::memcpy(p, kind->record(ParamRecords(m_Band)), kind->recordSize);
        SendBuilt(code, p, int(kind->recordSize));
        return;
    }
    switch (code) {
    case cmd::SetClock:
        std::memcpy(p, IdentityOf(m_Band).clock.data(), IdentityOf(m_Band).clock.size());
        SendBuilt(code, p, int(IdentityOf(m_Band).clock.size()));
        break;
    case cmd::SetSerialNo:
        // The frame always has 14 bytes, however long the text is; the tag below is sent the same
        // way with 20.
        PutBandText(p, 14, IdentityOf(m_Band).newSerialNo);
        SendBuilt(code, p, 14);
        break;
    case cmd::GetSerialNo:
        // The connection check carries the program's state and the last mode byte it knows; the
        // reply goes to the flow's OnConnectionCheck.
        p[0] = m_Band.SystemState;
        p[1] = 0;
        p[2] = m_Band.m_nLastModeByte;
        SendBuilt(code, p, 3);
        break;
    case cmd::ResetSoftware: {
        // The box blocks this function while the event loop goes on, so the transfer can end in
        // the meantime. That is why a refusal looks at IsTransfer after the answer. Without a yes,
        // no frame is sent.
        int answer = ShowBox(ResetQuestionText(), kQuestionBox);
        if (answer == IDYES)
            SendNoData(code);
        else if (IsTransfer(TransferKind::ResetErase))
            m_pTransfer->OnResetDeclined();
        break;
    }
    case cmd::ChangeMode:
        // Set before the frame leaves, so the device manager already knows of the mode change when
        // the band reacts. OnModeChangeAck sets it back to normal.
        if (auto *dm = DeviceManager())
            dm->SetDevFuncState(kFuncModeChangeSent);
        p[0] = arg;
        SendBuilt(code, p, 1);
        break;
    case cmd::EraseStorage:
    case cmd::EraseRas:
        p[0] = arg;
        // Ten bytes, of which all but the first are zero from the clearing above.
        SendBuilt(code, p, 10);
        break;
    case cmd::SetAdvertiseId:
        std::memcpy(p, IdentityOf(m_Band).advertise.data(), IdentityOf(m_Band).advertise.size());
        SendBuilt(code, p, int(IdentityOf(m_Band).advertise.size()));
        break;
    case cmd::SendSensingData:
        // A stop is only sent while the band is sending.
        if (arg != 0 || m_bBleSending) {
            // An argument of 1 starts the sending and 0 stops it. m_bBleSending is not changed
            // here but by the band's status frame in OnLiveData.
            p[0] = arg;
            SendBuilt(code, p, 9);
        }
        break;
    case cmd::SetTag:
        PutBandText(p, 20, IdentityOf(m_Band).newTag);
        SendBuilt(code, p, 20);
        break;
    case cmd::GetUserParam:
    case cmd::GetStorageInfo:
    case cmd::StartSensing:
    case cmd::StopSensing:
    case cmd::GetTagAndAdvertiseId:
    case cmd::GetSysParam:
    case cmd::GetCalData:
    case cmd::GetModeParam:
    case cmd::GetRasInfo:
    // These requests have no payload. A code that is not named in this switch falls to the default
    // and sends nothing.
    case cmd::GetPwiParam: SendNoData(code); break;
    default: break;
    }
}

// ---------------------------------------------------------------- receiving

void COperationEngine::OnRxData(const uint8_t *bytes, int count)
{
    // While a raw receiver is set the protocol sees none of the bytes, so no reply is dispatched
    // in that time.
    if (m_pRawReceiver) {
        m_pRawReceiver->OnRawData(bytes, count);
        return;
    }
    if (m_pProtocol)
        m_pProtocol->ReceiveBytes(bytes, count);
}

void COperationEngine::OnPortRxData(const uint8_t *bytes, int count) { OnRxData(bytes, count); }

void COperationEngine::OnDevAck(const AckRecord &ack)
{
    // Any reply ends the wait; its code is not compared with the awaited one, which serves only
    // for the log line.
    m_ReplyLimit.stop();
    // Saves copying the payload when nobody listens to the signal.
    if (isSignalConnected(QMetaMethod::fromSignal(&COperationEngine::frameReceived)))
        emit frameReceived(ack.nCode, QByteArray(reinterpret_cast<const char *>(ack.pData), std::max(ack.nLength, 0)));
    DispatchAck(ack.nCode, ack.pData, ack.nLength);
}

// Sorts a reply in three stages: refusals go to AckErrorHandle, replies to a parameter read are
// stored through the kind table, and the rest is handled by code. Transfer replies are passed on
// only if the matching kind of transfer is registered, so late data of a finished transfer is
// ignored.
void COperationEngine::DispatchAck(uint32_t code, const uint8_t *payload, int length)
{
    // An error report is exactly a status-sized payload with a nonzero first
    // byte; longer payloads are data whatever their first byte, except for
    // the replies that carry only a status, where a refusal is a refusal at
    // any length.
    if (IsErrorAck(code, payload, length) || IsStatusOnlyRefusal(code, payload, length)) {
        if (!IsErrorAck(code, payload, length))
            LogPrintf("Refusal in a %d-byte reply: Ack = %d, Err = %d\r\n", length, int(code), payload[0]);
        AckErrorHandle(payload[0], code);
        return;
    }
    // An empty reply counts as status 0, which means success in the cases below.
    const uint8_t first = length > 0 ? payload[0] : 0;
    auto store = [&](void *record, size_t size) {
        // A reply shorter than the record leaves the rest of the record unchanged, and a longer
        // one is cut at the record's end.
        std::memcpy(record, payload, std::min<size_t>(size, size_t(std::max(length, 0))));
    };

    if (const ParamKindInfo *kind = ParamKindByGetReply(code)) {
        // The band's record of a parameter kind: kept, then shown by the
        // view that shows that kind.
        store(kind->record(ParamRecords(m_Band)), kind->recordSize);
        // Byte 1 of the system record is the mode byte. OnAckResult takes it over in the same way
        // after a successful write.
        if (kind->kind == ParamKind::System)
            StoreModeByte(reinterpret_cast<const uint8_t *>(&ParamRecords(m_Band).m_SysParam)[1]);
        emit recordUpdated(code);
        return;
    }
    switch (code) {
    case ack::SetClock:
    case ack::SetUserParam:
    case ack::SetSysParam:
    case ack::SetCalData:
    case ack::SetModeParam:
    // The code is passed along because OnAckResult treats some of them specially. Replies that
    // need just the general box pass 0 instead.
    case ack::SetPwiParam: PostAckResult(first, code); break;
    case ack::SetSerialNo:
        PostAckResult(first, 0);
        // The band has accepted the number that was sent, so it becomes the current one without
        // being read back. The box is queued and opens after this.
        m_Band.m_strSerialNo = IdentityOf(m_Band).newSerialNo;
        emit recordUpdated(code);
        break;
    case ack::GetSerialNo: m_Flow.OnConnectionCheck(payload, length); break;
    case ack::ResetSoftware:
        if (IsTransfer(TransferKind::ResetErase)) {
            // A repeated acknowledgement returns false, so the erase is not started twice.
            if (m_pTransfer->OnResetAcknowledged()) {
                m_Band.m_bBusy = true;
                PostSendCommand(cmd::EraseStorage, 0);
            } else {
                LogPrintf("Reset acknowledged again: ignored\r\n");
            }
        }
        break;
    case ack::ChangeMode: OnModeChangeAck(first, false); break;
    case ack::EndOld:
    case ack::EndNew:
        // BacktoIdlePre sets the flag again a few lines below, so the program counts as busy until
        // the return is carried out.
        m_Band.m_bBusy = false;
        PostAckResult(first, code);
        LogPrintf("BacktoIdlePre 2\r\n");
        BacktoIdlePre();
        break;
    case ack::GetStorageInfo: OnStorageInfoAck(payload, length); break;
    case ack::GetStorageContent:
    case ack::GetRasContent:
        if (IsTransfer(code == ack::GetStorageContent ? TransferKind::StoredDataDownload : TransferKind::RasLog))
            m_pTransfer->OnDataContent(code, payload, length);
        break;
    case ack::GetStorageEnd:
    case ack::GetRasEnd:
        if (IsTransfer(code == ack::GetStorageEnd ? TransferKind::StoredDataDownload : TransferKind::RasLog)) {
            // The band's total is a 16-bit little-endian number, so the bytes 34 12 (hex) mean
            // 4660. It is compared with the protocol's own total to notice lost data; a reply of
            // fewer than two bytes counts as a mismatch.
            const uint16_t bandTotal = length >= 2 ? uint16_t(payload[0] | (payload[1] << 8)) : 0;
            if (length >= 2 && bandTotal == m_pProtocol->DataTotal()) {
                m_pTransfer->OnDataEnd(code);
            } else {
                PostBox(kStrDataTotalError, kErrorBox);
                m_Band.m_bBusy = false;
                // The status -1 marks a failure found by the program, as opposed to a status byte
                // sent by the band.
                m_pTransfer->OnTransferFailed(code, -1);
            }
        }
        break;
    case ack::EraseStorage:
    case ack::EraseRas:
        // 0x10: more to erase; 0: this kind is erased. Any other first byte
        // is an error the band reports in a longer reply: it must not pass
        // for a finished erase.
        if (first == kStatusEraseNotFinished || first == kStatusOk)
            OnEraseAck(code, first == kStatusEraseNotFinished);
        else
            OnEraseFailed(code, first);
        break;
    case ack::SetAdvertiseId:
        PostAckResult(first, 0);
        emit recordUpdated(code);
        break;
    case ack::StartSensing:
        // Sensing counts as running from the band's reply, not from the moment the command was
        // sent.
        SetSensing(true);
        SetSystemState(kStateSensing);
        break;
    case ack::StopSensing:
        SetSensing(false);
        SetSystemState(kStateSensingStopped);
        break;
    case ack::SensingData: OnLiveData(payload, length); break;
    case ack::SetTag:
        PostAckResult(first, 0);
        m_Band.m_strTag = IdentityOf(m_Band).newTag;
        emit recordUpdated(code);
        break;
    case ack::GetTagAndAdvertiseId:
        store(IdentityOf(m_Band).tagReply.data(), IdentityOf(m_Band).tagReply.size());
        emit recordUpdated(code);
        break;
    case ack::GetRasInfo:
        // The check also protects OnRasInfoAck, which uses m_pTransfer without testing it.
        if (IsTransfer(TransferKind::RasLog))
            OnRasInfoAck(payload, length);
        break;
    case ack::GpsFileAddress:
    case ack::GpsFileData:
        if (IsTransfer(TransferKind::GpsDownload))
            m_pTransfer->OnGpsBlockAck(code);
        break;
    case ack::GpsStartUpdate:
        if (IsTransfer(TransferKind::GpsDownload))
            OnGpsStartAck(payload, length);
        break;
    default: break; // codes without an action
    }
}

void COperationEngine::StoreModeByte(uint8_t modeByte)
{
    // Compared before the byte is stored and reported after it, so listeners hear only of changes
    // and already find the new value in m_Band.
    const bool changed = modeByte != m_Band.m_nLastModeByte;
    m_Band.m_nLastModeByte = modeByte;
    if (changed)
        emit notifyMode(modeByte);
}

void COperationEngine::OnLiveData(const uint8_t *payload, int length)
{
    if (length == 5) {
        // Status frame (a nonzero status went to AckErrorHandle): the band
        // started or stopped sending.
        const bool wasSending = m_bBleSending;
        // The payload is not read to learn which of the two happened; the flag is simply flipped,
        // so it has to be right before the frame arrives.
        m_bBleSending = wasSending ? 0 : 1;
        SetSystemState(wasSending ? kStateBleDataStopped : kStateBleDataSending);
        return;
    }
    m_Flow.OnLiveData();
    if (wd::sensing::IsNotificationRecord(payload, length)) {
        // Stored while there is room; an open list shows it either way.
        wd::sensing::NotificationsOf(m_Band).Add(payload);
        // The QByteArray is a copy, so a listener may keep it after the receive buffer is reused.
        emit notificationReceived(QByteArray(reinterpret_cast<const char *>(payload), std::max(length, 0)));
        return;
    }
    // Notification records have already returned above, so the live views receive just the
    // remaining records.
    if (IsTransfer(TransferKind::LiveSensing) || IsTransfer(TransferKind::BleDataLogging))
        m_pTransfer->OnLiveRecord(QByteArray(reinterpret_cast<const char *>(payload), std::max(length, 0)));
}

void COperationEngine::OnStorageInfoAck(const uint8_t *payload, int length)
{
    CWrenDeskCore &core = Core();
    // Entries a short reply does not reach stay zero. Each entry takes 8 bytes with its length in
    // the first 4, so the lengths lie at offsets 0, 8, 16 and 24, and a reply of 20 bytes covers
    // the first three.
    uint32_t lengths[4] = {};
    // Four 32-bit lengths can exceed 32 bits, and a wrapped sum could look like an empty table.
    uint64_t sum = 0;
    int stepTotal = 0;
    for (int i = 0; i < 4; ++i) {
        if (length >= 8 * i + 4)
            lengths[i] = Le32(payload + 8 * i);
        LogPrintf("Data Type %d, Len =>%d\r\n", i, int(lengths[i]));
        sum += lengths[i];
        // The total is the number of erase steps to expect. Lengths of 100, 0, 70000 and 0 give 29
        // + 5 = 34 steps with the flag set, and 1 + 2 = 3 blocks without it.
        if (core.m_nEraseAllFlag != 0)
            stepTotal += lengths[i] != 0 ? kEraseAllSteps[i] : 0;
        else
            stepTotal += StartedBlocks(lengths[i]);
    }
    if (IsTransfer(TransferKind::StoredDataDownload)) {
        // The download also takes an empty table: its view shows string
        // 161 in its status and posts the information box itself.
        if (sum == 0)
            m_Band.m_bBusy = false;
        m_pTransfer->OnStorageInfo(ack::GetStorageInfo, payload, length, stepTotal);
    } else if (IsTransfer(TransferKind::StoredDataErase)) {
        m_pTransfer->OnStorageInfo(ack::GetStorageInfo, payload, length, stepTotal);
        // The question is queued after the view has received the table, so the view knows the step
        // total before the user can answer.
        PostOperationStep(kStepEraseQuestion, 0);
    } else if (IsTransfer(TransferKind::ResetErase)) {
        // Without this a second table would ask for the reset again while the first one is still
        // running.
        if (m_pTransfer->ResetUnderway()) {
            LogPrintf("Storage information again during the reset: ignored\r\n");
            return;
        }
        // Set before the reset command is queued, so other commands are already blocked when its
        // question opens.
        m_Band.m_bBusy = true;
        m_pTransfer->OnStorageInfo(ack::GetStorageInfo, payload, length, stepTotal);
        PostSendCommand(cmd::ResetSoftware);
    }
}

void COperationEngine::OnRasInfoAck(const uint8_t *payload, int length)
{
    const uint32_t rasLength = length >= 4 ? Le32(payload) : 0;
    LogPrintf("Data Type %d, Len =>%d\r\n", 0, int(rasLength));
    int stepTotal;
    if (Core().m_nEraseAllFlag != 0)
        stepTotal = rasLength != 0 ? kRasEraseAllSteps : 0;
    else
        stepTotal = StartedBlocks(rasLength);
    // At most 8 bytes are passed on, even if the reply is longer.
    m_pTransfer->OnStorageInfo(ack::GetRasInfo, payload, std::min(length, 8), stepTotal);
}

void COperationEngine::OnEraseAck(uint32_t code, bool more)
{
    // Erase replies are dispatched without a check of the transfer kind, so there may be no
    // consumer at this point.
    if (m_pTransfer)
        m_pTransfer->OnEraseStep(code, more);
}

void COperationEngine::OnEraseFailed(uint32_t code, int status)
{
    // The box is queued, so the consumer hears of the failure before the user does.
    PostAckResult(status, 0);
    if (m_pTransfer)
        m_pTransfer->OnTransferFailed(code, status);
}

void COperationEngine::OnModeChangeAck(uint8_t status, bool isError)
{
    // The waiting state ends with any answer, accepted or refused. The firmware branch below then
    // replaces it with the restart state.
    if (auto *dm = DeviceManager())
        dm->SetDevFuncState(kFuncNormal);
    // When someone waits for the mode change, acceptance and refusal both lead to OnModeChanged,
    // and no result box is posted here.
    if (m_bModeChangeAwaited) {
        PostModeChanged();
    } else if (!isError && status == 0 && IsTransfer(TransferKind::Firmware)) {
        if (auto *dm = DeviceManager())
            dm->SetDevFuncState(kFuncRestartingIntoDfu);
        // WM_DFU_START is posted: the consumer (the firmware view, the
        // command-line run) starts its transfer from the queue, and only if
        // it is still the firmware transfer's consumer by then.
        QMetaObject::invokeMethod(
            this,
            [this, consumer = m_pTransfer] {
                if (IsTransfer(TransferKind::Firmware) && m_pTransfer == consumer)
                    m_pTransfer->OnDfuStart();
            },
            Qt::QueuedConnection);
    } else {
        PostAckResult(status, 0);
    }
}

void COperationEngine::OnGpsStartAck(const uint8_t *payload, int length)
{
    // A 5-byte reply is the final result and any other length is a progress text. The consumer
    // decides through its return value whether a result box follows.
    if (length == 5) {
        if (m_pTransfer->OnGpsResult())
            PostAckResult(payload[0], 0);
        return;
    }
    // The first byte is read below and the text length is length - 1, so an empty reply has to
    // stop here. A single byte gives an empty text.
    if (length <= 0)
        return;
    // Byte 0 is the colour kind; the text follows it.
    m_pTransfer->OnGpsProgress(payload[0], BandText(payload + 1, length - 1));
}

// Handles a refusal by the code it answers: most end in a result box, transfer codes also inform
// the consumer, and the two end codes bring the device list back unless a live view can simply
// stop.
void COperationEngine::AckErrorHandle(uint8_t status, uint32_t code)
{
    LogPrintf("AckErrorHandle Ack = %d, Err = %d\r\n", int(code), int(status));
    switch (code) {
    case ack::SetClock:
    case ack::GetSerialNo:
    case ack::SetUserParam:
    case ack::SetSysParam:
    case ack::SetCalData:
    case ack::SetModeParam:
    case ack::SetPwiParam: PostAckResult(status, code); break;
    case ack::GetStorageContent:
    case ack::GetStorageEnd:
    case ack::GetRasContent:
    case ack::GetRasEnd:
        PostAckResult(status, code);
        // The result is posted in any case, but the consumer is informed only while a download
        // runs, since m_pTransfer may otherwise be null.
        if (IsDownloadRunning())
            m_pTransfer->OnTransferFailed(code, status);
        break;
    case ack::ChangeMode: OnModeChangeAck(status, true); break;
    case ack::GpsFileAddress:
    case ack::GpsFileData:
    case ack::GpsStartUpdate:
        if (IsTransfer(TransferKind::GpsDownload))
            m_pTransfer->OnTransferFailed(code, status);
        PostAckResult(status, 0);
        break;
    case ack::EraseStorage:
    case ack::EraseRas:
        // "Not finished" is a nonzero status and therefore arrives here like an error, although it
        // only reports progress.
        if (status == kStatusEraseNotFinished)
            OnEraseAck(code, true);
        else
            OnEraseFailed(code, status);
        break;
    case ack::EndOld:
    case ack::EndNew: {
        const bool sensingView = IsTransfer(TransferKind::LiveSensing);
        const bool bleDataView = IsTransfer(TransferKind::BleDataLogging);
        if (sensingView || bleDataView) {
            m_Band.m_bBusy = false;
            // Statuses 6 and 7 also show a box, while 8 ends silently. The break below leaves the
            // view open; any other status goes on to the return to the device list.
            if (status == 6 || status == 7 || status == 8) {
                // Storage full, battery low or stopped by the band: the
                // streaming simply stops.
                if (sensingView) {
                    SetSensing(false);
                    SetSystemState(kStateSensingStopped);
                } else {
                    m_bBleSending = false;
                    SetSystemState(kStateBleDataStopped);
                }
                if (status == 6)
                    PostBox(kStrStorageFull, kErrorBox);
                else if (status == 7)
                    PostBox(kStrBatteryLow, kErrorBox);
                break;
            }
        }
        PostAckResult(status, code);
        LogPrintf("BacktoIdlePre 2\r\n");
        BacktoIdlePre();
        break;
    }
    case ack::ResetSoftware:
        // The band refused the reset: the run ends with its error box.
        PostAckResult(status, 0);
        // A reset refused outside the ResetErase transfer just shows its box.
        if (IsTransfer(TransferKind::ResetErase))
            m_pTransfer->OnTransferFailed(code, status);
        break;
    default: PostAckResult(status, 0); break;
    }
}

// ---------------------------------------------------------------- results

void COperationEngine::OnAckResult(int result, uint32_t code)
{
    // Emitted before any box, because ShowBox holds this function until the user has answered.
    emit ackResult(result, code);
    if (result == 0) {
        if (code == ack::SetCalData) {
            ShowBox(Text(kStrCalibrationWritten), kInfoBox);
            return;
        }
        // After a successful write the record in memory is what the band now uses, so its mode
        // byte is taken over without another read.
        if (code == ack::SetSysParam)
            StoreModeByte(reinterpret_cast<const uint8_t *>(&ParamRecords(m_Band).m_SysParam)[1]);
        ShowBox(Text(kStrOk), kInfoBox);
        return;
    }
    // This status on an end code is not shown as a command error; the program goes back to the
    // device list instead.
    if (result == 1 && (code == ack::EndOld || code == ack::EndNew)) {
        LogPrintf("vBacktoIdleExe 3\r\n");
        vBacktoIdleExe();
        return;
    }
    m_Band.m_bBusy = false;
    int text;
    switch (result) {
    case 1: text = kStrCommandError; break;
    case 2: text = kStrArgumentError; break;
    case 3: text = kStrParameterError; break;
    case 4: text = kStrChecksumError; break;
    case 5: text = kStrNotInThisMode; break;
    case 6: text = kStrStorageFull; break;
    case 7: text = kStrBatteryLow; break;
    case 9: text = kStrSaveFileError; break;
    default: text = kStrUnknownError; break;
    }
    ShowBox(Text(text), kErrorBox);
    // A band that refuses the connection check in its present mode is handed to the flow, after
    // the box has been closed.
    if (result == 5 && code == ack::GetSerialNo)
        m_Flow.OnRefused();
}

// Called after the user's yes. The first erase command carries 0; what follows each reply is
// decided by the consumer, which OnEraseAck informs.
void COperationEngine::StartEraseAfterQuestion(int step)
{
    // The view's walk decides: a download that is not complete in closed
    // files (or a walk already erasing) refuses, and then no erase frame
    // may leave.
    if (!m_pTransfer || !m_pTransfer->OnEraseQuestion(step, true)) {
        LogPrintf("Erase refused by the view\r\n");
        m_Band.m_bBusy = false;
        return;
    }
    m_Band.m_bBusy = true;
    PostSendCommand(cmd::EraseStorage, 0);
    LogPrintf("Erase data of %d\r\n", 0);
}

void COperationEngine::OnOperationStep(int step, int stringId)
{
    switch (step) {
    case kStepEraseAfterDownload:
    case kStepEraseQuestion: {
        // Both questions share this code and differ in their text, in the transfer that must still
        // be registered, and in how a no treats the busy flag.
        const int id = step == kStepEraseAfterDownload ? kStrEraseAfterDownload : kStrEraseQuestion;
        const TransferKind transfer =
            step == kStepEraseAfterDownload ? TransferKind::StoredDataDownload : TransferKind::StoredDataErase;
        // The serial number takes the place of "%s", so the user sees which band would be erased.
        const int answer = ShowBox(Text(id).replace(QLatin1String("%s"), m_Band.m_strSerialNo), kQuestionBox);
        // The transfer may have ended (its view changed) while the question was open.
        if (!IsTransfer(transfer))
            break;
        if (answer == IDYES) {
            StartEraseAfterQuestion(step);
        } else {
            // After a download the flag is released here, while a no to the plain erase question
            // leaves it as it is.
            if (step == kStepEraseAfterDownload)
                m_Band.m_bBusy = false;
            m_pTransfer->OnEraseQuestion(step, false);
        }
        break;
    }
    case kStepInfoBox: {
        // The engine's own texts come first; an id without one there is looked up in the string
        // table.
        const QString text = Text(stringId);
        if (text.isEmpty())
            ShowBox(wd::LoadString(stringId), kInfoBox);
        else
            ShowBox(text, kInfoBox);
        break;
    }
    // The step does not send directly but queues the request once more, so it goes out in its
    // turn.
    case kStepGetStorageInfo: PostSendCommand(cmd::GetStorageInfo); break;
    case kStepGetRasInfo: PostSendCommand(cmd::GetRasInfo); break;
    default: break;
    }
}

// ---------------------------------------------------------------- idle

void COperationEngine::SetSystemState(uint8_t state)
{
    // An unchanged state produces neither a log line nor a signal, so listeners see real
    // transitions only.
    if (m_Band.SystemState == state)
        return;
    const int old = m_Band.SystemState;
    LogPrintf("SystemState changed from %d to %d \r\n", old, int(state));
    m_Band.SystemState = state;
    emit systemStateChanged(old, state);
}

void COperationEngine::SetSensing(bool sensing)
{
    // Unlike SetSystemState, this emits even if the value stays the same.
    m_bSensing = sensing ? 1 : 0;
    emit sensingChanged(sensing);
}

void COperationEngine::NoteInterruptedTransfer()
{
    QString partial;
    // The caller must have made sure that a transfer is registered. A true result means that
    // something was cut short; the fact and the file name are kept until EndViewWork reports them.
    if (m_pTransfer->OnStopTransfer(&partial)) {
        m_bTransferInterrupted = true;
        m_strPartialFile = partial;
    }
}

void COperationEngine::EndViewWork()
{
    // However the list comes back (lost link, port error, device manager
    // gone), a transfer still running in the view being left is cut short.
    if (IsDownloadRunning())
        NoteInterruptedTransfer();
    // From here on replies for the old view are dropped. The running transfer has to be stopped
    // first, since it is reached through the consumer.
    SetTransferConsumer(TransferKind::None, nullptr);
    SetSensing(false);
    m_bBleSending = false;
    SetSystemState(kStateIdle);
    // Nothing is shown during closing. The text is captured by value, because the members it is
    // built from are cleared before the queued box opens.
    if (m_bTransferInterrupted && !m_bClosing) {
        // Told once the list is back, so the user sees what was lost where
        // the next step starts.
        QString text = QCoreApplication::translate("WrenDesk", "データ転送が中断されました。");
        if (!m_strPartialFile.isEmpty())
            text += QCoreApplication::translate("WrenDesk", "\n次のファイルは不完全です：\n%1")
                        .arg(QDir::toNativeSeparators(m_strPartialFile));
        QMetaObject::invokeMethod(
            this, [this, text] { ShowBox(text, kErrorBox); }, Qt::QueuedConnection);
    }
    m_bTransferInterrupted = false;
    m_strPartialFile.clear();
}

void COperationEngine::BacktoIdlePre()
{
    // First half of the return: while the flag is set, OnTimer ignores all timers but 120. A
    // second call restarts the wait and does not add another return.
    m_bBackToIdle = true;
    m_Band.m_bBusy = true;
    m_Timer120.start();
}

void COperationEngine::vBacktoIdleExe()
{
    m_Band.m_bBusy = false;
    // The GPS consumer is told first, while it is still registered; the flow then completes the
    // return.
    if (IsTransfer(TransferKind::GpsDownload))
        m_pTransfer->OnTransferFailed(0, 0);
    m_Flow.OnReturnedToIdle();
}

void COperationEngine::OnModeChanged()
{
    // The band accepted (or refused) the mode change; it restarts, so the
    // program goes back to the device list after the usual wait.
    m_bBackToIdle = true;
    m_Band.m_bBusy = true;
    m_Timer120.start();
    emit modeChanged();
}

void COperationEngine::OnTimer(int id)
{
    // During the staged wait only timer 120 counts.
    if (m_bBackToIdle && id != kTimerBackToIdle)
        return;
    switch (id) {
    case kTimerBackToIdle:
        // Window timers repeat, so this one is stopped before the return is carried out.
        m_Timer120.stop();
        m_bBackToIdle = false;
        LogPrintf("vBacktoIdleExe 1\r\n");
        vBacktoIdleExe();
        break;
    case kTimerForcedClose:
        // The way out when the link does not report its end in time: the close goes on after
        // kForcedCloseMs.
        if (m_bClosing) {
            m_Timer122.stop();
            emit closeReady();
        }
        break;
    case kTimerUiRefresh: emit uiRefresh(); break;
    default: break;
    }
}

void COperationEngine::OnGpsPrompt()
{
    // Without the GPS download mode the prompt is dropped, and even in that mode a download is
    // requested only after a yes.
    if (Core().m_nGpsDownloadFlag <= 0)
        return;
    const int answer = ShowBox(
        QCoreApplication::translate(
            "WrenDesk",
            "GPS FWを更新するとすべての記録データが消去されます。まずデータをバックアップして、更新を確定してください。"),
        kQuestionBox);
    if (answer == IDYES)
        emit gpsDownloadRequested();
}

// ---------------------------------------------------------------- closing

bool COperationEngine::RequestClose()
{
    // Closing takes two calls if a band is in use: the first asks for the disconnect and returns
    // false, and after closeReady the next one ends up here and returns true.
    if (m_bClosing) {
        // The link is down (or the wait ran out).
        m_Timer122.stop();
        return true;
    }
    m_bClosing = true;
    // No file name is asked for, since nothing is reported to the user during closing; the
    // consumer must accept the null pointer.
    if (IsDownloadRunning())
        m_pTransfer->OnStopTransfer(nullptr);
    IDeviceManager *dm = DeviceManager();
    if (!dm)
        return true;
    const int iface = dm->GetInterface();
    // Stays -1 if the interface is none of the three or has no active device, and the program can
    // then close at once.
    int inUse = -1;
    if (iface == kIfUsb)
        inUse = dm->ActiveComIndex();
    else if (iface == kIfDongle || iface == kIfAgent)
        inUse = dm->ActiveBleIndex();
    if (inUse == -1)
        return true;

    dm->SetExitFlag(true);
    const int bleActive = dm->ActiveBleIndex();
    const int comActive = dm->ActiveComIndex();
    // A Bluetooth connection is ended by a request to the device manager, a USB one by closing its
    // port. The index is checked against the list before it is used.
    if (bleActive != -1) {
        if (bleActive >= 0 && bleActive < dm->BleDeviceList().size())
            dm->PostDevRequest(kDevRequestDisconnect, bleActive);
    } else if (comActive != -1) {
        if (const ComResult r = dm->CloseComDevice(comActive); r != ComResult::Ok)
            LogPrintf("CloseComDevice failed: %d\r\n", static_cast<int>(r));
    } else {
        emit closeReady();
    }
    // Started even if no disconnect could be requested, so that the close cannot wait for ever.
    m_Timer122.start();
    return false;
}

void COperationEngine::OnLinkDownForExit() { emit closeReady(); }

void COperationEngine::OnPowerBroadcast(int event)
{
    LogPrintf("OnPowerBroadcast nPowerEvent = %d\r\n", event);
    // Other power events are logged and otherwise ignored.
    if (event != kPowerSuspend)
        return;
    const int iface = m_Flow.Interface();
    if (iface >= kSelectBluetooth && iface <= kSelectAgent && m_Flow.m_nBleIndex != -1) {
        if (IDeviceManager *dm = DeviceManager()) {
            static const char kDisconnect[] = "AT+DISCON";
            // The 9 bytes are the text without its terminating zero.
            dm->Send(reinterpret_cast<const uint8_t *>(kDisconnect), 9);
            LogPrintf("%s\r\n", kDisconnect);
        }
    }
    LogPrintf("vBacktoIdleExe 4\r\n");
    // Goes back directly, without the staged wait, because timers do not run while the machine is
    // suspended.
    vBacktoIdleExe();
}
