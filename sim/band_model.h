#pragma once
// The simulated band itself: its settings, identity, clock, storage and
// streams, and its answers to every command. It knows nothing of how its
// bytes travel: a front (the USB pseudo-terminal, later the Bluetooth fronts
// and the DFU bootloader) feeds it the host's bytes and carries its frames.
#include "sim/band_records.h"
#include "sim/band_settings.h"
#include "sim/data_generator.h"
#include "sim/frame_receiver.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <array>
#include <map>
#include <memory>

namespace wd::sim {

class TraceLog;

// What a front offers the band.
class IBandFront {
public:
    virtual ~IBandFront() = default;
    // One complete device frame, in order; the front may delay or split it.
    virtual void SendFrame(const QByteArray &frame) = 0;
    // The band restarts into `mode`: its link goes away and comes back.
    virtual void Restart(uint8_t mode) = 0;
    // The band is unplugged: nothing more is sent or read. It comes back
    // (plugged in again, stored data as it was) after `backAfterMs`, or
    // never when that is negative.
    virtual void Vanish(int backAfterMs) = 0;
    // Over Bluetooth: the link to the host drops (the host is told as a
    // lost link is told), the band stays in range and accepts the next
    // connection. A front without a radio link ignores it.
    virtual void LoseLink() {}
};

class BandModel : public QObject {
    Q_OBJECT
public:
    // Band modes of "change mode".
    enum Mode : uint8_t { kModeBoot = 1, kModeFtm = 2, kModeUser = 3, kModeDfu = 4 };
    // What the band reports as its own operation state (the host's numbering).
    enum State : uint8_t { kIdle = 1, kBleStopped = 2, kBleSending = 3, kSensingStopped = 4, kSensingRunning = 5 };

    BandModel(const BandSettings &settings, StoredData data, QObject *parent = nullptr);
    ~BandModel() override;

    void SetFront(IBandFront *front) { m_front = front; }
    void SetTrace(TraceLog *trace, const QString &label);

    // Bytes from the host, in any pieces.
    void ReceiveBytes(const uint8_t *data, size_t n);
    // The link was re-established after a restart: the band starts afresh.
    void OnLinkUp();

    const BandSettings &Settings() const { return m_settings; }
    const StoredData &Data() const { return m_data; }
    QString Serial() const { return m_serial; }
    uint8_t Mode() const { return m_mode; }
    uint8_t StateValue() const { return m_state; }
    uint32_t ClockNow() const;
    bool HasVanished() const { return m_vanished; }
    // The firmware the band runs after an update (version 0: the one it shipped with).
    void SetFirmware(uint32_t version, const QByteArray &sha256);
    uint32_t FirmwareVersion() const { return m_fwVersion; }
    QByteArray ImageSha256() const { return m_imageSha; }
    // A NOTE line in the trace under the band's label (what the band, or its
    // bootloader, did with what the host sent).
    void Note(const QString &text);

private:
    enum class Stream { None, Sensing, Ble };

    void OnFrame(const HostFrameReceiver::Frame &f);
    void Dispatch(uint8_t code, const uint8_t *p, size_t n);

    // Replies.
    void Send(uint8_t code, const uint8_t *payload, size_t n);
    void Send(uint8_t code, const QByteArray &payload);
    void SendStatus(uint8_t ack, uint8_t status);
    // Command groups.
    void SetRecord(uint8_t ack, const uint8_t *p, size_t n, BandRecord &record);
    void SendRecord(uint8_t ack, const BandRecord &record);
    void SendOddLiveRecords(const uint8_t second[40]);
    void SetClock(const uint8_t *p, size_t n);
    void SetSerial(const uint8_t *p, size_t n);
    void ConnectionCheck(const uint8_t *p, size_t n);
    void ChangeMode(const uint8_t *p, size_t n);
    void SetAdvertise(const uint8_t *p, size_t n);
    void SetTag(const uint8_t *p, size_t n);
    void StorageInfo();
    void RasInfo();
    void Content(uint8_t ack, const uint8_t *p, size_t n, bool ras);
    void End(uint8_t ack, const uint8_t *p, size_t n, bool ras);
    void Erase(uint8_t ack, const uint8_t *p, size_t n, bool ras);
    void EraseStep(uint8_t ack, int index, bool ras);
    void SensingData(const uint8_t *p, size_t n);
    void GpsAddress(const uint8_t *p);
    void GpsData(const uint8_t *p, size_t n);
    void GpsStart();
    // False when the GPS fault settings take this frame (answered or not).
    bool GpsFrameAnswered(uint8_t ack);
    void CloseGpsImage();

    // Live streams.
    void StartStream(Stream s);
    void StopStream();
    void OnStreamSecond();
    void OnStreamMotion();

    StoredKind *KindFor(uint8_t code, bool ras);
    // Unplugs the band now (the fault options), noting why in the trace.
    void VanishNow(const QString &why);
    void LoseLinkNow(const QString &why);

    BandSettings m_settings;
    StoredData m_data;
    IBandFront *m_front = nullptr;
    TraceLog *m_trace = nullptr;
    QString m_label;
    HostFrameReceiver m_receiver;
    QTimer m_interByteTimer;

    // Identity and settings.
    QString m_serial;
    char m_tag[12] = {};
    uint32_t m_advertiseId = 0;
    std::array<uint8_t, 16> m_uuid{};
    int8_t m_power = -59;
    BandRecord m_user{kUserRecordSize, kUserFields};
    BandRecord m_sys{kSysRecordSize, kSysFields};
    BandRecord m_pwi{kPwiRecordSize, kPwiFields};
    BandRecord m_modeParams{kModeRecordSize, kModeFields};
    BandRecord m_cal{kCalRecordSize, kCalFields};
    int64_t m_clockOffset = 0; // band clock minus system clock, seconds

    uint8_t m_mode = kModeUser;
    uint8_t m_state = kIdle;

    // Erase in progress: steps still to answer with "more to erase" per kind
    // (indexes 0..3 the stored kinds, 4 the system log); -1 = none started.
    std::array<int, kKindCount + 1> m_eraseLeft{-1, -1, -1, -1, -1};
    uint32_t m_eraseGeneration = 0; // invalidates pending steps on reset or restart

    // Streams.
    Stream m_stream = Stream::None;
    QTimer m_secondTimer, m_motionTimer;
    std::unique_ptr<WorkShift> m_live;
    uint16_t m_liveSequence = 0;
    int m_motionRecordsSent = 0; // live motion records of this stream (for --motion-gap-every)
    int m_streamSeconds = 0;
    uint8_t m_lastNotifiedLevel = 0;

    // GPS receiver download: the image of each flash address as received,
    // the address being written, whether its last block was short (then no
    // further block may follow), and the GPS frames counted for the faults.
    std::map<uint32_t, QByteArray> m_gpsImages;
    bool m_gpsAddressSet = false;
    uint32_t m_gpsAddress = 0;
    bool m_gpsShortBlock = false;
    int m_gpsFrames = 0;

    // Faults.
    uint64_t m_framesSent = 0;
    uint64_t m_storedBytesSent = 0;
    QHash<uint8_t, int> m_repliesSent;  // frames sent per command code (code - 0x40)
    QHash<uint8_t, int> m_commandsSeen; // commands received per code
    QSet<uint8_t> m_linkDropArrived;    // --link-drop-at CODE:0 struck for these codes
    bool m_linkDroppedAfterBytes = false;
    bool m_vanished = false;

    uint32_t m_fwVersion = 0;
    QByteArray m_imageSha;
};

} // namespace wd::sim
