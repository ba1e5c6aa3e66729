#include "firmware/dfu_sequencer.h"

#include "app/log.h"
#include "firmware/dfu_texts.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace wd::fw {

namespace {
uint32_t Le32(const QByteArray &b, int at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

uint32_t Crc(uint32_t crc, const QByteArray &data, uint32_t from, uint32_t to)
{
    return uint32_t(crc32(crc, reinterpret_cast<const Bytef *>(data.constData()) + from, to - from));
}

void Trace(const QByteArray &bytes)
{
    DumpHex(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
}
} // namespace

const char *DfuOpName(uint8_t op)
{
    switch (op) {
    case 0:
    case 5: return "OP none";
    case kOpCreate: return "OP object create";
    case kOpSetPrn: return "OP receipt notif set";
    case kOpCrc: return "OP CRC get";
    case kOpExecute: return "OP object execute";
    case kOpSelect: return "OP object select";
    case kOpMtu: return "OP MTU get";
    case kOpWrite: return "OP object write";
    case kOpPing: return "OP ping";
    default: return "";
    }
}

int CDfuSequencer::WriteSizeForMtu(int mtu) { return std::clamp((mtu - 1) / 2 - 1, 1, kMaxWrite); }

CDfuSequencer::CDfuSequencer(IDfuLink &link, QObject *parent) : QObject(parent), m_Link(link)
{
    connect(&m_StateTimer, &QTimer::timeout, this, &CDfuSequencer::OnTick);
    connect(&m_AckTimer, &QTimer::timeout, this, [this] {
        if (!m_bAckWait || m_Timing.ackLimitTicks <= 0)
            return;
        if (++m_nAckTicks >= m_Timing.ackLimitTicks) {
            m_bAckWait = false;
            Fail(kFailAckTimeout);
        }
    });
    m_WriteWait.setSingleShot(true);
    m_ControlWait.setSingleShot(true);
    connect(&m_ControlWait, &QTimer::timeout, this, [this] {
        if (IsObjectPhase())
            SendNow(m_Pending);
    });
}

int CDfuSequencer::CommandPhase() const
{
    switch (m_nFraming) {
    case kDongle: return kPhaseDongleCommand;
    case kAgent: return kPhaseAgentCommand;
    default: return kPhaseCommand;
    }
}

void CDfuSequencer::Start(const QByteArray &initPacket, const QByteArray &image)
{
    m_Init = initPacket;
    m_Image = image;
    m_nLastPhase = m_nLastStep = -1;
    m_dwSendSize = m_dwTotalSize = m_dwObjectEnd = m_dwCrc = 0;
    m_nWriteSize = IsBle() ? kBlePacketLimit : kMaxWrite;
    m_nWritesInObject = 0;
    m_nExpectedLength = 3;
    m_bResumed = false;
    m_bRestarted = false;
    m_bFreshInit = false;
    m_bResumeExecute = false;
    m_dwNotified = 0;
    m_bAwaitNotify = false;
    m_bAckWait = false;
    m_bActive = true;
    m_AckTimer.start(m_Timing.ackTickMs);
    if (m_Timing.tickMs > 0)
        m_StateTimer.start(m_Timing.tickMs);
    // Over Bluetooth there is nothing to set up: the packet limit is fixed.
    if (IsBle())
        SetStep(CommandPhase(), kStepSelect);
    else
        SetStep(kPhaseSetup, 0);
}

void CDfuSequencer::Stop()
{
    m_StateTimer.stop();
    m_AckTimer.stop();
    m_WriteWait.stop();
    m_WriteWait.disconnect();
    m_ControlWait.stop();
    m_bAckWait = false;
    m_bActive = false;
}

void CDfuSequencer::SetStep(int phase, int step)
{
    m_nPhase = phase;
    m_nStep = step;
    // Without pacing the machine acts on every change from the event loop.
    if (m_Timing.tickMs <= 0 && !m_bActQueued) {
        m_bActQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_bActQueued = false;
                OnTick();
            },
            Qt::QueuedConnection);
    }
}

void CDfuSequencer::OnTick()
{
    if (!m_bActive)
        return;
    if (m_nPhase == m_nLastPhase && m_nStep == m_nLastStep)
        return;
    m_nLastPhase = m_nPhase;
    m_nLastStep = m_nStep;
    Act();
}

