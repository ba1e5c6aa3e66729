// wrendesk-cli sense: real-time sensing to standard output.
//
// The session stands where the sensing utility view stands: it starts
// sensing (0x28), registers the same live stream object (CLiveSensing) as
// the consumer of the live records, writes every record it reports at once, and stops sensing (0x29) when the time is up, when
// Ctrl+C or SIGTERM arrives, or when standard output is closed (`| head`), so
// the band is never left streaming. When the band ends sensing itself
// (storage full, battery low) the engine's message goes to standard error.
#include "app/app_core.h"
#include "cli/cli_command_parts.h"
#include "cli/cli_commands.h"
#include "cli/cli_console.h"
#include "cli/cli_session.h"
#include "cli/cli_stop_signals.h"
#include "data/record_format.h"
#include "sensing/live_records.h"
#include "sensing/live_sensing.h"
#include "sensing/notification_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace wd::cli {

namespace {

QList<QByteArray> Split(const char *line)
{
    QByteArray b(line);
    while (b.endsWith('\n') || b.endsWith('\r'))
        b.chop(1);
    return b.split(',');
}

// Writes the records in CSV (a header line before the first record of each
// kind; the first column names the kind) or JSON lines.
class CRecordWriter {
public:
    CRecordWriter(bool jsonl, bool motion, bool siMode) : m_bJson(jsonl), m_bMotion(motion), m_bSiMode(siMode) {}

    bool Failed() const { return m_bFailed; }
    int FailureErrno() const { return m_nErrno; }
    int Records() const { return m_nRecords; }

    void AddLiveRecord(const QByteArray &record)
    {
        const auto *p = reinterpret_cast<const uint8_t *>(record.constData());
        if (sensing::DecodeLiveSecond(p, int(record.size()))) {
            char line[wd::data::kMaxLineLength];
            const int n = wd::data::FormatRecordLine(wd::data::RecordLayout::Seconds, p, line, m_Time);
            line[n] = '\0';
            Emit("second", Split(wd::data::CsvHeader(0, m_bSiMode)), Split(line));
        } else if (record.size() == sensing::kLiveMotionSize && m_bMotion) {
            sensing::MotionSample s[sensing::kMotionSamplesPerRecord];
            sensing::UnpackMotionRecord(p, s, m_nPrevSequence);
            char stamp[20] = {};
            m_Time.Format(uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24, stamp);
            static const QList<QByteArray> header = {"Time_stamp", "Sequence", "AcclX", "AcclY",  "AcclZ",
                                                     "GyroX",      "GyroY",    "GyroZ", "delta_h"};
            for (const sensing::MotionSample &m : s) {
                QList<QByteArray> values{QByteArray(stamp, 19), QByteArray::number(uint16_t(m.value[0]))};
                for (int f = sensing::kAcclX; f < sensing::kMotionFieldCount; ++f)
                    values << QByteArray::number(m.value[f]);
                Emit("motion", header, values);
            }
        }
    }

    void AddNotification(const uint8_t *record)
    {
        static const QList<QByteArray> header = {"Time_stamp", "Level", "Heat_index", "Latitude", "Longitude"};
        QList<QByteArray> values;
        for (const QString &c : sensing::NotificationColumns(record))
            values << c.toUtf8();
        Emit("notification", header, values);
    }

private:
    static bool IsNumber(const QByteArray &v)
    {
        bool ok = false;
        v.toLongLong(&ok);
        return ok;
    }

    void Emit(const char *kind, const QList<QByteArray> &header, const QList<QByteArray> &values)
    {
        if (m_bFailed)
            return;
        QByteArray out;
        if (m_bJson) {
            out = QByteArray("{\"record\":\"") + kind + '"';
            for (int i = 0; i < header.size() && i < values.size(); ++i) {
                out += ",\"" + header[i] + "\":";
                out += IsNumber(values[i]) ? values[i] : '"' + values[i] + '"';
            }
            out += "}\n";
        } else {
            if (!m_HeadersWritten.contains(kind)) {
                m_HeadersWritten << kind;
                out = "record," + header.join(',') + '\n';
            }
            out += QByteArray(kind) + ',' + values.join(',') + '\n';
        }
        if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()) ||
            std::fflush(stdout) != 0) {
            m_bFailed = true; // closed pipe or full disk: the run ends
            m_nErrno = errno;
        } else
            ++m_nRecords;
    }

    bool m_bJson, m_bMotion, m_bSiMode;
    bool m_bFailed = false;
    int m_nErrno = 0;
    int m_nRecords = 0;
    uint16_t m_nPrevSequence = 0; // the stream's last motion sequence number
    QList<QByteArray> m_HeadersWritten;
    wd::data::CLocalTimeFormatter m_Time;
};

} // namespace

