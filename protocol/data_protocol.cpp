#include "protocol/data_protocol.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/app_core.h"
#include "app/log.h"
#include "app/message_box.h"
#include "app/string_table.h"
#include "protocol/byte_block_ops.h"
#include "protocol/command_table.h"
#include "protocol/status_text.h"

namespace {
// Process-wide, like the transfer that reads it: zero at program start.

// Texts the BLE dongle writes on the same byte stream as the band's frames.
constexpr char kLinkLostText[] = "OK+LOST\r\n";
constexpr int kLinkLostLength = sizeof(kLinkLostText) - 1;
constexpr char kLinkResetText[] = "OK+RESET";
constexpr int kLinkResetLength = sizeof(kLinkResetText) - 1;

inline uint16_t ReadLe16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

} // namespace

CDataProtocol::CDataProtocol() : m_pOwnPayloadBuffer(std::make_unique<uint8_t[]>(kPayloadBufferSize))
{
    std::memset(m_TxBuf, 0, sizeof m_TxBuf);
    std::memset(m_RxBuf, 0, sizeof m_RxBuf);
    m_szLogLine[0] = '\0';
    m_pPayloadBuffer = m_pOwnPayloadBuffer.get();
    m_AckRecord.pData = m_pPayloadBuffer;
    FillLinkTextWithSpaces();
}

// The device manager goes with the protocol object that created it.
CDataProtocol::~CDataProtocol() = default;

int CDataProtocol::Open(IProtocolOwner *owner, int interfaceType, uint8_t *payloadBuffer)
{
    m_pOwner = owner;
    m_pPayloadBuffer = payloadBuffer ? payloadBuffer : m_pOwnPayloadBuffer.get();
    m_AckRecord.pData = m_pPayloadBuffer;

    m_pDeviceManager.reset();
    if (const DeviceManagerFactory &factory = GetDeviceManagerFactory())
        m_pDeviceManager = factory(owner);
    if (m_pDeviceManager)
        m_pDeviceManager->SetupForProtocol(interfaceType, this);
    else
        Log("No device manager, interface %d opened without transport\r\n", interfaceType);

    m_bOpened = true;
    FillLinkTextWithSpaces();
    return 0;
}

// ---------------------------------------------------------------- sending

bool CDataProtocol::SendCommand(uint8_t code, const uint8_t *data, int32_t length)
{
    if (!data || length < 1 || length > kMaxTxPayload) {
        Log("Send Command[%02X] refused, Len=%d\r\n", code, static_cast<int>(length));
        return false;
    }
    if (data != TxPayload())
        std::memmove(TxPayload(), data, static_cast<size_t>(length));
    return SendEncodedPayload(code, length, true);
}

bool CDataProtocol::SendCommandNoData(uint8_t code)
{
    std::memcpy(TxPayload(), wd::frame::kHostId, sizeof wd::frame::kHostId);
    return SendEncodedPayload(code, sizeof wd::frame::kHostId, false);
}

bool CDataProtocol::SendBuiltFrame(uint8_t code, int32_t payloadLength)
{
    if (payloadLength < 1 || payloadLength > kMaxTxPayload) {
        Log("Send Command[%02X] refused, Len=%d\r\n", code, static_cast<int>(payloadLength));
        return false;
    }
    return SendEncodedPayload(code, payloadLength, true);
}

bool CDataProtocol::SendEncodedPayload(uint8_t code, int32_t payloadLength, bool withData)
{
    m_nTxLength = static_cast<int32_t>(
        wd::frame::Encode(m_TxBuf, wd::frame::kHostStart, code, TxPayload(), static_cast<size_t>(payloadLength)));
    // A reply may only be parsed from bytes that arrive after its command.
    ResetReceiveState();
    const char *name = wd::protocol::CommandLogName(code);
    if (withData)
        Log("Send Command[%02X] With Data,Len=%d ** %s **\r\n", code, static_cast<int>(m_nTxLength), name);
    else
        Log("Send Command[%02X] Without Data,Len=%d ** %s **\r\n", code, static_cast<int>(m_nTxLength), name);
    if (!m_pDeviceManager) {
        Log("Send Command[%02X] dropped: no device manager\r\n", code);
        return false;
    }
    m_pDeviceManager->Send(m_TxBuf, m_nTxLength);
    return true;
}

// -------------------------------------------------------------- receiving

void CDataProtocol::ResetReceiveState()
{
    // Bytes beyond the receive index are never written before they are
    // stored, so they are still zero: clearing the used part is enough.
    std::memset(m_RxBuf, 0, static_cast<size_t>(m_nRxIndex));
    m_nRxIndex = 0;
    m_wExpectedLength = 0;
    m_dwRxSum = 0;
}