void CDfuSequencer::Act()
{
    if (m_nPhase == kPhaseSetup) {
        if (m_nStep == 0) {
            emit statusChanged(kStatusDfuInit);
            Send(QByteArray::fromRawData("\x09\x00", 2));
        } else if (m_nStep == 1) {
            Send(QByteArray::fromRawData("\x02\x00\x00", 3)); // notifications off
        } else if (m_nStep == 2) {
            Send(QByteArray(1, char(kOpMtu)));
        }
        return;
    }
    if (m_nPhase == kPhaseFinished) {
        Stop();
        emit statusChanged(kStatusDone);
        QMetaObject::invokeMethod(
            this, [this] { emit finished(true, 0); }, Qt::QueuedConnection);
        return;
    }
    if (!IsObjectPhase())
        return;
    const bool command = IsCommandPhase();
    switch (m_nStep) {
    case kStepSelect: {
        emit statusChanged(command ? kStatusInitPacket : kStatusImage);
        m_dwTotalSize = uint32_t(Current().size());
        m_dwSendSize = 0;
        m_dwCrc = 0;
        SetProgress();
        QByteArray r(2, '\0');
        r[0] = char(kOpSelect);
        r[1] = char(command ? kObjCommand : kObjData);
        Send(r);
        break;
    }
    case kStepPrn: {
        // Over Bluetooth the bootloader notifies every 12 image writes; the
        // notifications are discarded, they only keep its flow going.
        const uint16_t prn = IsBle() && !command ? kBlePrnImage : 0;
        QByteArray r(3, '\0');
        r[0] = char(kOpSetPrn);
        r[1] = char(prn & 0xFF);
        r[2] = char(prn >> 8);
        Send(r);
        break;
    }
    case kStepCreate: {
        const uint32_t size = std::min(m_dwTotalSize - m_dwSendSize, m_dwMaxObject);
        m_dwObjectEnd = m_dwSendSize + size;
        m_nWritesInObject = 0;
        m_dwNotified = m_dwSendSize; // what lies before was checked by CRC and execute
        m_dwCrc = Crc(m_dwCrc, Current(), m_dwSendSize, m_dwObjectEnd);
        QByteArray r(6, '\0');
        r[0] = char(kOpCreate);
        r[1] = char(command ? kObjCommand : kObjData);
        std::memcpy(r.data() + 2, &size, 4);
        Send(r);
        break;
    }
    case kStepToData:
    case kStepToCommand: {
        const bool toData = m_nStep == kStepToData;
        SendNow(QByteArray(1, char(toData ? kLinkToData : kLinkToCommand)));
        m_nWriteSize = kBlePacketLimit;
        const int next = toData ? int(kStepWrite) : int(kStepCrc);
        const int phase = m_nPhase;
        QTimer::singleShot(m_Timing.linkControlWaitMs, this, [this, phase, next] {
            if (m_bActive && m_nPhase == phase)
                SetStep(phase, next);
        });
        break;
    }
    case kStepCrc: Send(QByteArray(1, char(kOpCrc))); break;
    case kStepExecute: Send(QByteArray(1, char(kOpExecute))); break;
    default: SendWrite(); break;
    }
}

void CDfuSequencer::Send(const QByteArray &request)
{
    // Over Bluetooth a control request leaves half a second after the step
    // asked for it.
    if (IsBle() && m_Timing.controlWaitMs > 0) {
        m_Pending = request;
        m_ControlWait.start(m_Timing.controlWaitMs);
        return;
    }
    SendNow(request);
}

void CDfuSequencer::SendNow(const QByteArray &request)
{
    const uint8_t op = uint8_t(request.at(0));
    ConsolePrintf("OP[%02X],Len=%d ** %s **\r\n", op, int(request.size()), DfuOpName(op));
    Trace(request);
    switch (op) {
    case kOpSelect: m_nExpectedLength = 15; break;
    case kOpCrc: m_nExpectedLength = 11; break;
    default: m_nExpectedLength = 3; break;
    }
    m_nLastOp = op;
    m_bAckWait = true;
    m_nAckTicks = 0;
    m_Link.SendRequest(request);
}