int RunSense(CliContext &ctx)
{
    if (!ctx.opts.args.isEmpty()) {
        std::fprintf(stderr, "wrendesk-cli: usage: sense [--seconds N] [--motion] [--format csv|jsonl]\n");
        return kExitUsage;
    }
    CStopSignals stopSignals;
    std::unique_ptr<CCliSession> session;
    int rc = OpenBandSession(ctx, session);
    if (rc != kExitOk)
        return rc;

    COperationEngine &engine = session->Engine();
    CBandSession &band = session->Session();
    CLinkWatch &watch = session->Watch();
    // How often the sensing flag went off: a stop's reply, the band's end of
    // sensing, the return to the list.
    int sensingEnds = 0;
    CRecordWriter writer(ctx.opts.format == QLatin1String("jsonl"), ctx.opts.motion,
                         session->Band().m_nLastModeByte != 0);
    // Where the sensing button puts the window: the sensing sub-view, whose
    // stream object consumes the live records.
    sensing::CLiveSensing live(engine, ctx.core.m_ValueRange);
    engine.SetTransferConsumer(TransferKind::LiveSensing, &live);
    QObject::connect(&band, &CBandSession::sensingChanged, &live, [&sensingEnds](bool on) {
        if (!on)
            ++sensingEnds;
    });
    QObject::connect(&live, &sensing::CLiveSensing::recordReceived, &live,
                     [&writer](const QByteArray &record) { writer.AddLiveRecord(record); });
    // Notifications come whichever view is in front.
    QObject::connect(&live, &sensing::CLiveSensing::notificationReceived, &live, [&writer](const QByteArray &record) {
        writer.AddNotification(reinterpret_cast<const uint8_t *>(record.constData()));
    });

    auto restore = [&] {
        engine.SetTransferConsumer(TransferKind::None, nullptr);
        live.disconnect();
    };
    const int errorsBefore = watch.m_nErrorStatus;
    band.StartSensing();
    rc = session->WaitFor([&] { return band.IsSensing() || watch.m_nErrorStatus != errorsBefore; }, true);
    if (rc != kExitOk || watch.m_nErrorStatus != errorsBefore) {
        if (rc != kExitOk && !watch.m_bLinkDown) {
            // No answer to the start in time: the band may have started all
            // the same, so it is told to stop before the tool leaves, and
            // the stop's reply is waited for.
            const int endsBefore = sensingEnds;
            band.StopSensing();
            session->WaitFor([&] { return sensingEnds != endsBefore; });
        }
        restore();
        if (rc == kExitOk) {
            QCoreApplication::processEvents(); // the band's message
            rc = ReportBandStatus(*session);
        }
        session->Disconnect();
        return rc;
    }

    QDeadlineTimer deadline(ctx.opts.seconds > 0 ? qint64(ctx.opts.seconds) * 1000 : -1);
    rc = session->WaitFor(
        [&] { return stopSignals.Requested() || writer.Failed() || deadline.hasExpired() || !band.IsSensing(); });
    const bool endedByBand = !band.IsSensing();
    if (!endedByBand && !watch.m_bLinkDown) {
        // Also after the reply timeout: the band never stays streaming.
        band.StopSensing();
        const int stopRc = session->WaitFor([&] { return !band.IsSensing(); });
        if (rc == kExitOk)
            rc = stopRc;
    } else if (endedByBand) {
        QCoreApplication::processEvents(); // the band's message (storage full, battery low)
        rc = watch.m_nErrorStatus != errorsBefore ? kExitBandError : kExitOk;
    }
    restore();
    if (writer.Failed() && writer.FailureErrno() != EPIPE) {
        std::fprintf(stderr, "wrendesk-cli: cannot write the records: %s\n", std::strerror(writer.FailureErrno()));
        if (rc == kExitOk)
            rc = kExitFile;
    }
    session->Disconnect();
    return rc;
}

} // namespace wd::cli
