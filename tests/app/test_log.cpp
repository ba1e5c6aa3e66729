// The diagnostic log against real files in a temporary folder.
#include "app/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

// A file that cannot be opened reads as empty, so a missing log shows up as a failed comparison in
// the test.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records what the console shows, piece by piece with its colour.
struct RecordingSink : wd::IConsoleSink {
    struct Piece {
        QString text;
        int colour;
    };
    // The sink is handed over as a unique_ptr, so the lock and the records belong to the fixture
    // and stay readable after the sink is gone.
    std::mutex *lock;
    std::vector<Piece> *pieces;
    RecordingSink(std::mutex *l, std::vector<Piece> *p) : lock(l), pieces(p) {}
    void Write(const QString &text, int colour) override
    {
        std::lock_guard g(*lock);
        pieces->push_back({text, colour});
    }
};

// Gives each test its own working folder with a log subfolder and a recording console. The log's
// settings are global to the process, so TearDown has to undo whatever a test switched on.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("log")));
        m_oldCwd = QDir::currentPath();
        // The debug window's log file gets its name from the log code and is expected in "log"
        // under the current folder, so the current folder must be the temporary one.
        QDir::setCurrent(m_dir.path());
        // The factory captures this, so it must be removed before the fixture is destroyed.
        wd::SetConsoleSinkFactory([this] { return std::make_unique<RecordingSink>(&m_lock, &m_pieces); });
    }
    // Logging stops and the console is released while the fixture's lock and records still exist.
    // The old folder is restored before m_dir is destroyed, so the process does not stay in a
    // deleted folder.
    void TearDown() override
    {
        wd::SetTextLog(false, QString());
        wd::SetDebugWinFlag(0);
        wd::ReleaseConsole();
        wd::SetConsoleSinkFactory(nullptr);
        QDir::setCurrent(m_oldCwd);
    }
    QString LogPath(const char *name) const { return m_dir.filePath(QStringLiteral("log/") + QLatin1String(name)); }
    // Sorted by name, which puts the original file before its _000 and _001 successors because "."
    // sorts before "_".
    QStringList LogFiles() const
    {
        return QDir(m_dir.filePath(QStringLiteral("log"))).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir m_dir;
    QString m_oldCwd;
    std::mutex m_lock;
    std::vector<RecordingSink::Piece> m_pieces;
};

// "[hh:mm:ss:mmm] " then the message as given.
const QRegularExpression kStamped(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\] "));

