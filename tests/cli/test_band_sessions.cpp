// Two band sessions in one process, each on its own simulated band over USB:
// nothing a band owns is shared, so two downloads at the same time give each
// band exactly the files a download of that band alone gives, and one band
// vanishing in the middle of its transfer leaves the other's download whole.
// Sessions made, run and destroyed each on a thread of its own (as under
// wrendesk-cli --all download) do the same, and Qt reports no object used
// from a thread it does not live on.
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_core.h"
#include "app/band_state.h"
#include "app/message_box.h"
#include "app/usb_ids.h"
#include "cli/cli_session.h"
#include "protocol/command_table.h"
#include "data/data_downloader.h"
#include "params/param_store.h"
#include "tests/sim/sim_peer.h"
#include "tests/support/wait_for.h"
#include "transport/device_wnd.h"

using namespace wd::cli;
using wd::data::CDataDownloader;

namespace {

constexpr int kWaitMs = 120000;

// Every question is answered `answer` (No unless a test says otherwise: no
// erase after a download); every other box OK.
class NoBoxes : public wd::IMessageBoxHandler {
public:
    NoBoxes() { wd::SetMessageBoxHandler(this); }
    ~NoBoxes() override { wd::SetMessageBoxHandler(nullptr); }
    int Show(const QString &, unsigned style) override { return (style & 0xF) == wd::MB_YESNO ? answer.load() : wd::IDOK; }
    std::atomic<int> answer{wd::IDNO};
};

// The bytes of a file with the time of its writing in the trailer masked:
// everything else is the band's.
QByteArray WithoutWriteTime(const QByteArray &bytes)
{
    const qsizetype at = bytes.lastIndexOf(",timestamp,");
    if (at < 0)
        return bytes;
    const qsizetype end = bytes.indexOf('\n', at);
    return bytes.left(at) + ",timestamp,<time>" + (end < 0 ? QByteArray() : bytes.mid(end));
}

// A band's files by kind (the part of the name after the time stamp), with
// their bytes apart from the time they were written.
std::map<QString, QByteArray> FilesOf(const QString &dir)
{
    std::map<QString, QByteArray> files;
    for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files)) {
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString kind = fi.fileName().section(QLatin1Char('_'), -1);
        files[kind] = WithoutWriteTime(f.readAll());
    }
    return files;
}

class BandSessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(devices.isValid() && work.isValid());
        qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(devices.path()));
        RegisterDeviceManagerFactory();
        core.m_strDeviceVidPid = QStringLiteral("VID_%1&PID_%2")
                                     .arg(QLatin1String(wd::kDefaultDeviceVid), QLatin1String(wd::kDefaultDevicePid));
        core.m_strWorkDir = work.path();
    }
    void TearDown() override { qunsetenv("WRENDESK_DEVICE_DIR"); }

    // A simulated band named `name` in the shared device folder.
    void StartBand(simtest::SimProcess &sim, const char *name, const char *serial, const char *seed,
                   const QStringList &more = {})
    {
        QStringList args{QStringLiteral("--device-dir"), devices.path(),
                         QStringLiteral("--name"),       QString::fromLatin1(name),
                         QStringLiteral("--serial"),     QString::fromLatin1(serial),
                         QStringLiteral("--seed"),       QString::fromLatin1(seed),
                         QStringLiteral("--hours"),      QStringLiteral("1")};
        ASSERT_TRUE(sim.Start(args + more)) << "wr2sim did not start";
    }

    // A session connected to the band whose device name is `name`.
    std::unique_ptr<CCliSession> Open(const QString &name)
    {
        auto session = std::make_unique<CCliSession>(core, 30000);
        std::optional<QList<ComPortEntry>> found;
        session->FoundBandsAsync([&](const QList<ComPortEntry> &bands) { found = bands; });
        EXPECT_TRUE(WaitFor([&] { return found.has_value(); }, kWaitMs));
        for (const ComPortEntry &e : found.value_or(QList<ComPortEntry>())) {
            if (e.strFriendlyName.startsWith(name + QLatin1String(" ("))) {
                int rc = -1;
                session->ConnectAsync(e, [&rc](int r) { rc = r; });
                EXPECT_TRUE(WaitFor([&] { return rc >= 0; }, kWaitMs)) << qPrintable(name);
                EXPECT_EQ(rc, kExitOk) << qPrintable(name);
                return session;
            }
        }
        ADD_FAILURE() << "no band named " << qPrintable(name);
        return nullptr;
    }

    // The download as the tool starts it (the band session's request), files
    // into `dir`; its end is noted in `ended`.
    CDataDownloader *StartDownload(CCliSession &session, const QString &dir, bool *ended)
    {
        QDir().mkpath(dir);
        QObject::connect(&session.Session(), &CBandSession::transferEnded, &session,
                         [ended](TransferKind kind, bool) { *ended = kind == TransferKind::StoredDataDownload; });
        return session.Session().Download({dir, {}});
    }

    // Band `name` downloaded on its own into `dir`.
    void DownloadAlone(const QString &name, const QString &dir)
    {
        auto session = Open(name);
        ASSERT_NE(session, nullptr);
        bool ended = false;
        CDataDownloader *op = StartDownload(*session, dir, &ended);
        ASSERT_TRUE(WaitFor([&] { return ended; }, kWaitMs)) << qPrintable(name);
        EXPECT_TRUE(op->IsDownloadComplete()) << qPrintable(name);
        Disconnect(*session);
    }

    // Lets the band go, as the tool does at its end.
    static void Disconnect(CCliSession &session)
    {
        bool done = false;
        session.DisconnectAsync([&done] { done = true; });
        EXPECT_TRUE(WaitFor([&] { return done; }, kWaitMs));
    }

    QString Dir(const char *name) const { return work.filePath(QString::fromLatin1(name)); }

    QTemporaryDir devices, work;
    CWrenDeskCore core;
    NoBoxes boxes;
};

