#pragma once
// Test side of a running wr2sim: starts the executable in a private device
// directory, waits for its ready lines, and talks to a band over its
// pseudo-terminal with raw bytes, the way the host's serial port would.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace simtest {

struct DeviceFrame {
    uint8_t code = 0;
    QByteArray payload;
    QByteArray raw;
    bool checksumOk = false;
};

// Host command frame bytes (start 0x7E).
QByteArray HostFrame(uint8_t code, const QByteArray &payload);
QByteArray HostFrameNoData(uint8_t code);
// Band reply frame bytes (start 0x7D), for byte-for-byte comparisons.
QByteArray DeviceFrameBytes(uint8_t code, const QByteArray &payload);
QByteArray Status(uint8_t status, bool longForm = true);
QByteArray Hex(const char *spaced); // "7D 06 00" -> bytes

struct ReadyLine {
    int band = 0;
    QString serial, pty, device;
};

class PtyPort {
public:
    explicit PtyPort(const QString &path);
    ~PtyPort();
    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const QByteArray &bytes);
    // Next complete device frame (stray bytes before a 0x7D are skipped).
    std::optional<DeviceFrame> ReadFrame(int timeoutMs = 15000);
    // Everything that arrives within `ms`.
    QByteArray ReadFor(int ms);
    // Waits until reading reports end of file or an error (the band's side went away).
    bool WaitHangup(int timeoutMs = 15000);
    int ReadCalls() const { return m_reads; }

private:
    bool Fill(int timeoutMs);
    int m_fd = -1;
    QByteArray m_buf;
    int m_reads = 0;
};

class SimProcess {
public:
    SimProcess();
    ~SimProcess();
    // Starts wr2sim with `args` and waits for `bands` ready lines.
    bool Start(const QStringList &args, int bands = 1);
    ReadyLine Band(int i = 0) const { return m_ready.at(i); }
    // The next stdout line starting with `prefix` (waits up to the timeout).
    std::optional<QString> WaitLine(const QString &prefix, int timeoutMs = 20000);
    QString DeviceDir() const { return m_dir.path(); }
    QProcess &Process() { return m_proc; }
    bool Signal(int sig);
    bool WaitFinished(int timeoutMs = 20000);
    // Ends the simulator with SIGTERM; its exit code (-1 if it did not end) and standard error.
    int Stop(QByteArray *stderrText = nullptr);

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    std::vector<ReadyLine> m_ready;
    QStringList m_pendingLines;
};

std::optional<ReadyLine> ParseReady(const QString &line);
QString SimPath();

// The configuration's [SystemInfo] lines that make the tool start
// `wr2sim --agent --port PORT` followed by `simArgs`. The tool keeps 259
// characters of a configuration string, so wr2sim is named by a short link
// in the temporary folder, whatever the depth of the build folder. Empty
// when the command line is longer all the same.
QByteArray AgentSection(quint16 port, const QStringList &simArgs);

} // namespace simtest