TEST_F(LogTest, LinesAreStampedAndPercentSignsStayLiteral)
{
    const QString path = LogPath("Log_20250206164651.txt");
    wd::SetTextLog(true, path);
    // The percent signs arrive as an argument, so they would be lost or misread if the finished
    // message were used as a format again.
    LogPrintf("%s", "100% done %d %s %n\r\n");
    LogPrintf("Send Command[%02X] Without Data,Len=%d ** %s **\r\n", 0x22, 16, "GetUserParam");
    LogPrintf("%s", ""); // an empty message writes nothing

    const QList<QByteArray> lines = ReadAll(path).split('\n');
    ASSERT_EQ(lines.size(), 3); // two lines and the empty rest after the last "\n"
    EXPECT_TRUE(kStamped.match(QString::fromLatin1(lines[0])).hasMatch()) << lines[0].constData();
    // The stamp takes 15 characters: 12 for hh:mm:ss:mmm, two brackets and a blank. The "\r"
    // remains because the split was at "\n".
    EXPECT_EQ(lines[0].mid(15), QByteArray("100% done %d %s %n\r"));
    EXPECT_EQ(lines[1].mid(15), QByteArray("Send Command[22] Without Data,Len=16 ** GetUserParam **\r"));
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST_F(LogTest, NothingIsWrittenWhenDisabled)
{
    wd::SetTextLog(false, LogPath("Log_20250206164651.txt"));
    LogPrintf("hidden\r\n");
    ConsolePrintf("hidden\r\n");
    const uint8_t b[4] = {1, 2, 3, 4};
    DumpHex(b, 4);
    // Even with a path given, a disabled log does not create the file.
    EXPECT_TRUE(LogFiles().isEmpty());
    EXPECT_TRUE(m_pieces.empty());
}

TEST_F(LogTest, RollsOverAfterOneMebibyte)
{
    const QString path = LogPath("Log_20250206164651.txt");
    wd::SetTextLog(true, path);
    // Bring the file just below the mark, then cross it with one line.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The stamped line is 15 + 18 = 33 bytes, so starting 10 below the mark it ends 23 above
        // it. The inner scope closes the file before the log writes to it.
        f.write(QByteArray(wd::kLogRolloverBytes - 10, 'x'));
    }
    LogPrintf("crosses the mark\r\n");
    LogPrintf("first of the next file\r\n");
    EXPECT_TRUE(ReadAll(path).endsWith("crosses the mark\r\n")); // still written to the full file
    EXPECT_EQ(wd::TextLogPath(), LogPath("Log_20250206164651_000.txt"));
    EXPECT_TRUE(ReadAll(LogPath("Log_20250206164651_000.txt")).endsWith("] first of the next file\r\n"));

    // The next rollover counts on from the original name, not from _000.
    {
        QFile f(LogPath("Log_20250206164651_000.txt"));
        // Append keeps the line already logged, and the added bytes alone reach the mark.
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(wd::kLogRolloverBytes, 'y'));
    }
    LogPrintf("fills _000\r\n");
    LogPrintf("goes to _001\r\n");
    // The second successor is _001 beside _000. Counting on from the current name would have given
    // _000_001.
    EXPECT_EQ(LogFiles(),
              (QStringList{QStringLiteral("Log_20250206164651.txt"), QStringLiteral("Log_20250206164651_000.txt"),
                           QStringLiteral("Log_20250206164651_001.txt")}));
    EXPECT_TRUE(ReadAll(LogPath("Log_20250206164651_001.txt")).endsWith("] goes to _001\r\n"));
}

TEST_F(LogTest, ManyThreadsKeepLinesWholeAcrossRollovers)
{
    const QString path = LogPath("Log_20250206164651.txt");
    wd::SetTextLog(true, path);
    constexpr int kThreads = 4, kLines = 1500;
    const std::string pad(200, 'p');
    std::vector<std::thread> threads;
    // t is copied because the loop changes it; pad is shared by reference and outlives the
    // threads, which are joined below.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &pad] {
            for (int i = 0; i < kLines; ++i)
                LogPrintf("thread %d line %d %s\r\n", t, i, pad.c_str());
        });
    for (auto &th : threads)
        th.join();

    // 6000 lines of ~240 bytes cross the mark once: two files, every line whole.
    QByteArray all;
    const QStringList files = LogFiles();
    ASSERT_EQ(files.size(), 2);
    for (const QString &f : files)
        all += ReadAll(m_dir.filePath(QStringLiteral("log/") + f));
    const QList<QByteArray> lines = all.split('\n');
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    // Checks the shape of each line but not the order, since the threads may interleave. Two mixed
    // or cut lines would break the fixed run of 200 p.
    const QRegularExpression whole(QStringLiteral("^\\[[0-9:]{12}\\] thread \\d line \\d+ p{200}\\r$"));
    for (int i = 0; i < kThreads * kLines; ++i)
        ASSERT_TRUE(whole.match(QString::fromLatin1(lines[i])).hasMatch()) << lines[i].constData();
}

TEST_F(LogTest, OverlongMessagesAndPathsAreCut)
{
    const QString path = LogPath("Log_20250206164651.txt");
    wd::SetTextLog(true, path);
    const std::string big(6000, 'm');
    // No line break is sent, so the next message follows on the same line and the text is split at
    // the "]" of the stamps instead.
    LogPrintf("%s", big.c_str());
    // A multi-byte character straddling the limit is dropped whole.
    const std::string almost(4094, 'a');
    // After 4094 letters one byte is left of the 4095, but the character needs three. It is
    // dropped whole, along with "tail", and 4094 bytes remain.
    LogPrintf("%s\xE3\x81\x82tail", almost.c_str());
    const QList<QByteArray> lines = ReadAll(path).split(']');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1].size(), 1 + 4095 + 13); // blank, message cut to 4095, "[hh:mm:ss:mmm" of the next line
    EXPECT_EQ(lines[2], QByteArray(" ") + QByteArray(4094, 'a'));

    // A path that leaves no room in the path buffer disables the log.
    const QString deep = m_dir.filePath(QString(240, u'd') + QStringLiteral("/Log_20250206164651.txt"));
    wd::SetTextLog(true, deep);
    EXPECT_TRUE(wd::TextLogPath().isEmpty());
    LogPrintf("dropped\r\n");
}