TEST_F(BandSessions, TwoBandsDownloadingAtOnceGiveEachBandItsOwnFiles)
{
    simtest::SimProcess a, b;
    ASSERT_NO_FATAL_FAILURE(StartBand(a, "WR2 A", "WR2SIMA00001", "11"));
    ASSERT_NO_FATAL_FAILURE(StartBand(b, "WR2 B", "WR2SIMB00001", "22"));
    ASSERT_NO_FATAL_FAILURE(DownloadAlone(QStringLiteral("WR2 A"), Dir("alone-a")));
    ASSERT_NO_FATAL_FAILURE(DownloadAlone(QStringLiteral("WR2 B"), Dir("alone-b")));

    auto sa = Open(QStringLiteral("WR2 A"));
    auto sb = Open(QStringLiteral("WR2 B"));
    ASSERT_TRUE(sa && sb);
    EXPECT_EQ(sa->Band().m_strSerialNo, QStringLiteral("WR2SIMA00001"));
    EXPECT_EQ(sb->Band().m_strSerialNo, QStringLiteral("WR2SIMB00001"));
    bool endedA = false, endedB = false;
    CDataDownloader *opA = StartDownload(*sa, Dir("both-a"), &endedA);
    CDataDownloader *opB = StartDownload(*sb, Dir("both-b"), &endedB);
    ASSERT_TRUE(WaitFor([&] { return endedA && endedB; }, kWaitMs));
    EXPECT_TRUE(opA->IsDownloadComplete());
    EXPECT_TRUE(opB->IsDownloadComplete());

    const auto aloneA = FilesOf(Dir("alone-a")), aloneB = FilesOf(Dir("alone-b"));
    ASSERT_EQ(aloneA.size(), 4u);
    ASSERT_EQ(aloneB.size(), 4u);
    EXPECT_TRUE(FilesOf(Dir("both-a")) == aloneA) << "band A's files differ from its download alone";
    EXPECT_TRUE(FilesOf(Dir("both-b")) == aloneB) << "band B's files differ from its download alone";
    EXPECT_NE(aloneA.begin()->second, aloneB.begin()->second) << "the two bands must hold different data";
}

TEST_F(BandSessions, OneBandVanishingMidTransferLeavesTheOtherDownloadComplete)
{
    simtest::SimProcess a, b;
    ASSERT_NO_FATAL_FAILURE(StartBand(a, "WR2 A", "WR2SIMA00001", "11"));
    ASSERT_NO_FATAL_FAILURE(DownloadAlone(QStringLiteral("WR2 A"), Dir("alone-a")));
    ASSERT_NO_FATAL_FAILURE(
        StartBand(b, "WR2 B", "WR2SIMB00001", "22", {QStringLiteral("--vanish-after"), QStringLiteral("300000")}));

    auto sa = Open(QStringLiteral("WR2 A"));
    auto sb = Open(QStringLiteral("WR2 B"));
    ASSERT_TRUE(sa && sb);
    bool endedA = false, endedB = false;
    CDataDownloader *opA = StartDownload(*sa, Dir("both-a"), &endedA);
    CDataDownloader *opB = StartDownload(*sb, Dir("both-b"), &endedB);
    ASSERT_TRUE(WaitFor([&] { return endedA && sb->Watch().m_bLinkDown; }, kWaitMs));
    EXPECT_TRUE(opA->IsDownloadComplete());
    EXPECT_FALSE(opB->IsDownloadComplete());
    EXPECT_TRUE(FilesOf(Dir("both-a")) == FilesOf(Dir("alone-a"))) << "band A's files differ from its download alone";
}