void CDfuSequencer::SendWrite()
{
    const int step = m_nStep;
    auto afterWait = [this](int nextStep) {
        m_WriteWait.disconnect();
        connect(&m_WriteWait, &QTimer::timeout, this, [this, nextStep] {
            if (!IsObjectPhase())
                return;
            if (nextStep != kStepCrc && nextStep != kStepToCommand)
                ConsolePrintf("Conform m_dwSendSize = %d, m_dwTotalSize = %d \r\n", int(m_dwSendSize),
                              int(m_dwTotalSize));
            SetStep(m_nPhase, nextStep);
        });
        m_WriteWait.start(m_Timing.writeWaitMs);
    };
    // Writes go on until the object is full, whatever the write size.
    if (IsBle()) {
        // Image bytes only; the 17th write of an object is 192 bytes, so
        // 16 x 244 + 192 fill a 4096-byte object.
        if (m_dwSendSize < m_dwObjectEnd && m_nWritesInObject < kBleWritesPerObject) {
            const uint32_t limit =
                m_nWritesInObject == kBleWritesPerObject - 1 ? uint32_t(kBleLastWrite) : uint32_t(m_nWriteSize);
            const uint32_t n = std::min(limit, m_dwObjectEnd - m_dwSendSize);
            if (m_Timing.prnPaced && !PrnWindowOpen(n)) {
                // The window is full: the next receipt notification opens it.
                m_bAwaitNotify = true;
                m_bAckWait = true;
                m_nAckTicks = 0;
                return;
            }
            const QByteArray r(Current().constData() + m_dwSendSize, n);
            m_dwSendSize += n;
            ++m_nWritesInObject;
            SetProgress();
            ConsolePrintf("Data Write,Len=%d , SendLen = %d **  **\r\n", int(n), int(m_dwSendSize));
            Trace(r);
            m_bAckWait = true;
            m_nAckTicks = 0;
            m_Link.SendRequest(r);
            afterWait(step + 1);
        } else {
            afterWait(kStepToCommand);
        }
        return;
    }
    if (m_dwSendSize < m_dwObjectEnd) {
        const uint32_t n = std::min<uint32_t>(uint32_t(m_nWriteSize), m_dwObjectEnd - m_dwSendSize);
        QByteArray r(1, char(kOpWrite));
        r.append(Current().constData() + m_dwSendSize, n);
        m_dwSendSize += n;
        SetProgress();
        Send(r);
        afterWait(step + 1);
    } else {
        afterWait(kStepCrc);
    }
}

bool CDfuSequencer::PrnWindowOpen(uint32_t nextWrite) const
{
    const uint32_t window = uint32_t(kBlePrnImage) * uint32_t(kBlePacketLimit);
    return m_dwSendSize + nextWrite - std::min(m_dwNotified, m_dwSendSize) <= window;
}

bool CDfuSequencer::RestartImage()
{
    if (m_bRestarted)
        return false;
    m_bRestarted = true;
    m_bFreshInit = true;
    m_bResumed = false;
    m_bAwaitNotify = false;
    ConsolePrintf("Image restarted with a fresh init packet\r\n");
    SetStep(CommandPhase(), kStepSelect);
    return true;
}

void CDfuSequencer::SetProgress()
{
    emit progressChanged(m_dwTotalSize ? int(uint64_t(m_dwSendSize) * 100 / m_dwTotalSize) : 0);
}

void CDfuSequencer::Fail(int failureType)
{
    m_nPhase = kPhaseFailed;
    Stop();
    QMetaObject::invokeMethod(
        this, [this, failureType] { emit finished(false, failureType); }, Qt::QueuedConnection);
}

