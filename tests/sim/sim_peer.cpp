/*
 * Builds protocol frames, runs the simulator as a child process and exchanges raw bytes with it
 * over a pseudo-terminal. Start launches the executable, WaitLine picks its ready lines out of
 * standard output, and ParseReady turns each into a record whose pty path can be opened with
 * PtyPort. There Fill appends what arrives to m_buf, and ReadFrame and ReadFor take bytes out of
 * it, so what one call leaves the next one sees. Waiting is done in short polls against a
 * deadline, without an event loop.
 */
#include "sim_peer.h"

#include "protocol/frame_codec.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace simtest {

QByteArray HostFrame(uint8_t code, const QByteArray &payload)
{
    QByteArray f(payload.size() + wd::frame::kOverhead, '\0');
    wd::frame::Encode(reinterpret_cast<uint8_t *>(f.data()), wd::frame::kHostStart, code,
                      reinterpret_cast<const uint8_t *>(payload.constData()), static_cast<size_t>(payload.size()));
    return f;
}

QByteArray HostFrameNoData(uint8_t code)
{
    // A command without data still has a payload, the host id; sizeof takes the whole array,
    // including any trailing zero.
    return HostFrame(code, QByteArray(wd::frame::kHostId, sizeof wd::frame::kHostId));
}

QByteArray DeviceFrameBytes(uint8_t code, const QByteArray &payload)
{
    QByteArray f(payload.size() + wd::frame::kOverhead, '\0');
    wd::frame::Encode(reinterpret_cast<uint8_t *>(f.data()), wd::frame::kDeviceStart, code,
                      reinterpret_cast<const uint8_t *>(payload.constData()), static_cast<size_t>(payload.size()));
    return f;
}

QByteArray Status(uint8_t status, bool longForm)
{
    // Status(1) gives 01 00 00 00 00; the short form is the status byte alone.
    QByteArray p(longForm ? 5 : 1, '\0');
    p[0] = static_cast<char>(status);
    return p;
}

QByteArray Hex(const char *spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }

QString SimPath()
{
    const QString env = qEnvironmentVariable("WR2SIM");
    return env.isEmpty() ? QStringLiteral(WD_BINARY_DIR "/sim/wr2sim") : env;
}

QByteArray AgentSection(quint16 port, const QStringList &simArgs)
{
    // One link per test process, removed with the folder at exit.
    static QTemporaryDir linkDir(QDir::tempPath() + QStringLiteral("/wd-XXXXXX"));
    // The first call makes the link and later calls reuse it, so changing WR2SIM after that does
    // not redirect it.
    const QString link = linkDir.filePath(QStringLiteral("wr2sim"));
    if (!QFileInfo::exists(link) && !QFile::link(SimPath(), link))
        return QByteArray();
    const QString line = (QStringList{link, QStringLiteral("--agent"), QStringLiteral("--port"), QString::number(port)} +
                          simArgs)
                             .join(u' ');
    constexpr qsizetype kMostKept = 259;
    if (line.size() > kMostKept)
        return QByteArray();
    return QStringLiteral("[SystemInfo]\nBleServerPort=%1\nBleAgentApp=%2\n").arg(port).arg(line).toUtf8();
}

std::optional<ReadyLine> ParseReady(const QString &line)
{
    if (!line.startsWith(QLatin1String("ready ")))
        return std::nullopt;
    // For "ready band=2 pty=/dev/pts/5", mid(1) drops the word "ready" and the rest gives band 2
    // and that path. Only the first '=' splits, unknown keys are ignored, and a missing key keeps
    // its default.
    ReadyLine r;
    for (const QString &kv : line.split(u' ', Qt::SkipEmptyParts).mid(1)) {
        const qsizetype eq = kv.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString k = kv.left(eq), v = kv.mid(eq + 1);
        if (k == QLatin1String("band"))
            r.band = v.toInt();
        else if (k == QLatin1String("serial"))
            r.serial = v;
        else if (k == QLatin1String("pty"))
            r.pty = v;
        else if (k == QLatin1String("device"))
            r.device = v;
    }
    return r;
}

// ---------------------------------------------------------------- PtyPort

PtyPort::PtyPort(const QString &path)
{
    // O_NONBLOCK leaves all waiting to poll and its timeouts. O_CLOEXEC keeps the descriptor out
    // of child processes, which would otherwise hold this side of the terminal open.
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd >= 0) {
        termios tio{};
        tcgetattr(m_fd, &tio);
        // Without raw mode the terminal layer would echo, translate line ends and hold input back
        // until a newline, which breaks binary frames.
        cfmakeraw(&tio);
        tcsetattr(m_fd, TCSANOW, &tio);
    }
}