// The session's Erase after its Download: the band's stored data is gone
// (the next download finds a storage table of zero lengths and writes no
// file), and the files the download wrote stay as they were.
TEST_F(BandSessions, EraseThroughTheSessionAfterItsDownloadLeavesTheBandEmpty)
{
    simtest::SimProcess a;
    ASSERT_NO_FATAL_FAILURE(StartBand(a, "WR2 A", "WR2SIMA00001", "11"));
    ASSERT_NO_FATAL_FAILURE(DownloadAlone(QStringLiteral("WR2 A"), Dir("before")));
    const auto before = FilesOf(Dir("before"));
    ASSERT_EQ(before.size(), 4u);

    auto session = Open(QStringLiteral("WR2 A"));
    ASSERT_NE(session, nullptr);
    boxes.answer = wd::IDYES;
    std::optional<bool> erased;
    TransferKind erasedKind = TransferKind::None;
    QObject::connect(&session->Session(), &CBandSession::eraseEnded, session.get(), [&](TransferKind kind, bool done) {
        erasedKind = kind;
        erased = done;
    });
    wd::data::CDataEraser *eraser = session->Session().Erase();
    ASSERT_NE(eraser, nullptr);
    ASSERT_TRUE(WaitFor([&] { return erased.has_value(); }, kWaitMs));
    boxes.answer = wd::IDNO;
    EXPECT_EQ(erasedKind, TransferKind::StoredDataErase);
    EXPECT_TRUE(*erased);
    EXPECT_TRUE(eraser->EraseDone());

    // The next download reads the storage table: every kind's length is 0.
    bool ended = false;
    session->Watch().m_nLastCode = 0;
    CDataDownloader *op = StartDownload(*session, Dir("after"), &ended);
    ASSERT_TRUE(WaitFor([&] { return session->Watch().m_nLastCode == wd::protocol::ack::GetStorageInfo; }, kWaitMs));
    const QByteArray table = session->Watch().m_LastPayload;
    ASSERT_GE(table.size(), 32);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(uint32_t(uint8_t(table[8 * i])) | uint32_t(uint8_t(table[8 * i + 1])) << 8 |
                      uint32_t(uint8_t(table[8 * i + 2])) << 16 | uint32_t(uint8_t(table[8 * i + 3])) << 24,
                  0u)
            << "kind " << i;
    // The walk ends at once: nothing to fetch, no file.
    ASSERT_TRUE(WaitFor([&] { return ended; }, kWaitMs));
    EXPECT_FALSE(op->IsDownloadComplete());
    EXPECT_TRUE(op->Results().empty());
    EXPECT_TRUE(FilesOf(Dir("after")).empty());
    Disconnect(*session);
    EXPECT_TRUE(FilesOf(Dir("before")) == before);
}

// Each session tells its own band's state: one band's sensing going on and
// off reaches that band's session (its flag and its sensingChanged) and
// leaves the other session, on a band that could stream too, alone.
TEST_F(BandSessions, EachSessionTellsOnlyItsOwnBandsSensing)
{
    simtest::SimProcess a, b;
    ASSERT_NO_FATAL_FAILURE(StartBand(a, "WR2 A", "WR2SIMA00001", "11", {QStringLiteral("--usb-sensing")}));
    ASSERT_NO_FATAL_FAILURE(StartBand(b, "WR2 B", "WR2SIMB00001", "22", {QStringLiteral("--usb-sensing")}));
    auto sa = Open(QStringLiteral("WR2 A"));
    auto sb = Open(QStringLiteral("WR2 B"));
    ASSERT_TRUE(sa && sb);
    std::vector<bool> seenA, seenB;
    QObject::connect(&sa->Session(), &CBandSession::sensingChanged, [&seenA](bool on) { seenA.push_back(on); });
    QObject::connect(&sb->Session(), &CBandSession::sensingChanged, [&seenB](bool on) { seenB.push_back(on); });

    sa->Session().StartSensing();
    ASSERT_TRUE(WaitFor([&] { return sa->Session().IsSensing(); }, kWaitMs));
    EXPECT_FALSE(sb->Session().IsSensing());
    sa->Session().StopSensing();
    ASSERT_TRUE(WaitFor([&] { return !sa->Session().IsSensing(); }, kWaitMs));
    EXPECT_EQ(seenA, (std::vector<bool>{true, false}));
    EXPECT_TRUE(seenB.empty());
    EXPECT_EQ(sa->Watch().m_nErrorStatus, 0);
    Disconnect(*sa);
    Disconnect(*sb);
}