void CDfuSequencer::OnResponse(const QByteArray &r)
{
    if (!m_bActive || m_nPhase == kPhaseIdle || m_nPhase == kPhaseFailed || m_nPhase == kPhaseFinished)
        return;
    // A receipt notification that comes late, after the writes (before or
    // after the CRC request), tells an offset short of what was sent: it is
    // not the answer awaited, which is still to come.
    if (IsBle() && m_nStep < kStepWrite && r.size() >= 11 && uint8_t(r[0]) == kOpResponse && uint8_t(r[1]) == kOpCrc &&
        (m_nLastOp != kOpCrc || Le32(r, 3) < m_dwSendSize)) {
        Trace(r);
        ConsolePrintf("Discard the unknown Ack for data write!\r\n");
        return;
    }
    m_bAckWait = false;
    Trace(r);
    // Receipt notifications while the writes go on: nothing to check but
    // a refusal of a write, which ends the run at once.
    if (IsBle() && m_nStep >= kStepWrite) {
        if (r.size() >= 3 && uint8_t(r[0]) == kOpResponse && uint8_t(r[2]) != kResSuccess) {
            ConsolePrintf("Ack Error, Errcode = %d\r\n", int(uint8_t(r[2])));
            Fail(kFailAckError);
            return;
        }
        ConsolePrintf("Discard the unknown Ack for data write!\r\n");
        if (!m_Timing.prnPaced) {
            SetStep(m_nPhase, m_nStep + 1);
            return;
        }
        if (r.size() >= 11 && uint8_t(r[1]) == kOpCrc)
            m_dwNotified = std::max(m_dwNotified, Le32(r, 3));
        if (m_bAwaitNotify) {
            m_bAwaitNotify = false;
            m_nLastStep = -1; // the same write step acts again
            SetStep(m_nPhase, m_nStep);
        }
        return;
    }
    if (r.size() < 3 || uint8_t(r[0]) != kOpResponse || uint8_t(r[1]) != m_nLastOp) {
        // Also a response to a request other than the one outstanding: the
        // walk cannot know where the bootloader is.
        ConsolePrintf("Unknown Ack!\r\n");
        Fail(kFailUnknownAck);
        return;
    }
    if (uint8_t(r[2]) != kResSuccess && uint8_t(r[1]) == kOpExecute && m_bResumeExecute) {
        // Resumed at an object boundary, the object there was created but
        // holds nothing yet: it is created again and filled.
        m_bResumeExecute = false;
        ConsolePrintf("Execute refused at offset %d: the object is created again\r\n", int(m_dwSendSize));
        SetStep(m_nPhase, kStepCreate);
        return;
    }
    if (uint8_t(r[1]) == kOpExecute)
        m_bResumeExecute = false;
    if (uint8_t(r[2]) != kResSuccess) {
        ConsolePrintf("Ack Error, Errcode = %d\r\n", int(uint8_t(r[2])));
        Fail(kFailAckError);
        return;
    }
    switch (uint8_t(r[1])) {
    case kOpPing: SetStep(kPhaseSetup, 1); break;
    case kOpSetPrn:
        if (m_nPhase == kPhaseSetup)
            SetStep(m_nPhase, 2);
        else if (!IsBle())
            SetStep(m_nPhase, kStepCreate);
        else // the init packet goes on where its select decided; the image is selected next
            SetStep(m_nPhase, IsCommandPhase() ? m_nAfterSelect : int(kStepSelect));
        break;
    case kOpMtu: {
        if (r.size() < 5) {
            Fail(kFailUnknownAck);
            return;
        }
        const int mtu = uint8_t(r[3]) | (uint8_t(r[4]) << 8);
        m_nWriteSize = WriteSizeForMtu(mtu);
        ConsolePrintf("mtu = %d \r\n", mtu);
        SetStep(kPhaseCommand, kStepSelect);
        break;
    }
    case kOpSelect:
        if (r.size() < 15) {
            Fail(kFailUnknownAck);
            return;
        }
        HandleSelect(r);
        break;
    case kOpCreate: SetStep(m_nPhase, IsBle() ? int(kStepToData) : int(kStepWrite)); break;
    case kOpCrc: {
        if (r.size() < 11) {
            Fail(kFailUnknownAck);
            return;
        }
        const uint32_t offset = Le32(r, 3), crc = Le32(r, 7);
        if (m_nFraming == kAgent)
            ConsolePrintf("Offset = 0x%X ,Crc = 0x%X ,CrcTotal = 0x%X\r\n", offset, crc, m_dwCrc);
        else
            ConsolePrintf("Offset = %x ,Crc = %x ,CrcTotal = %x\r\n", offset, crc, m_dwCrc);
        if (crc != m_dwCrc) {
            ConsolePrintf("CRC check fail!\r\n");
            // What the bootloader executed before this object may not be
            // what we sent: the image once more from a fresh init packet.
            if (RestartImage())
                return;
            Fail(kFailCrc);
            return;
        }
        SetStep(m_nPhase, kStepExecute);
        break;
    }
    case kOpExecute:
        ConsolePrintf("m_dwSendSize = %d, m_dwTotalSize = %d \r\n", int(m_dwSendSize), int(m_dwTotalSize));
        SetProgress();
        if (m_dwSendSize >= m_dwTotalSize) {
            if (IsCommandPhase()) {
                // Over Bluetooth the image starts with its receipt notifications.
                SetStep(DataPhase(), IsBle() ? int(kStepPrn) : int(kStepSelect));
            } else {
                ConsolePrintf("DFU Finished!\r\n");
                SetStep(kPhaseFinished, 0);
            }
        } else {
            SetStep(m_nPhase, kStepCreate);
        }
        break;
    default:
        ConsolePrintf("Unknown Ack!\r\n");
        Fail(kFailUnknownAck);
        break;
    }
}