void CDataProtocol::ReceiveBytes(const uint8_t *bytes, int count)
{
    if (!bytes || count <= 0)
        return;
    if (m_nBlocks == kMaxNestedBlocks) {
        // Nesting this deep means a handler keeps opening boxes; parse the
        // block at once rather than lose it.
        RxBlock block{bytes, count, 0};
        ParseFrom(block);
        return;
    }
    m_Blocks[m_nBlocks++] = RxBlock{bytes, count, 0};
    ParseBlocks();
    --m_nBlocks;
}

void CDataProtocol::ParseBlocks()
{
    // Older blocks first: a block that arrives while an acknowledgement
    // handler or the checksum box runs a nested event loop holds bytes that
    // the band sent after the rest of the interrupted block.
    for (int i = 0; i < m_nBlocks; ++i)
        ParseFrom(m_Blocks[i]);
}

void CDataProtocol::ParseFrom(RxBlock &block)
{
    // The block's position is advanced past every byte before anything is
    // called out, so a nested call continues exactly where this one stopped.
    while (block.nPos < block.nCount) {
        const uint8_t *p = block.pData + block.nPos;
        const int left = block.nCount - block.nPos;

        if (m_nRxIndex == 0) {
            if (*p != wd::frame::kDeviceStart) {
                ++block.nPos;
                HuntByte(*p);
                continue;
            }
            // A frame that lies whole in the block is checked where it is,
            // without passing through the receive buffer.
            if (left >= 3) {
                const uint16_t length = ReadLe16(p + 1);
                if (!LengthFieldValid(length)) {
                    block.nPos += 3;
                    continue;
                }
                const int total = length + 5;
                if (left >= total) {
                    block.nPos += total;
                    CompleteFrame(FrameParts{p, total, nullptr, 0},
                                  wd::frame::Checksum(0, p + 3, static_cast<size_t>(length) + 2), false);
                    continue;
                }
            }
            m_RxBuf[0] = *p;
            m_nRxIndex = 1;
            ++block.nPos;
            continue;
        }

        if (m_nRxIndex < 3) {
            m_RxBuf[m_nRxIndex++] = *p;
            ++block.nPos;
            if (m_nRxIndex < 3)
                continue;
            m_wExpectedLength = ReadLe16(m_RxBuf + 1);
            if (!LengthFieldValid(m_wExpectedLength)) {
                ResetReceiveState();
                continue;
            }
        }

        // The length is known. When the rest of the frame is in this block it
        // is checked where it lies; otherwise what the block holds is stored
        // (and summed on the way) until the next block.
        const int missing = m_wExpectedLength + 5 - m_nRxIndex;
        const int available = block.nCount - block.nPos;
        const uint8_t *rest = block.pData + block.nPos;
        if (available >= missing) {
            block.nPos += missing;
            const uint32_t sum = m_dwRxSum + wd::frame::Checksum(0, rest, static_cast<size_t>(missing));
            CompleteFrame(FrameParts{m_RxBuf, m_nRxIndex, rest, missing}, sum, true);
            continue;
        }
        m_dwRxSum +=
            static_cast<uint32_t>(wd::bytes::CopyAndSum(m_RxBuf + m_nRxIndex, rest, static_cast<size_t>(available)));
        m_nRxIndex += available;
        block.nPos += available;
    }
}

bool CDataProtocol::LengthFieldValid(uint16_t length)
{
    // 0 leaves no code byte; more than kMaxLengthField would not fit the
    // receive buffer. Such a header is dropped and hunting starts again
    // with the byte after it.
    if (length != 0 && length <= kMaxLengthField)
        return true;
    Log("Discard package, bad length field[%u]\r\n", static_cast<unsigned>(length));
    return false;
}