// Qt's messages that name a thread ("Timers cannot be started from another
// thread", "Cannot create children for a parent that is in a different
// thread", "Socket notifiers cannot be enabled or disabled from another
// thread", ...), from any thread, while it is installed.
class ThreadWarnings {
public:
    ThreadWarnings() { s_previous = qInstallMessageHandler(&ThreadWarnings::Record); }
    ~ThreadWarnings() { qInstallMessageHandler(s_previous); }
    static QStringList Taken()
    {
        const QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    static void Record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (text.contains(QLatin1String("thread"), Qt::CaseInsensitive)) {
            const QMutexLocker lock(&s_mutex);
            s_lines << text;
        }
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};

// One band's session and download, made, run and destroyed on a thread of
// its own. The test's side reads only the atomics.
struct BandOnThread {
    QThread thread;
    QObject *anchor = nullptr; // lives on `thread`: where the steps run
    std::unique_ptr<CCliSession> session;
    std::atomic<int> connected{-1};
    std::atomic<bool> complete{false};
    std::atomic<bool> done{false};

    ~BandOnThread()
    {
        thread.quit();
        thread.wait();
        delete anchor;
    }
    void Finish()
    {
        // From the loop, not from inside the session's own callback.
        QMetaObject::invokeMethod(
            anchor,
            [this] {
                session.reset();
                done = true;
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
    }
};

TEST_F(BandSessions, SessionsEachOnAThreadOfTheirOwnGiveEachBandItsOwnFiles)
{
    struct Band {
        const char *name, *serial, *seed;
    };
    const Band bands[] = {{"WR2 A", "WR2SIMA00001", "11"}, {"WR2 B", "WR2SIMB00001", "22"}, {"WR2 C", "WR2SIMC00001", "33"}};
    simtest::SimProcess sims[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_FATAL_FAILURE(StartBand(sims[i], bands[i].name, bands[i].serial, bands[i].seed));
        ASSERT_NO_FATAL_FAILURE(DownloadAlone(QString::fromLatin1(bands[i].name), Dir(bands[i].serial)));
    }
    // What the threads read of the core is settled before they start, as
    // wrendesk-cli --all does: the interface and the recent records.
    core.m_nInterface = 0;
    RecentParamRecords(core);

    const ThreadWarnings warnings;
    std::vector<std::unique_ptr<BandOnThread>> runs;
    for (int i = 0; i < 3; ++i) {
        auto run = std::make_unique<BandOnThread>();
        BandOnThread *r = run.get();
        const QString name = QString::fromLatin1(bands[i].name);
        const QString dir = Dir(bands[i].serial) + QStringLiteral("-thread");
        QDir().mkpath(dir);
        r->anchor = new QObject;
        r->anchor->moveToThread(&r->thread);
        // Begun as the thread starts (connected before it), as wrendesk-cli
        // --all does: nothing goes to the thread through Qt's event queue,
        // whose hand-over a ThreadSanitizer build cannot see.
        QObject::connect(&r->thread, &QThread::started, [this, r, name, dir] {
            r->session = std::make_unique<CCliSession>(core, 30000);
            r->session->FoundBandsAsync([this, r, name, dir](const QList<ComPortEntry> &found) {
                const auto it = std::find_if(found.cbegin(), found.cend(), [&](const ComPortEntry &e) {
                    return e.strFriendlyName.startsWith(name + QLatin1String(" ("));
                });
                if (it == found.cend())
                    return r->Finish();
                r->session->ConnectAsync(*it, [this, r, dir](int rc) {
                    r->connected = rc;
                    if (rc != kExitOk)
                        return r->Finish();
                    CBandSession &band = r->session->Session();
                    QObject::connect(&band, &CBandSession::transferEnded, &band, [r, &band](TransferKind, bool complete) {
                        r->complete = complete;
                        r->session->DisconnectAsync([r] { r->Finish(); });
                    });
                    band.Download({dir, {}});
                });
            });
        });
        r->thread.start();
        runs.push_back(std::move(run));
    }
    ASSERT_TRUE(WaitFor(
        [&] { return std::all_of(runs.cbegin(), runs.cend(), [](const auto &r) { return r->done.load(); }); },
        kWaitMs));
    for (const auto &r : runs)
        r->thread.wait();

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(bands[i].name);
        EXPECT_EQ(runs[i]->connected.load(), kExitOk);
        EXPECT_TRUE(runs[i]->complete.load());
        const auto alone = FilesOf(Dir(bands[i].serial));
        ASSERT_EQ(alone.size(), 4u);
        EXPECT_TRUE(FilesOf(Dir(bands[i].serial) + QStringLiteral("-thread")) == alone)
            << "the band's files on its thread differ from its download alone";
    }
    EXPECT_TRUE(ThreadWarnings::Taken().isEmpty()) << qPrintable(ThreadWarnings::Taken().join(u'\n'));
}

} // namespace
