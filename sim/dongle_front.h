#pragma once
// wr2sim --dongle: a USB-to-UART BLE dongle with simulated bands behind it.
// The dongle is one pseudo-terminal announced as a virtual device with the
// dongle's VID/PID; the host drives it with AT commands written without line
// end (a command ends when the host pauses or the next "AT+" begins) and
// reads text lines back. Once a band's TX and RX characteristics are
// selected, the dongle carries bytes through to that band's model, which is
// the same model as on USB.
//
// Reply lines (each ends with "\r\n"):
//   AT+SCAN?        "OK+SCAN"
//                   "<n>:0x<12-digit address>,<signal dBm>,<name>"  one per device
//                   "Devices Found: <count>"
//   AT+CON<addr>    "Connecting <addr>"
//                   "OK+CONN"
//                   "<handle>:<uuid>:<properties>[:TX|:RX]"  one per characteristic;
//                                  ":TX"/":RX" once selected for that band
//                   "Chars Found: <count>"
//                   (an unknown address: "Connecting <addr>", "OK+CONNF")
//   AT+CHARS        "OK+CHARS", the characteristic lines, "Chars Found: <count>"
//   AT+CHTX<handle> "OK+Set:<uuid of that characteristic>"  ("ERROR" for a bad handle)
//   AT+CHRX<handle> the same for the receive side
//   AT+DISCON       "OK+LOST" ("ERROR" when no band is linked)
//   AT+RESET        "OK+RESET"  (links and selections forgotten)
//   a band lost     "OK+LOST" between two frames
//   a link dropped  "OK+LOST" between two frames, the band (or its bootloader)
//                   still in range and connectable; announced with
//                   "lost band=<n> [target=dfu ]reason=link-drop"
// A command with a line end or trailing text, "AT+SCAN" without "?", an
// address that is not twelve hexadecimal digits, or any other text starting
// with "AT+" gets "ERROR".
// Handles are "0x" and four hexadecimal digits; band names are "WRN-<serial>",
// other devices' names never begin with "WRN".
//
// A band told to restart into DFU mode says "OK+LOST" and, once restarted,
// is found as "DfuTarg" at its address plus one (sim/dfu_ble_target.h) with
// the Secure DFU characteristics; announced with "dfu band=<n> address=...".
// When the new image is activated the target goes ("OK+LOST") and the band
// comes back, announced with "back band=<n> fw=<version> image=<sha256>". The dongle remembers each
// band's selected characteristics until it is reset, so reconnecting a band
// shows them as already selected.
#include "sim/band_model.h"
#include "sim/dfu_ble_target.h"
#include "sim/pty_link.h"
#include "sim/pty_master.h"
#include "sim/reply_shaper.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

namespace wd::sim {

class TraceLog;

struct DongleFaults {
    int lostAfterFrames = -1;   // the connected band goes out of range after this many frames; once
    QString resetOn;            // the first AT+<word> makes the dongle reset instead of answering
    QString partialOn;          // the first AT+<word> is answered with its first line only
    bool connectSilent = false; // AT+CON is never answered
    bool connectFail = false;   // AT+CON is answered "OK+CONNF" (the band out of range), every time
    QString errorOn;            // every AT+<word> is answered "ERROR"
    int textPieces = 0;         // the dongle's texts (not band frames) leave in pieces of 1..N bytes
};

class DongleFront : public QObject {
    Q_OBJECT
public:
    struct Device {
        QString address; // 12 hexadecimal digits
        QString name;
        int rssi = -50;
        BandModel *band = nullptr; // nullptr: a device that is not a band
    };

    DongleFront(const DeviceIdentity &identity, const QString &deviceDir, const QString &fileName,
                const DongleFaults &faults, bool split, uint64_t seed, TraceLog *trace, QObject *parent = nullptr);
    ~DongleFront() override;

    // Before AddDevice: every band gets a bootloader with these settings.
    void SetDfuSettings(const DfuSettings &settings) { m_dfu = settings; }
    // Devices in the order the scan lists them; bands get a front here.
    void AddDevice(const Device &device);
    bool Start(QString *error);
    void Shutdown();
    QString PtyPath() const { return m_ptyPath; }

private:
    class BandFront;
    struct Entry {
        Device device;
        std::unique_ptr<BandFront> front;
        QString txHandle, rxHandle; // selected, remembered until a reset
        bool inRange = true;
        std::unique_ptr<DfuBleTarget> target; // a band's bootloader
        int band = -1;                        // target: the band's entry; band: its number from 1
        int targetEntry = -1;                 // band: the entry of its bootloader
    };

    void FromHost(const QByteArray &bytes);
    void RunCommand(const QByteArray &command);
    void Reply(const QByteArray &text);
    void Write(const QByteArray &bytes);
    QByteArray CharacteristicLines(const Entry &e) const;
    bool Passing() const;
    void DropLink();
    bool FaultOnce(QString *word, const QByteArray &command);

    // From the bands.
    void FromBand(int index, const QByteArray &frame);
    void BandRestart(int index, uint8_t mode);
    void BandVanish(int index, int backAfterMs);
    void LinkLost(int index); // a band's or a bootloader's entry

    void TargetGone(int targetEntry, const QString &how);

    DeviceIdentity m_identity;
    QString m_dir, m_fileName;
    DongleFaults m_faults;
    DfuSettings m_dfu;
    int m_bands = 0;
    TraceLog *m_trace;
    ReplyShaper m_shaper;
    std::vector<Entry> m_entries;
    int m_connected = -1; // entry index of the band linked, -1 none
    qint64 m_framesPassed = 0;

    PtyMaster m_pty;
    QString m_ptyPath;
    QByteArray m_command; // AT text collected until the host pauses
    QTimer m_commandTimer;
};

} // namespace wd::sim
