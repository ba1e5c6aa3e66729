#pragma once
// CDfuSequencer: the Nordic Secure DFU exchange with a bootloader, widget-
// free. It walks the requests (ping, receipt notification, MTU; then for the
// init packet and for the image: select, create, writes, CRC, execute),
// keeps the running CRC-32 of what was sent, checks every response and ends
// with success or a failure type. How the bytes travel is the link's affair
// (IDfuLink): the serial link adds SLIP; the Bluetooth links (dongle and
// agent) carry the requests as they are.
//
// Over Bluetooth the walk differs: no ping and no MTU (the packet limit is
// 244), receipt notifications 0 for the init packet and 12 for the image,
// writes carry image bytes only (the 17th write of an object 192 bytes, so a
// 4096-byte object is 16 x 244 + 192) and are framed by two link control
// bytes: 0xFF switches the link to the packet characteristic, 0xF1 back to
// the control point. Responses that arrive while writes go on (receipt
// notifications) are discarded.
//
// Pacing. The fixed pacing (FixedPacing()): a state machine tick (100 ms)
// sends at most one request per tick, and every write is followed by a wait
// (100 ms) before the next step; over Bluetooth every control request waits
// 500 ms before it leaves and a link control byte 50 ms after. The
// bootloader's own pace (BootloaderPace()): every request leaves as soon as
// the previous response is in, writes follow each other (the serial line is
// flow-controlled, and each object's CRC and execute are the check). With
// prnPaced (AgentPace()) the image writes over Bluetooth go as a window: at
// most kBlePrnImage writes beyond the offset of the last receipt
// notification, so the bootloader's notifications set the pace.
//
// Resume: the bootloader's select tells how much of the block it holds and
// its CRC. A matching prefix is continued (a partial object completed, a
// full one checked and executed). A prefix that does not match is never
// continued: a partial object is created again from its start, and when
// what the bootloader executed does not match either (a CRC check fails),
// the image starts again with a fresh init packet, which makes the
// bootloader drop what it held. That happens once per run; a second CRC
// failure ends it with "DFU Error CheckSum!".
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

namespace wd::fw {

// Secure DFU opcodes.
enum DfuOp : uint8_t {
    kOpCreate = 0x01,
    kOpSetPrn = 0x02,
    kOpCrc = 0x03,
    kOpExecute = 0x04,
    kOpSelect = 0x06,
    kOpMtu = 0x07,
    kOpWrite = 0x08,
    kOpPing = 0x09,
    kOpResponse = 0x60,
};
enum DfuResult : uint8_t { kResSuccess = 0x01 };
enum DfuObjectType : uint8_t { kObjCommand = 0x01, kObjData = 0x02 };

// The name a request has in the trace ("OP object create", ...).
const char *DfuOpName(uint8_t op);

// Link control bytes of the Bluetooth links.
enum DfuLinkControl : uint8_t {
    kLinkToData = 0xFF,    // what follows goes to the packet characteristic
    kLinkToCommand = 0xF1, // back to the control point
};

// Where the requests go. The serial link frames them with SLIP and hands the
// decoded responses back through CDfuSequencer::OnResponse.
class IDfuLink {
public:
    virtual ~IDfuLink() = default;
    virtual void SendRequest(const QByteArray &request) = 0;
};

class CDfuSequencer : public QObject {
    Q_OBJECT
public:
    // Phases: 0 not started, 1 setup, 4/5 init packet/image over serial,
    // 6/7 over the dongle, 8/9 over the agent, 10 failed, 11 finished.
    enum Phase : int {
        kPhaseIdle = 0,
        kPhaseSetup = 1,
        kPhaseCommand = 4,
        kPhaseData = 5,
        kPhaseDongleCommand = 6,
        kPhaseDongleData = 7,
        kPhaseAgentCommand = 8,
        kPhaseAgentData = 9,
        kPhaseFailed = 10,
        kPhaseFinished = 11
    };
    // The link the requests travel on.
    enum Framing : int { kSerial, kDongle, kAgent };
    // Steps within phases 4 and 5 (any step from kStepWrite on is a write).
    enum Step : int {
        kStepSelect = 10,
        kStepPrn = 11,
        kStepCreate = 12,
        kStepToData = 13,    // Bluetooth: 0xFF
        kStepToCommand = 14, // Bluetooth: 0xF1
        kStepCrc = 15,
        kStepExecute = 16,
        kStepWrite = 18
    };

    static constexpr uint32_t kMaxObjectSize = 4096;
    static constexpr int kMaxWrite = 1024;
    static constexpr int kAckLimitTicks = 20;
    static constexpr int kBlePacketLimit = 244;
    static constexpr int kBleWritesPerObject = 17;
    static constexpr int kBleLastWrite = 192; // the 17th write of an object
    static constexpr uint16_t kBlePrnImage = 12;