PtyPort::~PtyPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PtyPort::Write(const QByteArray &bytes)
{
    // The kernel may accept only part of the bytes, so the loop carries on from done. When the 15
    // seconds run out the result is false, though part may already be sent.
    qsizetype done = 0;
    QDeadlineTimer deadline(15000);
    while (done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    return done == bytes.size();
}

bool PtyPort::Fill(int timeoutMs)
{
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buf[65536];
    const ssize_t n = ::read(m_fd, buf, sizeof buf);
    // False covers timeout, end of file and error alike; m_reads counts only reads that brought
    // data.
    if (n <= 0)
        return false;
    ++m_reads;
    m_buf.append(buf, n);
    return true;
}

std::optional<DeviceFrame> PtyPort::ReadFrame(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qsizetype start = m_buf.indexOf(char(0x7D));
        if (start > 0)
            m_buf.remove(0, start);
        else if (start < 0)
            m_buf.clear();
        if (m_buf.size() >= 3) {
            // The length is little-endian and counts the code and the payload. With 2 payload
            // bytes l is 3 and the frame 8 bytes: start at 0, length at 1 and 2, code at 3,
            // payload at 4 and 5, checksum at 6 and 7.
            const int l = static_cast<uint8_t>(m_buf[1]) | (static_cast<uint8_t>(m_buf[2]) << 8);
            if (m_buf.size() >= l + 5) {
                DeviceFrame f;
                f.raw = m_buf.left(l + 5);
                f.code = static_cast<uint8_t>(f.raw[3]);
                f.payload = f.raw.mid(4, l - 1);
                const uint16_t sum =
                    wd::frame::Checksum(f.code, reinterpret_cast<const uint8_t *>(f.payload.constData()),
                                        static_cast<size_t>(f.payload.size()));
                const uint16_t sent = static_cast<uint8_t>(f.raw[l + 3]) | (static_cast<uint8_t>(f.raw[l + 4]) << 8);
                // A frame with a bad checksum is still returned, marked, so the test can judge it.
                f.checksumOk = sum == sent;
                m_buf.remove(0, l + 5);
                return f;
            }
        }
        const qint64 left = deadline.remainingTime();
        // Expiry is tested only after a Fill that brought nothing, so late bytes still get one
        // parse. An incomplete frame stays in m_buf for the next call.
        if (left <= 0 || (!Fill(static_cast<int>(std::min<qint64>(left, 200))) && deadline.hasExpired()))
            return std::nullopt;
    }
}

QByteArray PtyPort::ReadFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        Fill(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    // Includes bytes an earlier ReadFrame left in the buffer, not just those that arrived during
    // this call.
    QByteArray out = m_buf;
    m_buf.clear();
    return out;
}

bool PtyPort::WaitHangup(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r > 0) {
            if (p.revents & (POLLHUP | POLLERR))
                return true;
            // Data read here is thrown away and does not reach m_buf, so take any wanted frames
            // before waiting for the hangup.
            char buf[4096];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- SimProcess

SimProcess::SimProcess()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WRENDESK_DEVICE_DIR"), m_dir.path() + QStringLiteral("/devices"));
    m_proc.setProcessEnvironment(env);
    m_proc.setProcessChannelMode(QProcess::SeparateChannels);
    m_proc.setReadChannel(QProcess::StandardOutput);
}

SimProcess::~SimProcess()
{
    // The process has to end before the members go, because its device directory lies in m_dir.
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
}

bool SimProcess::Start(const QStringList &args, int bands)
{
    m_proc.start(SimPath(), args);
    if (!m_proc.waitForStarted(20000))
        return false;
    for (int i = 0; i < bands; ++i) {
        const auto line = WaitLine(QStringLiteral("ready "), 60000);
        if (!line)
            return false;
        // ParseReady cannot fail here, as WaitLine matched the same prefix. Band(i) follows the
        // order of the ready lines, not the band number printed in them.
        m_ready.push_back(*ParseReady(*line));
    }
    return true;
}

std::optional<QString> SimProcess::WaitLine(const QString &prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (m_proc.canReadLine())
            m_pendingLines << QString::fromLocal8Bit(m_proc.readLine()).trimmed();
        // Lines that do not match stay queued for later calls, so different prefixes can be
        // awaited in any order.
        for (qsizetype i = 0; i < m_pendingLines.size(); ++i) {
            if (m_pendingLines[i].startsWith(prefix))
                return m_pendingLines.takeAt(i);
        }
        if (deadline.hasExpired() || m_proc.state() == QProcess::NotRunning)
            return std::nullopt;
        // Short slices let the loop notice soon that the process has exited.
        m_proc.waitForReadyRead(static_cast<int>(std::min<qint64>(200, std::max<qint64>(1, deadline.remainingTime()))));
    }
}

bool SimProcess::Signal(int sig) { return ::kill(static_cast<pid_t>(m_proc.processId()), sig) == 0; }

bool SimProcess::WaitFinished(int timeoutMs) { return m_proc.waitForFinished(timeoutMs); }

int SimProcess::Stop(QByteArray *stderrText)
{
    if (m_proc.state() != QProcess::NotRunning) {
        Signal(SIGTERM);
        if (!m_proc.waitForFinished(20000))
            return -1;
    }
    if (stderrText)
        *stderrText = m_proc.readAllStandardError();
    // A simulator killed by the signal, rather than exiting by itself, also gives -1.
    return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
}

} // namespace simtest
