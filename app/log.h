#pragma once
// Diagnostic log. LogPrintf formats like printf and writes one timestamped
// line to the text log (or, with the debug window switched on, to the debug
// window and its own log file). ConsolePrintf and DumpHex write only to the
// debug window and its file, and only while it is switched on.
//
// Every line is appended by opening, writing and closing the file, so the
// log is complete even when the program ends abruptly. Calls may come from
// any thread; each log keeps its lines whole and rolls over to a new file
// (suffix _000, _001, ...) once a file has reached 1 MiB.
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

void LogPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void ConsolePrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void DumpHex(const uint8_t *data, int len);

namespace wd {

inline constexpr int kLogMessageMax = 4095; // characters kept of one message
inline constexpr int kLogPathBytes = 260;   // path buffer, terminator included
inline constexpr qint64 kLogRolloverBytes = 1048576;
inline constexpr int kConsoleMaxLineChars = 254; // longer console writes show nothing
inline constexpr int kColourGrey = 7;            // light grey on black
inline constexpr int kColourGreen = 10;          // bright green on black
inline constexpr char kDebugWindowTitle[] = "Tarn's Debug Window";

// "<dir>/log/Log_YYYYMMDDhhmmss.txt" for the given local time.
QString LogFileName(const QString &dir, const QDateTime &when);

// Fixes the text log (done once, when the configuration is read): it writes
// only when enabled. A path that does not fit the path buffer, even after
// rolling over, disables it. Resets the rollover counter.
void SetTextLog(bool enabled, const QString &path);
// The path the next text log line goes to (empty when disabled).
QString TextLogPath();

// DebugWinFlag: nonzero sends LogPrintf to the debug window and enables
// ConsolePrintf and DumpHex.
void SetDebugWinFlag(int32_t flag);
int32_t DebugWinFlag();

// Where the console lines are shown. Write() may be called from any thread
// and must not block on the user-interface thread.
class IConsoleSink {
public:
    virtual ~IConsoleSink() = default;
    virtual void Write(const QString &text, int colour) = 0;
};
// Creates the sink when the console is first needed. Without a factory the
// console is standard error (with colours when it is a terminal).
using ConsoleSinkFactory = std::function<std::unique_ptr<IConsoleSink>()>;
void SetConsoleSinkFactory(ConsoleSinkFactory factory);
// The console log's current file (empty before the console exists).
QString ConsoleLogPath();
// Ends the console and its sink (at exit). The next console line creates a new one.
void ReleaseConsole();

} // namespace wd