void CDfuSequencer::HandleSelect(const QByteArray &r)
{
    const uint32_t maxSize = Le32(r, 3), offset = Le32(r, 7), crc = Le32(r, 11);
    ConsolePrintf("MaxSize = %d ,Offset = %d ,Crc = %d \r\n", int(maxSize), int(offset), int(crc));
    // Objects are at most 4096 bytes, less when the bootloader says so.
    m_dwMaxObject = maxSize > 0 ? std::min(maxSize, kMaxObjectSize) : kMaxObjectSize;
    m_bResumed = false;
    if (IsCommandPhase() && m_bFreshInit) {
        // Restarted: the init packet is created again whatever is held.
        m_bFreshInit = false;
        AfterSelect(kStepCreate);
        return;
    }
    if (offset > 0 && offset <= m_dwTotalSize && Crc(0, Current(), 0, offset) == crc) {
        // The bootloader holds the start of this very block: go on from there.
        m_bResumed = true;
        m_dwResumeOffset = offset;
        m_dwSendSize = offset;
        const uint32_t inObject = offset % m_dwMaxObject;
        if (inObject == 0) {
            // The last object is complete; check and execute it.
            m_dwObjectEnd = offset;
            m_dwCrc = crc;
            m_bResumeExecute = !IsCommandPhase();
            ConsolePrintf("Resume at offset %d\r\n", int(offset));
            SetProgress();
            AfterSelect(kStepCrc);
            return;
        }
        m_dwObjectEnd = std::min(offset - inObject + m_dwMaxObject, m_dwTotalSize);
        m_dwCrc = Crc(0, Current(), 0, m_dwObjectEnd);
        m_dwNotified = offset;
        ConsolePrintf("Resume at offset %d\r\n", int(offset));
        SetProgress();
        AfterSelect(kStepWrite);
        return;
    }
    if (offset > 0 && !IsCommandPhase()) {
        // Never continue a prefix that does not match: the bootloader
        // would append to it and every CRC check would fail.
        const uint32_t inObject = offset % m_dwMaxObject;
        if (inObject != 0 && offset <= m_dwTotalSize) {
            // Only the open object can be at fault: it is created again
            // from its start, after the last executed one.
            m_dwSendSize = offset - inObject;
            m_dwCrc = Crc(0, Current(), 0, m_dwSendSize);
            m_bResumed = m_dwSendSize > 0;
            m_dwResumeOffset = m_dwSendSize;
            ConsolePrintf("Offset %d, CRC %x do not match: the object at %d again\r\n", int(offset), crc,
                          int(m_dwSendSize));
            SetProgress();
            AfterSelect(kStepCreate);
            return;
        }
        ConsolePrintf("Offset %d, CRC %x do not match\r\n", int(offset), crc);
        if (RestartImage())
            return;
    }
    if (offset > 0)
        ConsolePrintf("No resume: offset %d, CRC %x does not match; from 0\r\n", int(offset), crc);
    AfterSelect(kStepCreate);
}

void CDfuSequencer::AfterSelect(int decidedStep)
{
    if (!IsBle()) {
        SetStep(m_nPhase, decidedStep);
        return;
    }
    // Writes start with the switch to the packet characteristic.
    const int step = decidedStep == kStepWrite ? int(kStepToData) : decidedStep;
    m_nWriteSize = kBlePacketLimit;
    if (IsCommandPhase()) {
        m_nAfterSelect = step;
        SetStep(m_nPhase, kStepPrn);
    } else {
        SetStep(m_nPhase, step);
    }
}

} // namespace wd::fw
