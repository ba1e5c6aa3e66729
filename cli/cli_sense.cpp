// wrendesk-cli sense: real-time sensing to standard output.
//
// The session stands where the sensing utility view stands: it starts
// sensing (0x28), registers the same live stream object (CLiveSensing) as
// the consumer of the live records, writes every record it reports at once, and stops sensing (0x29) when the time is up, when
// Ctrl+C or SIGTERM arrives, or when standard output is closed (`| head`), so
// the band is never left streaming. When the band ends sensing itself
// (storage full, battery low) the engine's message goes to standard error.
#include "app/app_core.h"
#include "cli/band_job.h"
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

// Sensing on one band as a job on the console: the start and its reply (a
// start without an answer in time, or cut by Ctrl+C, is followed by a stop,
// since the band may have started all the same), the stream until the time
// is up, Ctrl+C, a failed write or the band's own end, the stop and its
// reply, the band let go.
class CSenseJob : public CBandJob {
public:
    CSenseJob(const Run &run, std::unique_ptr<CCliSession> session) : CBandJob(run, std::move(session)) {}
    ~CSenseJob() override { Restore(); }

protected:
    void Work() override
    {
        const CliOptions &opts = RunOf().opts;
        COperationEngine &engine = Session().Engine();
        CBandSession &band = Session().Session();
        m_pWriter = std::make_unique<CRecordWriter>(opts.format == QLatin1String("jsonl"), opts.motion,
                                                    Session().Band().m_nLastModeByte != 0);
        // Where the sensing button puts the window: the sensing sub-view, whose
        // stream object consumes the live records.
        m_pLive = std::make_unique<sensing::CLiveSensing>(engine, RunOf().core.m_ValueRange);
        engine.SetTransferConsumer(TransferKind::LiveSensing, m_pLive.get());
        QObject::connect(&band, &CBandSession::sensingChanged, m_pLive.get(), [this](bool on) {
            if (!on)
                ++m_nSensingEnds;
        });
        QObject::connect(m_pLive.get(), &sensing::CLiveSensing::recordReceived, m_pLive.get(),
                         [this](const QByteArray &record) { m_pWriter->AddLiveRecord(record); });
        // Notifications come whichever view is in front.
        QObject::connect(m_pLive.get(), &sensing::CLiveSensing::notificationReceived, m_pLive.get(),
                         [this](const QByteArray &record) {
                             m_pWriter->AddNotification(reinterpret_cast<const uint8_t *>(record.constData()));
                         });
        m_nErrorsBefore = Session().Watch().m_nErrorStatus;
        band.StartSensing();
        Session().Await([this] { return Session().Session().IsSensing() || NewError(); },
                        [this](int rc) { Started(rc); }, true);
    }

private:
    bool NewError() { return Session().Watch().m_nErrorStatus != m_nErrorsBefore; }

    void Started(int rc)
    {
        if (rc == kExitOk && !NewError())
            return Stream();
        if (rc != kExitOk && !Session().Watch().m_bLinkDown) {
            // No answer to the start in time (or Ctrl+C before it came): the
            // band may have started all the same, so it is told to stop
            // before the tool leaves, and the stop's reply is waited for (a
            // second Ctrl+C gives that up).
            const int endsBefore = m_nSensingEnds;
            Session().SetStopCheck(nullptr);
            Session().Session().StopSensing();
            return Session().Await(
                [this, endsBefore] { return m_nSensingEnds != endsBefore || RunOf().stop.Count() > 1; },
                [this, rc](int) { Restore(), End(rc, false); });
        }
        Restore();
        if (rc != kExitOk)
            return End(rc, false);
        // The band's message first.
        QMetaObject::invokeMethod(
            this, [this] { End(ReportBandStatus(Session()), false); }, Qt::QueuedConnection);
    }

    void Stream()
    {
        // From here Ctrl+C is the end of the run, not an interruption.
        Session().SetStopCheck(nullptr);
        const int seconds = RunOf().opts.seconds;
        m_Deadline = QDeadlineTimer(seconds > 0 ? qint64(seconds) * 1000 : -1);
        // A lost link that also clears the sensing flag is no end by the
        // band: the wait ends on the link (exit 4).
        Session().Await(
            [this] {
                return RunOf().stop.Requested() || m_pWriter->Failed() || m_Deadline.hasExpired() ||
                    (!Session().Session().IsSensing() && !Session().Watch().m_bLinkDown);
            },
            [this](int rc) { Streamed(rc); });
    }

    void Streamed(int rc)
    {
        CBandSession &band = Session().Session();
        if (Session().Watch().m_bLinkDown)
            return Finish(rc); // no stop can reach it
        const bool endedByBand = !band.IsSensing();
        if (!endedByBand) {
            // Also after the reply timeout: the band never stays streaming.
            band.StopSensing();
            return Session().Await([this] { return !Session().Session().IsSensing(); },
                                   [this, rc](int stopRc) { Finish(rc == kExitOk ? stopRc : rc); });
        }
        // The band's message (storage full, battery low) first.
        QMetaObject::invokeMethod(
            this, [this] { Finish(NewError() ? kExitBandError : kExitOk); }, Qt::QueuedConnection);
    }

    void Finish(int rc)
    {
        Restore();
        if (m_pWriter->Failed() && m_pWriter->FailureErrno() != EPIPE) {
            std::fprintf(stderr, "wrendesk-cli: cannot write the records: %s\n",
                         std::strerror(m_pWriter->FailureErrno()));
            if (rc == kExitOk)
                rc = kExitFile;
        }
        End(rc, false);
    }

    void Restore()
    {
        if (!m_pLive || m_bRestored)
            return;
        m_bRestored = true;
        Session().Engine().SetTransferConsumer(TransferKind::None, nullptr);
        m_pLive->disconnect();
    }

    std::unique_ptr<CRecordWriter> m_pWriter;
    std::unique_ptr<sensing::CLiveSensing> m_pLive;
    // How often the sensing flag went off: a stop's reply, the band's end of
    // sensing, the return to the list.
    int m_nSensingEnds = 0;
    int m_nErrorsBefore = 0;
    bool m_bRestored = false;
    QDeadlineTimer m_Deadline;
};

} // namespace

int RunSense(CliContext &ctx)
{
    if (!ctx.opts.args.isEmpty()) {
        std::fprintf(stderr, "wrendesk-cli: usage: sense [--seconds N] [--motion] [--format csv|jsonl]\n");
        return kExitUsage;
    }
    return RunOneBandJob<CSenseJob>(ctx, QString());
}

} // namespace wd::cli