void CDataProtocol::CompleteFrame(const FrameParts &frame, uint32_t sumFromCode, bool headInReceiveBuffer)
{
    const int total = frame.headLength + frame.tailLength; // length field + 5
    const uint8_t code = frame.At(3);
    const uint8_t checksumLow = frame.At(total - 2);
    const uint8_t checksumHigh = frame.At(total - 1);
    const int32_t payloadLength = total - wd::frame::kOverhead;
    const uint16_t payloadSum = static_cast<uint16_t>(sumFromCode - code - checksumLow - checksumHigh);

    // Content bytes count whether or not the frame then passes its check:
    // the band's end-of-transfer total is compared with what arrived.
    if (code == wd::protocol::kAckStorageDataContent || code == wd::protocol::kAckSystemLogContent)
        m_wDataTotal = static_cast<uint16_t>(m_wDataTotal + payloadSum);
    const bool good = static_cast<uint16_t>(payloadSum + code) == (checksumLow | (checksumHigh << 8));

    // Back to hunting before anyone is told: the handler may send the next
    // command or run a nested event loop that feeds more bytes, and those
    // must start a new frame rather than pile up behind this one.
    if (good) {
        // The payload (frame offsets 4 to total - 2) may lie partly in the
        // stored head and partly in the tail still in the caller's block.
        const int payloadEnd = total - 2;
        const int headPayloadEnd = std::min(frame.headLength, payloadEnd);
        int copied = 0;
        if (headPayloadEnd > wd::frame::kHeaderSize) {
            copied = headPayloadEnd - wd::frame::kHeaderSize;
            if (headInReceiveBuffer)
                wd::bytes::MoveAndClear(m_pPayloadBuffer, m_RxBuf + wd::frame::kHeaderSize,
                                        static_cast<size_t>(copied));
            else
                std::memcpy(m_pPayloadBuffer, frame.head + wd::frame::kHeaderSize, static_cast<size_t>(copied));
        }
        const int tailPayloadStart = std::max(frame.headLength, wd::frame::kHeaderSize);
        if (payloadEnd > tailPayloadStart)
            std::memcpy(m_pPayloadBuffer + copied, frame.tail + (tailPayloadStart - frame.headLength),
                        static_cast<size_t>(payloadEnd - tailPayloadStart));
        if (headInReceiveBuffer) {
            // The stored payload bytes were cleared as they were moved out;
            // the header and any stored checksum byte remain.
            std::memset(m_RxBuf, 0, wd::frame::kHeaderSize);
            if (frame.headLength > payloadEnd)
                std::memset(m_RxBuf + payloadEnd, 0, static_cast<size_t>(frame.headLength - payloadEnd));
            m_nRxIndex = 0;
            ResetReceiveState();
        }
        m_AckRecord.pData = m_pPayloadBuffer;
        m_AckRecord.nLength = payloadLength;
        m_AckRecord.nCode = code;
        Log("Ack[%02X],Len=%d ** %s **\r\n", code, total, wd::protocol::AckLogName(code));
        if (m_pOwner)
            m_pOwner->OnDevAck(m_AckRecord);
        return;
    }

    if (headInReceiveBuffer)
        ResetReceiveState();
    Log("Chksum Error, Discard package[%02X],Len=%d ** %s **\r\n", code, total, wd::protocol::AckLogName(code));
    if (m_pOwner)
        m_pOwner->OnChecksumError();
    MessageBoxTextVia(m_pOwner ? m_pOwner->MessageBoxes() : nullptr, wd::LoadString(wd::protocol::IDS_CHECKSUM_ERROR),
                      wd::MB_OK | wd::MB_ICONSTOP);
}

void CDataProtocol::HuntByte(uint8_t byte)
{
    Log("Discard byte[0x%x]\r\n", byte);

    // The last eleven stray bytes, where the dongle's status texts show up.
    std::memmove(m_szLinkText, m_szLinkText + 1, kLinkTextSize - 1);
    m_szLinkText[kLinkTextSize - 1] = static_cast<char>(byte);

    // The window is checked after every byte and cleared on a match, so a
    // text can only appear by ending at the byte just added.
    if (std::memcmp(m_szLinkText + kLinkTextSize - kLinkLostLength, kLinkLostText, kLinkLostLength) == 0) {
        Log("dp--");
        Log("%s", m_szLinkText);
        FillLinkTextWithSpaces();
        if (m_pDeviceManager)
            m_pDeviceManager->PostDevEvent(kDevEventLinkTextLost, 0);
    }
    if (std::memcmp(m_szLinkText + kLinkTextSize - kLinkResetLength, kLinkResetText, kLinkResetLength) == 0) {
        // The dongle link acts on its own reset reply; here it is only logged.
        Log("%s\r\n", m_szLinkText);
        FillLinkTextWithSpaces();
    }
}

void CDataProtocol::FillLinkTextWithSpaces()
{
    std::memset(m_szLinkText, ' ', kLinkTextSize);
    m_szLinkText[kLinkTextSize] = '\0';
}

// ---------------------------------------------------------------- logging

bool CDataProtocol::LogOn() const
{
    // The same switches that decide whether the log writes anything; checked
    // first so a frame costs no formatting while logging is off.
    const CWrenDeskCore *core = CWrenDeskCore::Instance();
    return core && (core->m_nLogFlag == 1 || core->m_nDebugWinFlag != 0);
}

void CDataProtocol::Log(const char *fmt, ...)
{
    if (!LogOn())
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(m_szLogLine, sizeof m_szLogLine, fmt, ap);
    va_end(ap);
    LogPrintf("%s", m_szLogLine);
}