    struct Timing {
        int tickMs = 100;      // state machine; 0 = act on every change at once
        int writeWaitMs = 100; // after every write
        int ackTickMs = 1000;  // ack wait tick
        int ackLimitTicks = kAckLimitTicks;
        int controlWaitMs = 500;    // Bluetooth: before every control request
        int linkControlWaitMs = 50; // Bluetooth: after a link control byte
        bool prnPaced = false;      // Bluetooth: image writes paced by receipt notifications
    };
    // The fixed pacing: one request per 100 ms tick (the dongle's, and
    // everywhere with the configuration's fixed pacing).
    static Timing FixedPacing() { return {}; }
    // The bootloader's own pace: each request after the previous response.
    static Timing BootloaderPace() { return {0, 0, 1000, kAckLimitTicks, 0, 0, false}; }
    // Over the agent: the bootloader's pace, image writes paced by its
    // receipt notifications.
    static Timing AgentPace() { return {0, 0, 1000, kAckLimitTicks, 0, 0, true}; }

    explicit CDfuSequencer(IDfuLink &link, QObject *parent = nullptr);

    void SetTiming(const Timing &t) { m_Timing = t; }
    const Timing &GetTiming() const { return m_Timing; }
    // Before Start: the link the requests travel on (serial by default).
    void SetFraming(Framing framing) { m_nFraming = framing; }
    Framing GetFraming() const { return m_nFraming; }
    bool IsBle() const { return m_nFraming != kSerial; }

    // Starts with the ping. Both blocks are copied (implicitly shared).
    void Start(const QByteArray &initPacket, const QByteArray &image);
    // Stops every timer; no signal follows.
    void Stop();
    // One complete response (starting with 0x60).
    void OnResponse(const QByteArray &response);

    int Phase() const { return m_nPhase; }
    int StepValue() const { return m_nStep; }
    uint32_t SendSize() const { return m_dwSendSize; }
    uint32_t TotalSize() const { return m_dwTotalSize; }
    uint32_t RunningCrc() const { return m_dwCrc; }
    int WriteSize() const { return m_nWriteSize; }
    // How long the response to the last request is (3, 11 or 15 bytes):
    // the Bluetooth links know by it when a response is complete.
    int ExpectedLength() const { return m_nExpectedLength; }
    int WritesInObject() const { return m_nWritesInObject; }
    // The image (or init packet) went on from what the bootloader held.
    bool Resumed() const { return m_bResumed; }
    uint32_t ResumeOffset() const { return m_dwResumeOffset; }
    // The image was started again with a fresh init packet (what the
    // bootloader held did not match).
    bool Restarted() const { return m_bRestarted; }

    // The largest write whose request (opcode + data) still fits an MTU
    // once every byte is SLIP-escaped: (mtu - 1) / 2 - 1, at most 1024.
    static int WriteSizeForMtu(int mtu);

signals:
    void progressChanged(int percent);
    void statusChanged(const QString &status);
    // Queued: the run ended. failureType 0 on success.
    void finished(bool success, int failureType);

private:
    void OnTick();
    void Act();
    void SetStep(int phase, int step);
    void Send(const QByteArray &request);
    void SendWrite();
    void Fail(int failureType);
    void SetProgress();
    void HandleSelect(const QByteArray &r);
    void SendNow(const QByteArray &request);
    void HandleResponse(const QByteArray &r);
    void AfterSelect(int decidedStep);
    // What the bootloader holds cannot be continued: the init packet again,
    // then the image from byte 0. False when that was done once already.
    bool RestartImage();
    // Bluetooth with prnPaced: whether the next image write fits the window.
    bool PrnWindowOpen(uint32_t nextWrite) const;
    bool IsCommandPhase() const { return m_nPhase == CommandPhase(); }
    bool IsObjectPhase() const { return m_nPhase == CommandPhase() || m_nPhase == DataPhase(); }
    int CommandPhase() const;
    int DataPhase() const { return CommandPhase() + 1; }
    const QByteArray &Current() const { return IsCommandPhase() ? m_Init : m_Image; }

    IDfuLink &m_Link;
    Timing m_Timing;
    Framing m_nFraming = kSerial;
    int m_nExpectedLength = 3;
    int m_nWritesInObject = 0;
    int m_nAfterSelect = kStepCreate; // Bluetooth: where the init packet goes on after its PRN
    QByteArray m_Init, m_Image;

    int m_nPhase = kPhaseIdle;
    int m_nStep = -1;
    int m_nLastPhase = -1, m_nLastStep = -1;
    uint8_t m_nLastOp = 0;

    uint32_t m_dwTotalSize = 0;
    uint32_t m_dwSendSize = 0;
    uint32_t m_dwObjectEnd = 0;
    uint32_t m_dwMaxObject = kMaxObjectSize;
    uint32_t m_dwCrc = 0;
    int m_nWriteSize = kMaxWrite;
    bool m_bResumed = false;
    uint32_t m_dwResumeOffset = 0;
    bool m_bRestarted = false;     // RestartImage done in this run
    bool m_bFreshInit = false;     // the next command select creates the init packet anew
    bool m_bResumeExecute = false; // the execute of a resume at an object boundary is outstanding
    uint32_t m_dwNotified = 0;     // prnPaced: offset of the last receipt notification
    bool m_bAwaitNotify = false;   // prnPaced: a write waits for the window to open

    bool m_bAckWait = false;
    int m_nAckTicks = 0;

    QTimer m_StateTimer;  // 110
    QTimer m_AckTimer;    // 111
    QTimer m_WriteWait;   // the wait after a write
    QTimer m_ControlWait; // Bluetooth: the wait before a control request
    QByteArray m_Pending; // the control request waiting for it
    bool m_bActQueued = false;
    bool m_bActive = false; // between Start and Stop
};

} // namespace wd::fw
