#pragma once
// The band's Secure DFU bootloader as the simulator plays it, on the serial
// transport: SLIP-framed requests in, 0x60 responses out, with the result
// codes of Nordic's nRF5 SDK bootloader. It checks the init command as that
// bootloader does (firmware type, hardware version, hash type, size, and
// with a public key the ECDSA P-256 signature), keeps the received image and
// refuses objects that do not fit, and on the last execute checks the
// image's SHA-256 against the init command. A bad write, an execute with no
// object and a request longer than the MTU get an error response. Its
// progress survives an unplug, so a host can resume.
//
// Single bank (the default): the new image is written over the old
// application, which is gone once the first data object is executed; from
// then on the band stays in its bootloader (after an unplug or when left
// idle) until an image completes. Dual bank: the old application stays
// until the new one is activated, so every exit brings the band back with it.
// Widget-free; the front (the pseudo-terminal) carries its bytes.
#include "sim/dfu_wire.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QString>
#include <functional>
#include <optional>

namespace wd::sim {

struct DfuSettings {
    int mtu = 2051;                  // reported by "get MTU"; longer requests are dropped
    uint32_t maxCommand = 512;       // largest command object
    uint32_t maxData = 4096;         // largest data object
    uint32_t hwVersion = 52;         // the init command's hardware version must match
    uint32_t flashSize = 512 * 1024; // room for an application image
    bool singleBank = true;          // see above; false: dual bank
    QByteArray publicKeyPem;         // verify the init packet's signature with it (empty: not checked)
    // Faults.
    qint64 unplugAt = -1;  // unplug once this many image bytes arrived in this session; -1 = never
    bool unplugInInit = false; // unplug once the init packet's object is full, before its execute
    bool unplugOnce = false;   // the unplug faults strike in the first session only
    qint64 corruptKeptAt = -1; // at the first unplug, the kept image byte at this offset goes bad
    qint64 corruptAt = -1;     // the image byte at this offset is received corrupted ...
    int corruptTimes = 2;      // ... this many times (a host's one retry of the image included)
    bool startWaiting = false; // the band starts waiting in its bootloader, its application gone
    bool wrongCrc = false; // answer every data CRC request with a wrong CRC
    bool silent = false;   // never answer
    int slowMs = 0;        // answer every request this late
    int idleMs = 0;        // give up after this long without a request (0 = wait forever)
    // Faults over Bluetooth.
    bool targetMissing = false; // the "DfuTarg" target never appears
    int loseResponse = -1;      // the Nth response (from 1) is lost on the air; once
    qint64 linkDropAt = -1;     // the link drops once this many image bytes arrived in a session; once
};

// Result codes.
enum DfuRes : uint8_t {
    kResInvalidOpcode = 0x00,
    kResOk = 0x01,
    kResOpNotSupported = 0x02,
    kResInvalidParameter = 0x03,
    kResInsufficientResources = 0x04,
    kResInvalidObject = 0x05,
    kResUnsupportedType = 0x07,
    kResNotPermitted = 0x08,
    kResExtError = 0x0B,
};
// Extended error codes (after kResExtError).
enum DfuExt : uint8_t {
    kExtWrongCommandFormat = 0x02,
    kExtInitCommandInvalid = 0x04,
    kExtHwVersion = 0x06,
    kExtSignatureMissing = 0x08,
    kExtWrongHashType = 0x09,
    kExtHashFailed = 0x0A,
    kExtWrongSignatureType = 0x0B,
    kExtVerificationFailed = 0x0C,
    kExtInsufficientSpace = 0x0D,
};

class DfuBootloader : public QObject {
    Q_OBJECT
public:
    explicit DfuBootloader(const DfuSettings &settings, QObject *parent = nullptr);

    // Response bytes (SLIP-encoded) to the host.
    std::function<void(const QByteArray &bytes)> m_fnSend;
    // A fault unplugs the bootloader's port.
    std::function<void()> m_fnUnplug;
    // Over Bluetooth: the radio link drops (linkDropAt); the bootloader stays
    // in range, keeps what it received and takes the next connection.
    std::function<void()> m_fnLinkLost;
    // The image passed every check and was activated: the band restarts with it.
    std::function<void(uint32_t fwVersion, const QByteArray &sha256)> m_fnActivated;
    // A line for the trace.
    std::function<void(const QString &note)> m_fnNote;

    // A new session on the port (entered DFU mode, or back after an unplug):
    // the framing starts afresh, what was received is kept.
    void BeginSession();
    void ReceiveBytes(const uint8_t *bytes, size_t count);
    // Over Bluetooth: responses leave unframed, requests and image bytes
    // arrive unframed (a write without its opcode).
    void SetUnframed(bool unframed) { m_bUnframed = unframed; }
    void ReceiveRequest(const QByteArray &request);
    void ReceivePacket(const QByteArray &data);
    // Bytes the open object still takes (0 when none is open or it is full).
    uint32_t ObjectRoom() const;
    void Note(const QString &text);
    void RestartIdle();
    // A write the transport could not take (longer than the MTU): an error
    // response, nothing stored.
    void RefuseWrite(const QString &why);
    // Single bank: the old application was overwritten and no new one
    // completed; the band can only wait in its bootloader.
    bool AppGone() const { return m_bAppGone; }
    // A band left here before: no application, only the bootloader (single bank).
    void StrandApplication() { m_bAppGone = true; }

    const DfuSettings &Settings() const { return m_settings; }
    uint32_t DataOffset() const { return uint32_t(m_Image.size()); }
    uint32_t CommittedOffset() const { return m_nCommitted; }
    const QList<uint32_t> &CreatedDataObjects() const { return m_CreatedData; }
    const QList<int> &WriteSizes() const { return m_WriteSizes; }

private:
    void OnRequest(const QByteArray &req);
    void Respond(uint8_t op, uint8_t result, const QByteArray &extra = {});
    void Fail(uint8_t op, uint8_t ext);
    void Create(const QByteArray &req);
    void Write(const QByteArray &req);
    void Execute();
    uint8_t CheckInitCommand(const dfu::InitCommand &c, uint8_t *ext) const;
    void Unplug(const QString &why);

    DfuSettings m_settings;
    dfu::SlipReader m_Decoder;
    uint16_t m_nPrn = 0;
    int m_nWritesSinceNotify = 0;
    uint8_t m_nCurrentType = 0; // the object type last selected or created

    // Command object.
    QByteArray m_Command;
    uint32_t m_nCommandSize = 0;
    QByteArray m_ValidCommand; // the executed, accepted init packet
    std::optional<dfu::InitCommand> m_Init;

    // Data: every received byte of the image; objects start at the last
    // executed offset.
    QByteArray m_Image;
    uint32_t m_nCommitted = 0;
    uint32_t m_nObjectStart = 0, m_nObjectSize = 0;
    bool m_bObjectOpen = false;
    qint64 m_nSessionBytes = 0;
    bool m_bUnplugged = false;
    bool m_bLinkDropped = false; // linkDropAt struck (once a run)
    QTimer *m_pIdle = nullptr;
    bool m_bUnframed = false;
    bool m_bAppGone = false;
    int m_nSessions = 0;
    bool UnplugArmed() const { return !m_bUnplugged && !(m_settings.unplugOnce && m_nSessions > 1); }

    QList<uint32_t> m_CreatedData;
    QList<int> m_WriteSizes;
};

} // namespace wd::sim
