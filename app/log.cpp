#include "app/log.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace wd {
namespace {

// One log file with its rollover: the path is fixed once, and when a file
// has reached 1 MiB the next lines go to "<path without .txt>_NNN.txt".
class CFileLog {
public:
    virtual ~CFileLog() { Close(); }

    void Setup(bool enabled, const QString &path)
    {
        Close();
        m_nEnabled = 0;
        m_nCounter = 0;
        m_nExtPos = 0;
        m_szPath[0] = '\0';
        const QByteArray bytes = QFile::encodeName(path);
        // Room for the longest rolled-over name too ("_999" more), so a
        // rollover never has to cut the name.
        if (!enabled || bytes.isEmpty() || !bytes.endsWith(".txt") || bytes.size() + 4 >= kLogPathBytes)
            return;
        std::memcpy(m_szPath, bytes.constData(), size_t(bytes.size()) + 1);
        m_nExtPos = int(bytes.size()) - 4;
        m_nEnabled = 1;
    }

    bool Enabled() const { return m_nEnabled != 0; }
    QString Path() const { return m_nEnabled ? QFile::decodeName(m_szPath) : QString(); }

    // Appends the bytes unchanged (they are never used as a format again),
    // then rolls over when the file has reached the limit. Caller holds the lock.
    //
    // The file stays open between lines (opening and closing it for every
    // line cost more than the line itself on a busy link), but every line is
    // handed to the system before Append returns, so the file on disk holds
    // exactly what it would hold if it were closed after each line. It is
    // opened for appending: the size seen after a write is the file's real
    // end, including anything another writer added.
    void Append(const char *data, size_t len)
    {
        if (!m_nEnabled || len == 0)
            return;
        if (!m_pFile)
            m_pFile = std::fopen(m_szPath, "ab");
        if (!m_pFile)
            return; // the line is dropped
        std::fwrite(data, 1, len, m_pFile);
        std::fflush(m_pFile);
        const long size = std::ftell(m_pFile);
        if (std::ferror(m_pFile)) {
            Close(); // opened again for the next line
            return;
        }
        if (size >= kLogRolloverBytes) {
            // The counter has three digits in the name; past 999 the last
            // file simply keeps growing rather than overflowing the name.
            if (m_nCounter > 999)
                return;
            Close();
            std::snprintf(m_szPath + m_nExtPos, size_t(kLogPathBytes - m_nExtPos), "_%03d.txt", m_nCounter);
            ++m_nCounter;
        }
    }

private:
    void Close()
    {
        if (m_pFile)
            std::fclose(m_pFile);
        m_pFile = nullptr;
    }

