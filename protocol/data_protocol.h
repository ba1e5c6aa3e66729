#pragma once
// CDataProtocol: the band's frame encoder and receive state machine.
//
// One instance per program, owned by the main window (or the command-line
// session). It creates the device manager through the installed factory when
// it is opened, sends command frames through it, and turns the bytes the
// device manager hands back into acknowledgements for its owner.
//
// Everything here runs on one thread. The transmit buffer, the receive state
// and the running data total are single shared instances; the protocol relies
// on one command and its reply being in flight at a time.
#include <cstdint>
#include <memory>

#include "protocol/device_link.h"
#include "protocol/frame_codec.h"

class CDataProtocol : public IFrameSink {
public:
    // The owner's payload buffer and the receive buffer hold the largest frame
    // a 16-bit length field may announce within this size.
    static constexpr int kPayloadBufferSize = 16394;
    static constexpr int kReceiveBufferSize = 16394;
    // Largest length field (code + payload) that fits the receive buffer.
    static constexpr int kMaxLengthField = kReceiveBufferSize - 5; // 16389
    static constexpr int kMaxTxPayload = kMaxLengthField - 1;      // 16388
    static constexpr int kLinkTextSize = 11;
    static constexpr int kLogLineSize = 260;

    CDataProtocol();
    ~CDataProtocol() override;
    CDataProtocol(const CDataProtocol &) = delete;
    CDataProtocol &operator=(const CDataProtocol &) = delete;

    // Remembers the owner and its payload buffer (kPayloadBufferSize bytes;
    // nullptr uses a buffer of the protocol's own), creates the device manager
    // through the factory and sets it up for the interface type (0 USB,
    // 2 BLE dongle, 3 BLE agent, anything else no transport). Opening again
    // replaces the device manager. Returns 0.
    int Open(IProtocolOwner *owner, int interfaceType, uint8_t *payloadBuffer);
    bool IsOpened() const { return m_bOpened; }
    IDeviceManager *DeviceManager() const { return m_pDeviceManager.get(); }

    // Sends `length` (1..kMaxTxPayload) bytes at `data` as the payload of
    // `code`. True when the frame went to the device manager; false when the
    // arguments are refused or there is no device manager (logged, nothing
    // sent). The device manager logs a frame it cannot send in turn.
    [[nodiscard]] bool SendCommand(uint8_t code, const uint8_t *data, int32_t length);
    // Sends `code` with the 8-byte host identifier as its payload.
    [[nodiscard]] bool SendCommandNoData(uint8_t code);

    // For the places that build a frame's payload themselves: write up to
    // kMaxTxPayload bytes at TxPayload(), then SendBuiltFrame encodes the
    // frame around them exactly as SendCommand does (receive-state reset and
    // log line included) and sends it. False for a bad length.
    uint8_t *TxPayload() { return m_TxBuf + wd::frame::kHeaderSize; }
    [[nodiscard]] bool SendBuiltFrame(uint8_t code, int32_t payloadLength);

    // The last encoded frame.
    const uint8_t *TxFrame() const { return m_TxBuf; }
    int32_t TxLength() const { return m_nTxLength; }

    // Feeds a block of received bytes; a count of 0 or less does nothing.
    // Blocks may hold any mix of frames, parts of frames and stray bytes.
    void ReceiveBytes(const uint8_t *bytes, int count) override;

    // Drops a half-received frame and returns to hunting for a start byte.
    // Only the bytes that were stored are cleared; the rest are still zero.
    void ResetReceiveState();

    // Sum modulo 65536 of the payload bytes of every stored-data (0x64) and
    // system-log (0x74) content frame since the last reset, including frames
    // that then failed their checksum. The transfer that compares it with the
    // band's total resets it when it prepares its buffer. One per protocol
    // object: two bands' transfers never mix their sums.
    uint16_t DataTotal() const { return m_wDataTotal; }
    void ResetDataTotal() { m_wDataTotal = 0; }

    // Observable receive state (diagnostics and tests).
    int32_t ReceiveIndex() const { return m_nRxIndex; }
    uint16_t ExpectedLength() const { return m_wExpectedLength; }
    const uint8_t *ReceiveBuffer() const { return m_RxBuf; }
    const char *LinkText() const { return m_szLinkText; }
    // The last protocol line formatted for the log (empty while logging is off).
    const char *LastLogLine() const { return m_szLogLine; }
    const AckRecord &LastAck() const { return m_AckRecord; }

private:
    // A block being parsed. Blocks that arrive while an earlier one is still
    // being parsed (a box or dialog opened from a handler runs a nested event
    // loop) are kept on a small stack, and every call first finishes the
    // older blocks so frames are handled in the order their bytes arrived.
    struct RxBlock {
        const uint8_t *pData;
        int nCount;
        int nPos;
    };
    static constexpr int kMaxNestedBlocks = 16;

    bool SendEncodedPayload(uint8_t code, int32_t payloadLength, bool withData);
    void ParseBlocks();
    void ParseFrom(RxBlock &block);
    void HuntByte(uint8_t byte);
    bool LengthFieldValid(uint16_t length);
    // A complete frame in at most two pieces: the head (the receive buffer's
    // stored bytes, or a whole frame in the caller's block) and the tail that
    // completes it in the current block.
    struct FrameParts {
        const uint8_t *head;
        int headLength;
        const uint8_t *tail;
        int tailLength;
        uint8_t At(int offset) const { return offset < headLength ? head[offset] : tail[offset - headLength]; }
    };
    // `sumFromCode` is the sum of the frame's bytes from the code byte on
    // (checksum bytes included); only its low 16 bits matter.
    void CompleteFrame(const FrameParts &frame, uint32_t sumFromCode, bool headInReceiveBuffer);
    void FillLinkTextWithSpaces();
    bool LogOn() const;
    void Log(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    IProtocolOwner *m_pOwner = nullptr;
    std::unique_ptr<IDeviceManager> m_pDeviceManager;
    uint8_t *m_pPayloadBuffer = nullptr;
    AckRecord m_AckRecord;
    bool m_bOpened = false;

    uint8_t m_TxBuf[kReceiveBufferSize];
    int32_t m_nTxLength = 0;

    uint8_t m_RxBuf[kReceiveBufferSize];
    int32_t m_nRxIndex = 0;         // 0: hunting for a start byte
    uint16_t m_wExpectedLength = 0; // valid once three bytes are stored
    uint16_t m_wDataTotal = 0;
    uint32_t m_dwRxSum = 0;         // sum of the stored bytes from the code byte on

    RxBlock m_Blocks[kMaxNestedBlocks];
    int m_nBlocks = 0;

    char m_szLinkText[kLinkTextSize + 1];
    char m_szLogLine[kLogLineSize];

    std::unique_ptr<uint8_t[]> m_pOwnPayloadBuffer;
};
