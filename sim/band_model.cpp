/*
 * Plays a band's side of the host protocol. Incoming bytes feed a frame receiver, complete frames
 * pass the fault and validity checks in OnFrame, and Dispatch hands the good ones to a handler
 * that answers with the command code plus 0x40. Replies and live records leave through Send, which
 * applies the requested reply faults and needs a front to send to. Timers drive live streams,
 * erase steps and GPS progress. Erase and GPS timers remember the generation number they started
 * under, so a software reset, a mode change or a vanishing band cancels them by raising it.
 */
#include "sim/band_model.h"

#include "sim/wire.h"
#include "sim/trace_log.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <cstring>

namespace wd::sim {
namespace {

// Payload lengths the host sends: a fixed count, the host identifier, or a
// GPS image block.
constexpr int kIdPayload = -1;
constexpr int kGpsBlock = -2;
// Negative like the other two markers, so it cannot be mistaken for a real payload length; OnFrame
// turns it into status 1.
constexpr int kNotSupported = -3;

// Payload length the host must send with `code`, or one of the markers above. OnFrame checks it
// before dispatch, so the handlers read at fixed offsets without testing the length again; code
// 0x24, for instance, reaches Content with exactly 13 bytes. A new command needs an entry here as
// well as a case in Dispatch, or it is answered with status 1.
int ExpectedLength(uint8_t code)
{
    switch (code) {
    case 0x07: return 9;
    case 0x0B: return 14;
    case 0x0C: return 3;
    case 0x0F: return kIdPayload;
    case 0x10: return 1;
    case 0x21: return 21;
    case 0x24:
    case 0x34: return 13;
    case 0x25:
    case 0x35: return 12;
    case 0x26:
    case 0x36: return 10;
    case 0x27: return 30;
    case 0x2A: return 9;
    case 0x2B: return 20;
    case 0x2D: return 24;
    case 0x2F: return 53;
    case 0x31: return 20;
    case 0x37: return 20;
    case 0x39: return 4;
    case 0x3A: return kGpsBlock;
    case 0x22:
    case 0x23:
    case 0x28:
    case 0x29:
    case 0x2C:
    case 0x2E:
    case 0x30:
    case 0x32:
    case 0x33:
    case 0x38:
    case 0x3B: return kIdPayload;
    default: return kNotSupported;
    }
}

// Payload integers can sit at odd offsets, such as the data offset at byte 1 in Content, so they
// are copied bytewise; reading through a cast pointer would break the alignment and aliasing
// rules. The bytes are taken in the processor's own order.
template <typename T>
T Get(const uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void Put(uint8_t *p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Printable ASCII text up to the first zero byte of a fixed field, at most
// `maxChars` long and not empty; what follows the zero must be zero too.
bool ValidText(const uint8_t *p, size_t field, size_t maxChars, QByteArray *text)
{
    // A field with no zero byte at all is accepted when its full length is within `maxChars`. For
    // a 20-byte field with a limit of 11, "SITE-A01" passes as 8 characters followed by 12 zeros.
    // `text` is written only on success.
    size_t len = 0;
    while (len < field && p[len] != 0)
        ++len;
    if (len == 0 || len > maxChars)
        return false;
    for (size_t i = 0; i < len; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E)
            return false;
    for (size_t i = len; i < field; ++i)
        if (p[i] != 0)
            return false;
    *text = QByteArray(reinterpret_cast<const char *>(p), static_cast<qsizetype>(len));
    return true;
}

// Comes right after the slots of the stored kinds, so one array, m_eraseLeft, serves both them and
// the log.
constexpr int kRasSlot = kKindCount; // erase bookkeeping slot of the system log
constexpr uint8_t kFlatBattery = 2;  // percent at which the band stops streaming

} // namespace

BandModel::BandModel(const BandSettings &settings, StoredData data, QObject *parent)
    : QObject(parent), m_settings(settings), m_data(std::move(data)), m_serial(settings.serial)
{
    m_receiver.SetHandlers([this](const HostFrameReceiver::Frame &f) { OnFrame(f); },
                           [this](const uint8_t *b, size_t n) {
                               if (m_trace)
                                   m_trace->Bytes(m_label, "DROP", b, n);
                           });
    // ReceiveBytes restarts this timer while a frame is incomplete. When it fires, the partial
    // frame is discarded, so that the next command is not taken for the rest of a broken one.
    m_interByteTimer.setSingleShot(true);
    connect(&m_interByteTimer, &QTimer::timeout, this, [this] { m_receiver.Reset(); });

    // Factory settings of a band handed out on a site.
    m_user.Set("Age", 35);
    m_user.Set("Height", 1700);
    m_user.Set("Weight", 650);
    m_user.Set("Practice", 1);
    m_user.Set("History", 0);
    m_sys.Set("sending_flag", 2);
    m_sys.Set("SIMode", 0);
    m_sys.Set("beacon_mode", 0);
    m_sys.Set("record_mode", 1);
    m_sys.Set("sending_interval", 0);
    m_sys.Set("Threshold", 2);
    m_sys.Set("BeltWarning", 10);
    m_pwi.Set("job_grade", 2);
    m_modeParams.Set("compatible_flag", 4);
    m_modeParams.Set("job_intensity", 1);
    m_cal.Set("AccelerationX", 12);
    m_cal.Set("AccelerationY", -8);
    m_cal.Set("AccelerationZ", 20);
    m_cal.Set("GeomagneX", 100);
    m_cal.Set("GeomagneY", -50);
    m_cal.Set("GeomagneZ", 30);
    m_cal.Set("GyroX", 3);
    m_cal.Set("GyroY", -2);
    m_cal.Set("GyroZ", 1);
    m_cal.Set("Humidity", 5);
    m_cal.Set("Pressure", 120);
    m_cal.Set("Temp", -3);
    m_cal.Set("WBGT", 10);
    m_cal.Set("PulseGain", 100);
    // Must come after the factory values, since it replaces three of them.
    if (settings.oddParams) {
        m_sys.Set("sending_flag", 1);
        m_sys.Set("beacon_mode", 5);
        m_cal.Set("WBGT", 250);
    }
    std::strncpy(m_tag, "SITE-A01", sizeof m_tag - 1);
    // Gives an id from 1000 to 1999, inside the limit of 131071 that SetAdvertise enforces. Seed
    // 12345 gives 1345.
    m_advertiseId = 1000 + static_cast<uint32_t>(settings.data.seed % 1000);
    static constexpr uint8_t kUuid[16] = {0x6E, 0x40, 0x00, 0x01, 0xB5, 0xA3, 0xF3, 0x93,
                                          0xE0, 0xA9, 0xE5, 0x0E, 0x24, 0xDC, 0xCA, 0x9E};
    std::memcpy(m_uuid.data(), kUuid, 16);

    // The band's clock starts where its stored data ends, so live records
    // continue the shift.
    const uint32_t end =
        m_data.settings.startTime + static_cast<uint32_t>(std::llround(std::max(0.0, m_data.settings.hours) * 3600.0));
    // Only the difference to the computer's clock is kept. With a start time of 1700000000 and 8
    // stored hours, the end is 1700028800, and ClockNow returns that value now and counts on from
    // there.
    m_clockOffset = static_cast<int64_t>(end) - QDateTime::currentSecsSinceEpoch();

    m_secondTimer.setInterval(1000);
    m_motionTimer.setInterval(288); // three 96 ms samples per motion record
    connect(&m_secondTimer, &QTimer::timeout, this, &BandModel::OnStreamSecond);
    connect(&m_motionTimer, &QTimer::timeout, this, &BandModel::OnStreamMotion);
}

BandModel::~BandModel() = default;

void BandModel::SetTrace(TraceLog *trace, const QString &label)
{
    m_trace = trace;
    m_label = label;
}

// Needs no timer of its own: it follows the computer's clock, shifted by an offset that the
// constructor and SetClock set.
uint32_t BandModel::ClockNow() const
{
    return static_cast<uint32_t>(QDateTime::currentSecsSinceEpoch() + m_clockOffset);
}

// Takes input in pieces of any size, so a frame may span several calls. Each piece that leaves a
// frame open restarts the timeout, which therefore measures the silence since the last bytes and
// not the age of the frame.
void BandModel::ReceiveBytes(const uint8_t *data, size_t n)
{
    if (m_vanished || n == 0)
        return;
    m_receiver.Feed(data, n);
    if (m_receiver.InFrame())
        m_interByteTimer.start(m_settings.interByteTimeoutMs);
    else
        m_interByteTimer.stop();
}

void BandModel::SetFirmware(uint32_t version, const QByteArray &sha256)
{
    m_fwVersion = version;
    m_imageSha = sha256;
    if (m_trace)
        m_trace->Note(m_label,
                      QStringLiteral("firmware version %1 image sha256 %2")
                          .arg(version)
                          .arg(QString::fromLatin1(sha256.toHex())));
}

void BandModel::OnLinkUp()
{
    // Also a vanished band plugged in again: it answers afresh.
    m_vanished = false;
    // Bytes left from before the link came up must not be joined to the first command on the new
    // link.
    m_receiver.Reset();
}

// ---------------------------------------------------------------- sending

void BandModel::Send(uint8_t code, const uint8_t *payload, size_t n)
{
    // A vanished band stays silent even if a timer or handler still tries to send.
    if (m_vanished || !m_front)
        return;
    QByteArray f = wire::BandFrame(code, payload, n);
    // Counted before the drop check below, so a dropped frame still takes its number in the
    // corruptEvery sequence.
    ++m_framesSent;
    const FaultSettings &faults = m_settings.faults;
    const uint8_t command = static_cast<uint8_t>(code - 0x40);
    // Replies are numbered from 1 per command, which leaves number 0 free to mean the arrival of
    // the command itself in OnFrame. Live records go out with code 0x6A and so count as replies to
    // command 0x2A, also while the sensing stream runs.
    const ReplyFault reply{command, ++m_repliesSent[command]};
    const QString which = QStringLiteral("reply %1 to command %2").arg(reply.nth).arg(command, 2, 16, QLatin1Char('0'));
    if (faults.dropAt.contains(reply)) {
        Note(which + QStringLiteral(" dropped on request"));
        return;
    }
    // With corruptEvery at 3, frames 3, 6 and 9 are altered, counted over all codes together. The
    // list in corruptAt picks single replies instead, and only those are noted in the trace.
    const int every = faults.corruptEvery;
    if ((every > 0 && m_framesSent % static_cast<uint64_t>(every) == 0) || faults.corruptAt.contains(reply)) {
        f[f.size() - 2] = static_cast<char>(f[f.size() - 2] ^ 0x5A);
        if (faults.corruptAt.contains(reply))
            Note(which + QStringLiteral(" corrupted on request"));
    }
    m_front->SendFrame(f);
    if (faults.repeatCodes.contains(command)) {
        Note(which + QStringLiteral(" sent twice on request"));
        m_front->SendFrame(f);
    }
    // These faults act after the frame was handed to the front, so they strike once the reply is
    // on its way. If both are asked for the same reply, vanishing wins.
    if (faults.vanishAt.contains(reply))
        VanishNow(which + QStringLiteral(" sent; vanishing on request"));
    else if (faults.linkDropAt.contains(reply))
        LoseLinkNow(which + QStringLiteral(" sent; link dropped on request"));
}

// The gentler of the two losses: m_vanished stays false and the erase generation is not raised, so
// a pending erase step or GPS progress timer still runs. VanishNow ends those too.
void BandModel::LoseLinkNow(const QString &why)
{
    if (m_vanished)
        return;
    Note(why);
    // The band stops what it streams and forgets a frame half received;
    // stored data, an erase under way and its state stay as they are.
    StopStream();
    m_receiver.Reset();
    if (m_front)
        m_front->LoseLink();
}

void BandModel::VanishNow(const QString &why)
{
    if (m_vanished)
        return;
    Note(why);
    StopStream();
    ++m_eraseGeneration; // the erase under way ends with the power
    // Forgets the steps already done. The data itself is cleared only by the last step, so an
    // erase begun after the band is back counts its steps from the start again.
    m_eraseLeft.fill(-1);
    m_state = kIdle;
    // Set before the front is told, so that nothing more is sent or received until OnLinkUp clears
    // it.
    m_vanished = true;
    if (m_front)
        m_front->Vanish(m_settings.faults.vanishBackMs);
}

void BandModel::Send(uint8_t code, const QByteArray &payload)
{
    Send(code, reinterpret_cast<const uint8_t *>(payload.constData()), static_cast<size_t>(payload.size()));
}

void BandModel::SendStatus(uint8_t ack, uint8_t status)
{
    // The host reads a one-byte status on the older acknowledgements and the
    // five-byte result form from 0x53 on.
    // An error status may come in a reply of another length (some firmware
    // pads its replies); "more to erase" (0x10) keeps the usual form.
    uint8_t p[64] = {status};
    // Acknowledgement 0x4C thus carries one byte and 0x67 five, the status first and zeros after
    // it. With statusLength at 8, an error status goes out as 8 bytes, while status 0 and "more to
    // erase" keep their usual length.
    const int shaped = m_settings.shapes.statusLength;
    const size_t n = shaped > 0 && status != 0 && status != 0x10 ? static_cast<size_t>(shaped) : ack < 0x53 ? 1 : 5;
    Send(ack, p, n);
}

// ---------------------------------------------------------------- receiving

void BandModel::OnFrame(const HostFrameReceiver::Frame &f)
{
    if (m_trace)
        m_trace->Bytes(m_label, f.checksumOk ? "RX" : "RX-BADSUM", f.raw, f.rawLength);
    // The order of the checks below decides which answer wins: requested faults on arrival first,
    // then ignored codes, checksum (4), unknown code (1), length (2), and the requested failure
    // last. A malformed frame therefore gets its own status even when its code is listed in
    // failCodes.
    const uint8_t ack = static_cast<uint8_t>(f.code + 0x40);
    // Reply number 0 stands for the command's arrival. The counter makes this happen once only, so
    // the host can repeat the command after the band is back and get an answer. A frame with a bad
    // checksum triggers it as well.
    if (m_settings.faults.vanishAt.contains(ReplyFault{f.code, 0}) && ++m_commandsSeen[f.code] == 1) {
        VanishNow(QStringLiteral("command %1 arrived; vanishing on request").arg(f.code, 2, 16, QLatin1Char('0')));
        return;
    }
    if (m_settings.faults.linkDropAt.contains(ReplyFault{f.code, 0}) && !m_linkDropArrived.contains(f.code)) {
        m_linkDropArrived.insert(f.code);
        LoseLinkNow(
            QStringLiteral("command %1 arrived; link dropped on request").arg(f.code, 2, 16, QLatin1Char('0')));
        return;
    }
    if (m_settings.faults.ignoredCodes.contains(f.code)) {
        if (m_trace)
            m_trace->Note(m_label,
                          QStringLiteral("command %1 ignored on request").arg(f.code, 2, 16, QLatin1Char('0')));
        return;
    }
    if (!f.checksumOk) {
        SendStatus(ack, 4);
        return;
    }
    const int expected = ExpectedLength(f.code);
    if (expected == kNotSupported) {
        SendStatus(ack, 1);
        return;
    }
    // A GPS block may have 1 to 3072 bytes and an identifier payload is judged by its content;
    // every other command must match its length exactly.
    const bool lengthOk = expected == kIdPayload
        ? wire::IsHostId(f.payload, f.length)
        : expected == kGpsBlock ? f.length >= 1 && f.length <= 3072
                                : f.length == static_cast<size_t>(expected);
    if (!lengthOk) {
        SendStatus(ack, 2);
        return;
    }
    // Checked last and answered without dispatch, so the failing command changes nothing in the
    // band.
    const auto fail = m_settings.faults.failCodes.constFind(f.code);
    if (fail != m_settings.faults.failCodes.constEnd()) {
        Note(QStringLiteral("command %1 failed with status %2 on request")
                 .arg(f.code, 2, 16, QLatin1Char('0'))
                 .arg(*fail, 2, 16, QLatin1Char('0')));
        SendStatus(ack, *fail);
        return;
    }
    Dispatch(f.code, f.payload, f.length);
}

void BandModel::Note(const QString &text)
{
    if (m_trace)
        m_trace->Note(m_label, text);
}

// Expects a frame that OnFrame has already checked for code and length. Handlers shared by two
// command groups, such as Content, get the acknowledgement code and a flag that selects the system
// log instead of the stored kinds.
void BandModel::Dispatch(uint8_t code, const uint8_t *p, size_t n)
{
    const uint8_t ack = static_cast<uint8_t>(code + 0x40);
    switch (code) {
    case 0x07: SetClock(p, n); break;
    case 0x0B: SetSerial(p, n); break;
    case 0x0C: ConnectionCheck(p, n); break;
    case 0x0F:
        // A software reset ends what runs and keeps the link: the host goes
        // on to erase the stored data right after this reply.
        StopStream();
        ++m_eraseGeneration;
        m_eraseLeft.fill(-1);
        m_state = kIdle;
        Note(QStringLiteral("software reset; stored data kept until erased"));
        SendStatus(ack, 0);
        break;
    case 0x10: ChangeMode(p, n); break;
    case 0x21: SetRecord(ack, p, n, m_user); break;
    case 0x22: SendRecord(ack, m_user); break;
    case 0x23: StorageInfo(); break;
    case 0x24: Content(ack, p, n, false); break;
    case 0x25: End(ack, p, n, false); break;
    case 0x26: Erase(ack, p, n, false); break;
    case 0x27: SetAdvertise(p, n); break;
    case 0x28:
        if (m_settings.overUsb && !m_settings.shapes.usbSensing) {
            // The band streams over Bluetooth only.
            Note(QStringLiteral("sensing start over USB refused"));
            SendStatus(ack, 5);
            break;
        }
        // Acknowledged before the stream starts, so the host sees the reply ahead of the first
        // record.
        SendStatus(ack, 0);
        StartStream(Stream::Sensing);
        break;
    case 0x29:
        // Ends whichever stream is running, since there is only one; the state is set afterwards
        // because StopStream leaves it alone.
        StopStream();
        m_state = kSensingStopped;
        SendStatus(ack, 0);
        break;
    case 0x2A: SensingData(p, n); break;
    case 0x2B: SetTag(p, n); break;
    case 0x2C: {
        uint8_t r[64] = {};
        // Layout: id at 0, tag at 4, UUID at 17, power at 33, zeros elsewhere. A reply needs at
        // least 34 bytes to hold them all; tagReplyBytes sets how many are sent.
        Put<uint32_t>(r, m_advertiseId);
        std::memcpy(r + 4, m_tag, 11);
        std::memcpy(r + 17, m_uuid.data(), 16);
        r[33] = static_cast<uint8_t>(m_power);
        Send(ack, r, static_cast<size_t>(m_settings.shapes.tagReplyBytes));
        break;
    }
    case 0x2D: SetRecord(ack, p, n, m_sys); break;
    case 0x2E: SendRecord(ack, m_sys); break;
    case 0x2F: SetRecord(ack, p, n, m_cal); break;
    case 0x30: SendRecord(ack, m_cal); break;
    case 0x31: SetRecord(ack, p, n, m_modeParams); break;
    case 0x32: SendRecord(ack, m_modeParams); break;
    case 0x33: RasInfo(); break;
    case 0x34: Content(ack, p, n, true); break;
    case 0x35: End(ack, p, n, true); break;
    case 0x36: Erase(ack, p, n, true); break;
    case 0x37: SetRecord(ack, p, n, m_pwi); break;
    case 0x38: SendRecord(ack, m_pwi); break;
    case 0x39:
        // Called before each GPS handler because it also counts the frame; on false the handler
        // must not run, as the frame was refused or is to stay unanswered.
        if (GpsFrameAnswered(ack))
            GpsAddress(p);
        break;
    case 0x3A:
        if (GpsFrameAnswered(ack))
            GpsData(p, n);
        break;
    case 0x3B:
        if (GpsFrameAnswered(ack))
            GpsStart();
        break;
    default: SendStatus(ack, 1); break;
    }
}

// ---------------------------------------------------------------- settings

void BandModel::SetRecord(uint8_t ack, const uint8_t *p, size_t n, BandRecord &record)
{
    if (n != record.Size()) {
        SendStatus(ack, 2);
        return;
    }
    // The whole record is judged before any of it is stored, so a refused record leaves the old
    // values in place.
    if (!record.Accepts(p)) {
        SendStatus(ack, 3);
        return;
    }
    record.Assign(p);
    SendStatus(ack, 0);
}

void BandModel::SendRecord(uint8_t ack, const BandRecord &record) { Send(ack, record.Bytes(), record.Size()); }

void BandModel::SetClock(const uint8_t *p, size_t)
{
    const int year = Get<uint16_t>(p);
    const int month = p[2], day = p[3], hour = p[4], minute = p[5], second = p[6];
    const int bias = Get<int16_t>(p + 7);
    // The band's calendar runs from 2024 to 2037; a bias is at most a day's half.
    const QDate date(year, month, day);
    if (year < 2024 || year > 2037 || !date.isValid() || hour > 23 || minute > 59 || second > 59 || bias < -840 ||
        bias > 720) {
        SendStatus(0x47, 3);
        return;
    }
    // The record holds the PC's local time; UTC = local + bias.
    const QDateTime local(date, QTime(hour, minute, second), Qt::UTC);
    // The bias is in minutes. Local time 09:00 with a bias of -540 gives 00:00 UTC, as -540 * 60
    // takes off 32400 seconds. Only the offset is stored, so live records that start later follow
    // the new clock.
    const int64_t utc = local.toSecsSinceEpoch() + static_cast<int64_t>(bias) * 60;
    m_clockOffset = utc - QDateTime::currentSecsSinceEpoch();
    Note(QStringLiteral("clock %1 bias %2 utc %3")
             .arg(local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
             .arg(bias)
             .arg(QDateTime::fromSecsSinceEpoch(utc, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    SendStatus(0x47, 0);
}

void BandModel::SetSerial(const uint8_t *p, size_t)
{
    QByteArray text;
    // All 14 bytes may be text, so a serial of full length carries no terminating zero.
    if (!ValidText(p, 14, 14, &text)) {
        SendStatus(0x4B, 3);
        return;
    }
    m_serial = QString::fromLatin1(text);
    Note(QStringLiteral("serial %1").arg(m_serial));
    SendStatus(0x4B, 0);
}

void BandModel::SetTag(const uint8_t *p, size_t)
{
    QByteArray text;
    if (!ValidText(p, 20, 11, &text)) {
        SendStatus(0x6B, 3);
        return;
    }
    // Cleared first, so a shorter tag leaves no tail of the previous one for the 0x2C reply, which
    // copies 11 bytes whatever the length of the text.
    std::memset(m_tag, 0, sizeof m_tag);
    std::memcpy(m_tag, text.constData(), static_cast<size_t>(text.size()));
    Note(QStringLiteral("tag %1").arg(QString::fromLatin1(text)));
    SendStatus(0x6B, 0);
}

void BandModel::SetAdvertise(const uint8_t *p, size_t)
{
    // Layout: id at 0, change flag at 4, UUID at 5 to 20, signed power at 21. All checks come
    // before the first assignment, so a refused record changes nothing.
    const uint32_t id = Get<uint32_t>(p);
    const uint8_t flag = p[4];
    // Bytes 22-29 are reserved and must be zero.
    if (std::any_of(p + 22, p + 30, [](uint8_t b) { return b != 0; })) {
        Note(QStringLiteral("advertise record with reserved bytes set refused"));
        SendStatus(0x67, 2);
        return;
    }
    if (id > 131071 || flag > 1) {
        SendStatus(0x67, 3);
        return;
    }
    m_advertiseId = id;
    if (flag == 1) { // the UUID and the power change only when asked to
        std::memcpy(m_uuid.data(), p + 5, 16);
        m_power = static_cast<int8_t>(p[21]);
    } else if (std::memcmp(m_uuid.data(), p + 5, 16) != 0 || static_cast<int8_t>(p[21]) != m_power) {
        Note(QStringLiteral("uuid and power of the record left alone (change flag 0)"));
    }
    Note(QStringLiteral("advertise id %1 uuid %2 power %3")
             .arg(m_advertiseId)
             .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(m_uuid.data()), 16).toHex()))
             .arg(m_power));
    SendStatus(0x67, 0);
}

void BandModel::ConnectionCheck(const uint8_t *, size_t)
{
    if (m_settings.faults.refuseConnection) {
        SendStatus(0x4C, 5);
        return;
    }
    uint8_t r[17] = {};
    const QByteArray s = m_serial.toLatin1();
    // The serial fills bytes 0 to 13, padded with zeros when shorter and cut when longer, so that
    // it cannot run into the state at byte 14.
    std::memcpy(r, s.constData(), std::min<size_t>(14, static_cast<size_t>(s.size())));
    Put<uint16_t>(r + 14, m_state);
    r[16] = static_cast<uint8_t>(m_sys.Get("SIMode"));
    Send(0x4C, r, sizeof r);
}

void BandModel::ChangeMode(const uint8_t *p, size_t)
{
    const uint8_t mode = p[0];
    if (mode < kModeBoot || mode > kModeDfu) {
        SendStatus(0x50, 3);
        return;
    }
    // The reply must go out before the front restarts the band, because the restart comes last and
    // the host would otherwise wait for an answer.
    SendStatus(0x50, 0);
    StopStream();
    // Turns pending erase and GPS timers into no-ops: each compares the number it captured with
    // this one. Without it, a reply from before the restart could arrive after it.
    ++m_eraseGeneration;
    m_eraseLeft.fill(-1);
    m_state = kIdle;
    m_mode = mode;
    m_receiver.Reset();
    if (m_trace)
        m_trace->Note(m_label, QStringLiteral("restart into mode %1").arg(mode));
    if (m_front)
        m_front->Restart(mode);
}

// ---------------------------------------------------------------- storage

StoredKind *BandModel::KindFor(uint8_t code, bool ras)
{
    // The log is reached only through commands 0x34 to 0x36 and the kinds only through 0x24 to
    // 0x26; a code from the other group gives null, which the callers answer with status 3.
    if (ras)
        return code == kRasKindCode ? &m_data.ras : nullptr;
    const int i = KindIndexOfCode(code);
    return i < 0 ? nullptr : &m_data.kinds[i];
}

void BandModel::StorageInfo()
{
    // Eight bytes per kind: the length at 0, zeros at 4 and 5, the number of chunks at 6. The
    // count uses the same chunk setting as Content.
    uint8_t r[32] = {};
    for (int i = 0; i < kKindCount; ++i) {
        const uint32_t len = static_cast<uint32_t>(m_data.kinds[i].bytes.size());
        Put<uint32_t>(r + 8 * i, len);
        Put<uint16_t>(r + 8 * i + 6, ChunkCount(len, m_settings.chunk));
    }
    Send(0x63, r, sizeof r);
}

void BandModel::RasInfo()
{
    uint8_t r[8] = {};
    const uint32_t len = static_cast<uint32_t>(m_data.ras.bytes.size());
    Put<uint32_t>(r, len);
    Put<uint16_t>(r + 6, ChunkCount(len, m_settings.chunk));
    Send(0x73, r, sizeof r);
}

void BandModel::Content(uint8_t ack, const uint8_t *p, size_t, bool ras)
{
    // The host names an offset in each request and the band keeps no read position, so a chunk can
    // be asked for again after a lost reply. An empty kind fails at offset 0 already, because the
    // offset must lie below the size.
    StoredKind *k = KindFor(p[0], ras);
    const uint32_t offset = Get<uint32_t>(p + 1);
    if (!k || offset >= k->bytes.size()) {
        SendStatus(ack, 3);
        return;
    }
    const uint32_t len = static_cast<uint32_t>(k->bytes.size());
    const uint32_t chunk = EffectiveChunk(len, m_settings.chunk);
    // The last chunk is whatever is left. With 10005 bytes and an effective chunk of 1000, offset
    // 10000 leaves 5 bytes, which takes the padded path below.
    const uint32_t n = std::min(chunk, len - offset);
    if (n == 5) {
        // Five payload bytes with a nonzero first byte read as an error
        // report to the host; a zero byte more (which it drops as surplus
        // and which adds nothing to the data total) keeps it data.
        uint8_t padded[6] = {};
        std::memcpy(padded, k->bytes.data() + offset, 5);
        Send(ack, padded, 6);
    } else {
        Send(ack, k->bytes.data() + offset, n);
    }
    // Counts stored bytes without the padding, over all kinds and the log, and also when Send
    // dropped the reply on request. Repeated chunks count again.
    m_storedBytesSent += n;
    const qint64 limit = m_settings.faults.vanishAfter;
    if (limit >= 0 && m_storedBytesSent >= static_cast<uint64_t>(limit) && !m_vanished)
        VanishNow(QStringLiteral("vanishing after %1 stored-data bytes").arg(m_storedBytesSent));
    const qint64 dropAt = m_settings.faults.linkDropAfter;
    if (dropAt >= 0 && m_storedBytesSent >= static_cast<uint64_t>(dropAt) && !m_linkDroppedAfterBytes) {
        // The total stays above the limit from here on, so without this flag every later chunk
        // would drop the link again.
        m_linkDroppedAfterBytes = true;
        LoseLinkNow(QStringLiteral("link dropped after %1 stored-data bytes").arg(m_storedBytesSent));
    }
}

void BandModel::End(uint8_t ack, const uint8_t *p, size_t, bool ras)
{
    StoredKind *k = KindFor(p[0], ras);
    if (!k) {
        SendStatus(ack, 3);
        return;
    }
    // Total of the kind's stored bytes, as a complete download adds them up;
    // eight bytes, so that it never looks like the five-byte result form.
    uint8_t r[8] = {};
    Put<uint16_t>(r, DataTotal(k->bytes));
    Put<uint32_t>(r + 4, static_cast<uint32_t>(k->bytes.size()));
    Send(ack, r, sizeof r);
}

void BandModel::Erase(uint8_t ack, const uint8_t *p, size_t, bool ras)
{
    StoredKind *k = KindFor(p[0], ras);
    if (!k) {
        SendStatus(ack, 3);
        return;
    }
    const int slot = ras ? kRasSlot : KindIndexOfCode(p[0]);
    // Below zero means that no erase is under way for this slot, so the first request works out
    // the number of steps. 130000 bytes give 2: two requests are answered "more to erase" and the
    // third clears the data. An empty kind gives 0 and finishes on its first request.
    if (m_eraseLeft[slot] < 0) {
        // Flash is erased a 64 KiB block per step, each request doing one and
        // answering "more to erase"; the request after the last block finishes.
        // The band's own table of steps per kind (--erase-steps defaults)
        // counts the same steps whatever the kind holds.
        static constexpr int kDefaultSteps[kKindCount] = {29, 450, 5, 5};
        if (m_settings.shapes.eraseDefaults && !ras)
            m_eraseLeft[slot] = k->bytes.empty() ? 0 : kDefaultSteps[slot];
        else
            m_eraseLeft[slot] = static_cast<int>((k->bytes.size() + 65535) / 65536);
    }
    // Captured by value, so the delayed step can tell whether the band was reset in the meantime.
    // In that case it does nothing and the request stays unanswered.
    const uint32_t generation = m_eraseGeneration;
    QTimer::singleShot(m_settings.eraseStepMs, this, [this, ack, slot, ras, generation] {
        if (generation == m_eraseGeneration)
            EraseStep(ack, slot, ras);
    });
}

void BandModel::EraseStep(uint8_t ack, int slot, bool ras)
{
    if (m_eraseLeft[slot] > 0) {
        --m_eraseLeft[slot];
        SendStatus(ack, 0x10);
        return;
    }
    // Reached by the request after the last block. Only here does the data go; until then it can
    // still be read in full.
    StoredKind &k = ras ? m_data.ras : m_data.kinds[slot];
    k.bytes.clear();
    k.bytes.shrink_to_fit();
    k.records = k.gapSlots = 0;
    k.firstTime = k.lastTime = 0;
    // Marks the slot as idle again, so a later erase counts its steps from the size at that time.
    m_eraseLeft[slot] = -1;
    SendStatus(ack, 0);
}

// ---------------------------------------------------------------- streams

void BandModel::SensingData(const uint8_t *p, size_t)
{
    if (m_settings.overUsb && !m_settings.shapes.usbSensing) {
        Note(QStringLiteral("Bluetooth sending over USB refused"));
        SendStatus(0x6A, 5);
        return;
    }
    if (p[0] > 1) {
        SendStatus(0x6A, 3);
        return;
    }
    // Sent before the stream starts or stops, so the acknowledgement is not preceded by a record
    // of a newly started stream.
    SendStatus(0x6A, 0);
    if (p[0] == 1) {
        StartStream(Stream::Ble);
    } else {
        StopStream();
        m_state = kBleStopped;
    }
}

void BandModel::StartStream(Stream s)
{
    // A start while streaming begins afresh, with new live data and counters reset, and both
    // timers run from zero.
    StopStream();
    m_stream = s;
    m_state = s == Stream::Sensing ? kSensingRunning : kBleSending;
    // A stored end level of 0 is replaced by 100; otherwise the stream would end with status 7 at
    // its first second.
    const uint8_t battery = m_data.endBattery ? m_data.endBattery : 100;
    m_live = std::make_unique<WorkShift>(m_settings.data.seed ^ 0x5EED, ClockNow(), battery,
                                         m_settings.shapes.edgeValues);
    // With the edge values the sequence is about to wrap: 65534, 65535, 0, 1 ...
    m_liveSequence = m_settings.shapes.edgeValues ? 65534 : 1;
    m_motionRecordsSent = 0;
    m_streamSeconds = 0;
    m_lastNotifiedLevel = 0;
    m_secondTimer.start();
    m_motionTimer.start();
}

void BandModel::StopStream()
{
    // The timer handlers test this value and return when it is None. The state is left alone,
    // since the callers need different ones: idle, stopped, or unchanged after a lost link.
    m_stream = Stream::None;
    m_secondTimer.stop();
    m_motionTimer.stop();
}

void BandModel::OnStreamSecond()
{
    if (m_stream == Stream::None || !m_live)
        return;
    // Taken every second, also when no record is due, so the simulated shift moves on at the same
    // pace whatever the sending period.
    const Reading r = m_live->NextSecond();
    ++m_streamSeconds;
    const bool circumstance = m_sys.Get("SIMode") != 0;

    // The band ends a stream on its own when asked to fail, and when its
    // battery is really flat (a very long stored shift drains it).
    const FaultSettings &f = m_settings.faults;
    // The requested fault is tested first and so wins over a flat battery. With
    // streamFaultAfterSec at 10, ten seconds pass normally and the eleventh ends the stream.
    uint8_t endStatus = 0;
    if (f.streamFaultStatus && m_streamSeconds > f.streamFaultAfterSec)
        endStatus = f.streamFaultStatus;
    else if (r.battery <= kFlatBattery)
        endStatus = 7;
    if (endStatus) {
        // Remembered because StopStream sets the stream to None, while the final state depends on
        // which one ran.
        const Stream was = m_stream;
        StopStream();
        m_state = was == Stream::Sensing ? kSensingStopped : kBleStopped;
        SendStatus(0x7C, endStatus);
        return;
    }

    // Bluetooth sending follows the detailed-data period; sensing is per second.
    const int64_t interval = m_sys.Get("sending_interval");
    const int period = m_stream == Stream::Ble ? (interval == 1 ? 30 : interval == 2 ? 60 : 1) : 1;
    // Subtracting 1 sends a record in the very first second: with a period of 30, at seconds 1, 31
    // and 61.
    if ((m_streamSeconds - 1) % period == 0) {
        uint8_t rec[40];
        EncodeReading(r, circumstance, rec);
        Send(0x6A, rec, sizeof rec);
        SendOddLiveRecords(rec);
    }
    if (m_stream == Stream::Ble) {
        const int every = m_settings.notifyEverySec;
        // An alert needs a level above the threshold and above that of the second before. With a
        // threshold of 2, the levels 1, 3, 3, 4, 2, 3 raise alerts at the first 3, at 4 and at the
        // last 3.
        const bool alert = r.heatIndex > m_sys.Get("Threshold") && r.heatIndex > m_lastNotifiedLevel;
        const bool due = every > 0 && m_streamSeconds % every == 0;
        if (alert || due) {
            uint8_t note[kNotificationSize];
            EncodeNotification(r, circumstance, note);
            Send(0x6A, note, sizeof note);
        }
        // Updated every second and not just after a notification, so a level that falls and rises
        // again alerts anew.
        m_lastNotifiedLevel = r.heatIndex;
    }
}

void BandModel::SendOddLiveRecords(const uint8_t second[40])
{
    // Records of other firmware versions and other features, which a host
    // must pass over: one byte short, one byte long, a 40-byte record of
    // another kind, an 18-byte record that is no notification.
    const ShapeSettings &s = m_settings.shapes;
    // One byte larger than a proper record and zeroed, so the long variant ends in a zero byte.
    uint8_t buf[41] = {};
    std::memcpy(buf, second, 40);
    if (s.second39)
        Send(0x6A, buf, 39);
    if (s.second41)
        Send(0x6A, buf, 41);
    if (s.secondNoMarker) {
        buf[0] = 0xA7;
        Send(0x6A, buf, 40);
        buf[0] = second[0];
    }
    if (s.oddNote) {
        uint8_t note[kNotificationSize] = {};
        std::memcpy(note, second, kNotificationSize);
        note[0] = 0x72;
        Send(0x6A, note, sizeof note);
    }
}

void BandModel::OnStreamMotion()
{
    if (m_stream == Stream::None || !m_live)
        return;
    MotionSample s[3];
    m_live->NextMotion(s);
    uint8_t rec[kLiveMotionRecordSize];
    EncodeLiveMotion(ClockNow(), m_liveSequence++, s, m_live->DeltaH(), rec);
    Send(0x6A, rec, sizeof rec);
    // A record lost on the way: the host sees the sequence jump by two.
    const int gapEvery = m_settings.faults.motionGapEvery;
    // The record went out with its own number; only the next number is skipped. With
    // motionGapEvery at 5 and a start at 1, the host sees 1 to 5 and then 7.
    if (gapEvery > 0 && ++m_motionRecordsSent % gapEvery == 0)
        ++m_liveSequence;
}

// ---------------------------------------------------------------- GPS receiver

namespace {
// The five flash addresses the GPS receiver's images go to.
constexpr uint32_t kGpsAddresses[] = {0x1C20000, 0x1C2B000, 0x1C2C000, 0x1C34000, 0x1DAB000};
constexpr int kGpsBlockBytes = 3072;
} // namespace

bool BandModel::GpsFrameAnswered(uint8_t ack)
{
    // Numbers address, data and start frames together from 1. With errorAt at 2, the address is
    // accepted and the first block is refused with status 3, its bytes not stored.
    ++m_gpsFrames;
    const GpsSettings &g = m_settings.gps;
    if (g.silentAt == m_gpsFrames) {
        if (m_trace)
            m_trace->Note(m_label, QStringLiteral("GPS frame %1 left unanswered on request").arg(m_gpsFrames));
        return false;
    }
    if (g.errorAt == m_gpsFrames) {
        if (m_trace)
            m_trace->Note(m_label, QStringLiteral("GPS frame %1 refused on request").arg(m_gpsFrames));
        SendStatus(ack, 3);
        return false;
    }
    return true;
}

void BandModel::GpsAddress(const uint8_t *p)
{
    // Ends the image before, even if the new address is then refused; in that case later blocks
    // get status 1 until a valid address arrives.
    CloseGpsImage();
    const uint32_t address = Get<uint32_t>(p);
    if (std::find(std::begin(kGpsAddresses), std::end(kGpsAddresses), address) == std::end(kGpsAddresses)) {
        if (m_trace)
            m_trace->Note(
                m_label,
                QStringLiteral("GPS address %1 is none of the receiver's").arg(address, 8, 16, QLatin1Char('0')));
        SendStatus(0x79, 3);
        return;
    }
    m_gpsAddressSet = true;
    m_gpsAddress = address;
    m_gpsShortBlock = false;
    // Naming an address again starts its image over instead of appending to it.
    m_gpsImages[address].clear();
    SendStatus(0x79, 0);
}

void BandModel::GpsData(const uint8_t *p, size_t n)
{
    // Blocks come whole: every block but the last of an image is 3072
    // bytes, so a block after a short one means the host (or a link) cut one.
    if (!m_gpsAddressSet || m_gpsShortBlock) {
        if (m_trace)
            m_trace->Note(m_label,
                          m_gpsAddressSet ? QStringLiteral("GPS block after a short block")
                                          : QStringLiteral("GPS block before an address"));
        SendStatus(0x7A, m_gpsAddressSet ? 2 : 1);
        return;
    }
    // An image of 7000 bytes comes as 3072, 3072 and 856; the last one sets this flag, and only a
    // new address clears it. An image of exactly 6144 bytes ends without a short block, which is
    // fine, as the next address or start closes it.
    m_gpsShortBlock = n < static_cast<size_t>(kGpsBlockBytes);
    m_gpsImages[m_gpsAddress].append(reinterpret_cast<const char *>(p), static_cast<qsizetype>(n));
    SendStatus(0x7A, 0);
}

void BandModel::CloseGpsImage()
{
    if (!m_gpsAddressSet)
        return;
    // Cleared first, so closing twice writes the file only once.
    m_gpsAddressSet = false;
    const QByteArray &image = m_gpsImages[m_gpsAddress];
    // Address 0x1C20000 gives "01C20000.bin"; the trace uses just the eight digits.
    const QString name = QString::asprintf("%08X.bin", m_gpsAddress);
    if (m_trace)
        m_trace->Note(m_label, QStringLiteral("GPS image at %1: %2 bytes").arg(name.left(8)).arg(image.size()));
    if (m_settings.gps.dir.isEmpty())
        return;
    QFile f(QDir(m_settings.gps.dir).filePath(name));
    // A failed write is only noted in the trace, and the host's transfer goes on as if it had
    // worked. The directory must exist already, since QFile does not create it.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(image) != image.size()) {
        if (m_trace)
            m_trace->Note(m_label, QStringLiteral("cannot write %1").arg(f.fileName()));
    }
}

void BandModel::GpsStart()
{
    CloseGpsImage();
    for (uint32_t address : kGpsAddresses) {
        // An address that was named counts as present even if no block followed. On a missing
        // image the others are kept, so the host can send the missing one and start again.
        if (m_gpsImages.find(address) == m_gpsImages.end()) {
            if (m_trace)
                m_trace->Note(
                    m_label, QStringLiteral("GPS start without the image at %1").arg(address, 8, 16, QLatin1Char('0')));
            SendStatus(0x7B, 3);
            return;
        }
    }
    m_gpsImages.clear();
    // Progress texts (a colour kind and zero-terminated text) while the
    // receiver flashes, then the result. Kinds above 2 mean failure to the
    // host, so a good run uses 0 to 2 only.
    struct Step {
        uint8_t kind;
        const char *text;
    };
    static const Step kSteps[] = {
        {0, "GPS download agent started"}, {1, "Writing boot and partition images"}, {1, "Writing GNSS firmware 50%"},
        {2, "GNSS images verified"},       {2, "GPS receiver firmware updated"},
    };
    static const Step kRefused = {3, "GPS receiver did not accept the images"};
    // A refused run sends the first two texts and then kRefused, and no status follows; a good run
    // sends all five and then status 0.
    const bool refuse = m_settings.gps.progressError;
    const int count = refuse ? 3 : static_cast<int>(std::size(kSteps));
    const uint32_t generation = m_eraseGeneration;
    const int stepMs = m_settings.gps.stepMs;
    // The timers are all set at once, each a step later than the one before. With stepMs at 200
    // the texts leave at 200, 400 and so on up to 1000 ms, and the result at 1200 ms.
    for (int i = 0; i < count; ++i) {
        const Step &step = refuse && i == count - 1 ? kRefused : kSteps[i];
        // The step is captured by value, and its text points to a string literal, so both outlive
        // this function.
        QTimer::singleShot(stepMs * (i + 1), this, [this, step, generation] {
            if (generation != m_eraseGeneration)
                return;
            QByteArray p(1, static_cast<char>(step.kind));
            p += step.text;
            p += '\0';
            Send(0x7B, p);
        });
    }
    if (refuse)
        return;
    QTimer::singleShot(stepMs * (count + 1), this, [this, generation] {
        if (generation == m_eraseGeneration)
            SendStatus(0x7B, 0);
    });
}

} // namespace wd::sim