    int32_t m_nEnabled = 0;
    int32_t m_nCounter = 0;
    int32_t m_nExtPos = 0;
    char m_szPath[kLogPathBytes] = {};
    std::FILE *m_pFile = nullptr;
};

// Standard error as the console when the program has no debug window.
class CStderrSink : public IConsoleSink {
public:
    void Write(const QString &text, int colour) override
    {
        const QByteArray b = text.toLocal8Bit();
        if (m_bTty)
            std::fprintf(stderr, "%s%s\x1b[0m", colour == kColourGreen ? "\x1b[1;32m" : "\x1b[0;37m", b.constData());
        else
            std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    }

private:
    bool m_bTty = ::isatty(2) != 0;
};

struct ConsoleLog {
    CFileLog file;
    std::unique_ptr<IConsoleSink> sink;
};

// One lock for both logs: a line is formatted outside it, then stamped,
// written and (for the console) shown inside it, so lines never interleave
// and the rollover is seen by every thread at once.
std::mutex s_lock;
CFileLog s_textLog;
std::unique_ptr<ConsoleLog> s_console;
ConsoleSinkFactory s_consoleFactory;
std::atomic<int32_t> s_debugWinFlag{0};

// printf into a fixed buffer; a longer message is cut at 4095 bytes without
// leaving half a UTF-8 character at its end.
std::string FormatMessage(const char *fmt, va_list ap)
{
    char buf[kLogMessageMax + 1];
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0)
        return {};
    size_t len = std::min<size_t>(size_t(n), kLogMessageMax);
    if (size_t(n) > len) {
        size_t start = len;
        while (start > 0 && (static_cast<unsigned char>(buf[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const unsigned char lead = static_cast<unsigned char>(buf[start - 1]);
            const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (len - (start - 1) < need)
                len = start - 1;
        }
    }
    return std::string(buf, len);
}

ConsoleLog &ConsoleLocked()
{
    if (!s_console) {
        s_console = std::make_unique<ConsoleLog>();
        s_console->file.Setup(true, LogFileName(QDir::currentPath(), QDateTime::currentDateTime()));
        s_console->sink = s_consoleFactory ? s_consoleFactory() : std::make_unique<CStderrSink>();
    }
    return *s_console;
}

void ConsoleShow(ConsoleLog &c, const std::string &text, int colour)
{
    if (!c.sink)
        return;
    QString s = QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
    if (s.size() > kConsoleMaxLineChars)
        s.clear();
    c.sink->Write(s, colour);
}

} // namespace

QString LogFileName(const QString &dir, const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return QDir::toNativeSeparators(QString::asprintf("%s/log/Log_%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d.txt",
                                                      qUtf8Printable(dir), d.year(), d.month(), d.day(), t.hour(),
                                                      t.minute(), t.second()));
}

void SetTextLog(bool enabled, const QString &path)
{
    std::lock_guard lock(s_lock);
    s_textLog.Setup(enabled, path);
}

QString TextLogPath()
{
    std::lock_guard lock(s_lock);
    return s_textLog.Path();
}

void SetDebugWinFlag(int32_t flag) { s_debugWinFlag = flag; }
int32_t DebugWinFlag() { return s_debugWinFlag; }

void SetConsoleSinkFactory(ConsoleSinkFactory factory)
{
    std::lock_guard lock(s_lock);
    s_consoleFactory = std::move(factory);
}

QString ConsoleLogPath()
{
    std::lock_guard lock(s_lock);
    return s_console ? s_console->file.Path() : QString();
}

void ReleaseConsole()
{
    std::unique_ptr<ConsoleLog> old;
    {
        std::lock_guard lock(s_lock);
        old = std::move(s_console);
    }
}

} // namespace wd

using namespace wd;

void LogPrintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string msg = FormatMessage(fmt, ap);
    va_end(ap);

    const bool debugWin = s_debugWinFlag != 0;
    if (msg.empty() && !debugWin)
        return;

    std::lock_guard lock(s_lock);
    if (!debugWin && !s_textLog.Enabled())
        return;
    const QTime now = QTime::currentTime();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%2.2d:%2.2d:%2.2d:%3.3d] ", now.hour(), now.minute(), now.second(),
                  now.msec());
    const std::string line = stamp + msg;
    if (!debugWin) {
        s_textLog.Append(line.data(), line.size());
        return;
    }
    ConsoleLog &c = ConsoleLocked();
    c.file.Append(line.data(), line.size());
    ConsoleShow(c, line, kColourGrey);
}

void ConsolePrintf(const char *fmt, ...)
{
    if (s_debugWinFlag == 0)
        return;
    va_list ap;
    va_start(ap, fmt);
    const std::string msg = FormatMessage(fmt, ap);
    va_end(ap);

    std::lock_guard lock(s_lock);
    ConsoleLog &c = ConsoleLocked();
    c.file.Append(msg.data(), msg.size());
    ConsoleShow(c, msg, kColourGrey);
}

void DumpHex(const uint8_t *data, int len)
{
    if (s_debugWinFlag == 0)
        return;
    static constexpr int kShown = 40;
    static const std::string kBar = "  |\r\n";
    static const std::string kMore = "  ....................\r\n";
    static const std::string kEnd = "\r\n";

    std::lock_guard lock(s_lock);
    ConsoleLog &c = ConsoleLocked();
    // The file gets the whole dump in one append; the console gets it piece
    // by piece in its colours.
    std::string all;
    const int shown = data ? std::min(len, kShown) : 0;
    for (int i = 0; i < shown; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "  %02X", data[i]);
        all += hex;
        ConsoleShow(c, hex, kColourGreen);
        if ((i + 1) % 16 == 0) {
            all += kBar;
            ConsoleShow(c, kBar, kColourGrey);
        }
    }
    if (len > kShown) {
        all += kMore;
        ConsoleShow(c, kMore, kColourGrey);
    }
    all += kEnd;
    ConsoleShow(c, kEnd, kColourGrey);
    c.file.Append(all.data(), all.size());
}