TEST_F(LogTest, DebugWindowTakesTheLinesAndDumpsHex)
{
    wd::SetTextLog(true, LogPath("Log_20250206164651.txt"));
    wd::SetDebugWinFlag(1);
    LogPrintf("SystemState changed from %d to %d \r\n", 1, 2);
    const QString consoleLog = wd::ConsoleLogPath();
    ASSERT_FALSE(consoleLog.isEmpty());
    // Separators are normalised on both sides because the path may come in the platform's own
    // form.
    EXPECT_TRUE(QDir::fromNativeSeparators(consoleLog)
                    .startsWith(QDir::fromNativeSeparators(m_dir.path()) + QStringLiteral("/log/Log_")));
    EXPECT_FALSE(QFileInfo::exists(LogPath("Log_20250206164651.txt"))); // not the text log
    ASSERT_EQ(m_pieces.size(), 1u);
    EXPECT_TRUE(kStamped.match(m_pieces[0].text).hasMatch());
    EXPECT_EQ(m_pieces[0].colour, wd::kColourGrey);

    uint8_t bytes[41];
    for (int i = 0; i < 41; ++i)
        bytes[i] = uint8_t(0xA0 + i);
    const QByteArray before = ReadAll(consoleLog);
    m_pieces.clear();
    DumpHex(bytes, 20);
    const QByteArray dump20 = ReadAll(consoleLog).mid(before.size());
    EXPECT_EQ(dump20,
              QByteArray("  A0  A1  A2  A3  A4  A5  A6  A7  A8  A9  AA  AB  AC  AD  AE  AF  |\r\n"
                         "  B0  B1  B2  B3\r\n"));
    // One piece per byte, one for the "|" that ends the full row of 16 and one for the final line
    // end: 22 in all.
    ASSERT_EQ(m_pieces.size(), 20u + 1 + 1);
    EXPECT_EQ(m_pieces[0].text, QStringLiteral("  A0"));
    EXPECT_EQ(m_pieces[0].colour, wd::kColourGreen);
    EXPECT_EQ(m_pieces[16].text, QStringLiteral("  |\r\n"));
    EXPECT_EQ(m_pieces[16].colour, wd::kColourGrey);

    const qsizetype mark = ReadAll(consoleLog).size();
    // The dump stops after 40 bytes, A0 to C7. The 41st, C8, is replaced by the dots, and an empty
    // line follows.
    DumpHex(bytes, 41);
    EXPECT_EQ(ReadAll(consoleLog).mid(mark),
              QByteArray("  A0  A1  A2  A3  A4  A5  A6  A7  A8  A9  AA  AB  AC  AD  AE  AF  |\r\n"
                         "  B0  B1  B2  B3  B4  B5  B6  B7  B8  B9  BA  BB  BC  BD  BE  BF  |\r\n"
                         "  C0  C1  C2  C3  C4  C5  C6  C7  ....................\r\n"
                         "\r\n"));

    // ConsolePrintf: no stamp; a console line over 254 characters shows as
    // an empty write but reaches the file whole.
    m_pieces.clear();
    const std::string longLine(300, 'L');
    ConsolePrintf("Send %d%%\r\n", 50);
    ConsolePrintf("%s", longLine.c_str());
    // The file takes all 300 characters, although the console piece for the same call is empty.
    EXPECT_TRUE(ReadAll(consoleLog).endsWith(QByteArray("Send 50%\r\n") + QByteArray(300, 'L')));
    ASSERT_EQ(m_pieces.size(), 2u);
    EXPECT_EQ(m_pieces[0].text, QStringLiteral("Send 50%\r\n"));
    EXPECT_TRUE(m_pieces[1].text.isEmpty());
}

} // namespace
