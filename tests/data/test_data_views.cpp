// The stored-data views driven through the real operation engine's dispatch:
// frames come in through its protocol object, requests go out through a
// recording device manager. Button states, status texts and progress of the
// RAS view, and the erase question paths of the erase view.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/app_core.h"
#include "control/band_session.h"
#include "control/operation_engine.h"
#include "control/view_router.h"
#include "data/form_data_views.h"
#include "data/form_util_reset.h"
#include "protocol/data_protocol.h"
#include "protocol/frame_codec.h"
#include "tests/support/recording_device_manager.h"
#include "tests/support/scripted_message_box.h"

using namespace wd::data;

namespace {

// Wires a real session, engine and router to a recording link, so a test plays the band by calling
// Band() and reads the requests from link. Member order matters: band and engine are references
// into session, and router needs both session and views, so these must be declared first.
class DataViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        ASSERT_TRUE(work.isValid());
        core.m_strWorkDir = work.path();
        band.m_strSerialNo = QStringLiteral("WR2VIEW00001");
        core.m_nEraseAllFlag = 1;
        QDir(work.path()).mkpath(QStringLiteral("data"));
        // The factory must be in place before engine.Open, which calls it to get its device
        // manager; the assertion on link after Open confirms that this happened.
        SetDeviceManagerFactory([this](IProtocolOwner *) {
            auto l = std::make_unique<RecordingDeviceManager>();
            l->iface = 0; // answers as no device manager: only the frames matter here
            l->funcState = 0;
            // The raw pointer is taken before ownership passes to the caller. link therefore owns
            // nothing and is usable only while the engine keeps that manager.
            link = l.get();
            return l;
        });
        engine.Open(0);
        ASSERT_NE(link, nullptr);
    }
    // The factory lambda captures this fixture, so it must not stay installed after the fixture is
    // gone.
    void TearDown() override { SetDeviceManagerFactory(nullptr); }

    // The band's reply as bytes on the link.
    void Band(uint8_t code, const QByteArray &payload)
    {
        // Six bytes more than the payload leave room for the framing. Encode returns the real
        // frame length, and only that many bytes are handed on. In these tests a reply code is the
        // request code plus 0x40, so 0x33 is answered by 0x73.
        std::vector<uint8_t> frame(size_t(payload.size()) + 6);
        const size_t n =
            wd::frame::Encode(frame.data(), wd::frame::kDeviceStart, code,
                              reinterpret_cast<const uint8_t *>(payload.constData()), size_t(payload.size()));
        engine.Protocol()->ReceiveBytes(frame.data(), int(n));
    }
    static QByteArray Entry(uint32_t len, uint16_t chunks)
    {
        // Builds one 8-byte table entry, low byte first. Entry(400, 4) gives 90 01 00 00 00 00 04
        // 00: the length 0x190, two zero bytes, then the chunk count.
        QByteArray e(8, 0);
        for (int i = 0; i < 4; ++i)
            e[i] = char(len >> (8 * i));
        e[6] = char(chunks);
        e[7] = char(chunks >> 8);
        return e;
    }
    // Puts the view in front as the frame does: its ids, its hooks and the
    // transfer its ids stand for.
    void Show(QWidget *view, int viewId, int utilId = kUtilNone)
    {
        // The ids and the consumer must agree: TransferKindOfView derives the transfer from the
        // same two ids that the router gets, and replies of that kind then go to this view.
        router.SetViewIds(viewId, utilId);
        engine.SetTransferConsumer(TransferKindOfView(viewId, utilId), TransferConsumerOf(view));
        view->show();
    }
    bool WaitSent(uint8_t code, int count = 1)
    {
        // count is the total since the link was created, not since the last wait, so a second
        // request of the same code needs count 2. The wait runs the event loop and ends as soon as
        // the count is reached; 20 seconds is only the upper bound.
        return QTest::qWaitFor([&] { return link->Count(code) >= count; }, 20000);
    }

    CWrenDeskCore core;
    QTemporaryDir work;
    ScriptedMessageBox boxes;
    CBandSession session;
    CBandState &band = session.Band();
    COperationEngine &engine = session.Engine();
    // The router needs a presenter, but these tests show their views themselves, so it does
    // nothing and reports no list view.
    struct NoViews : IViewPresenter {
        void ShowIdleView() override {}
        void ShowFunctionPane(bool) override {}
        IDeviceListView *ListView() const override { return nullptr; }
    } views;
    CViewRouter router{session, views};
    RecordingDeviceManager *link = nullptr;
};

} // namespace

TEST_F(DataViews, RasCollectDisablesButtonsUntilTheLogIsInItsFile)
{
    CFormRasData view(engine);
    Show(&view, 11);
    EXPECT_TRUE(view.CollectButton()->isEnabled());
    EXPECT_TRUE(view.EraseButton()->isEnabled());
    EXPECT_EQ(view.CollectButton()->accessibleName(), QStringLiteral("RAS収集"));

    view.CollectButton()->setFocus();
    QTest::keyClick(view.CollectButton(), Qt::Key_Space); // works from the keyboard
    EXPECT_FALSE(view.CollectButton()->isEnabled());
    EXPECT_FALSE(view.EraseButton()->isEnabled());
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("RAS収集中..."));
    ASSERT_TRUE(WaitSent(0x33));

    // Two 8-byte records: stamp 0 with flag 2 and code 0x0102, and stamp 100 with flag 1 and code
    // 1. They become the two data lines checked at the end.
    QByteArray log = QByteArray::fromHex("00000000020201ff"
                                         "64000000010100ff");
    Band(0x73, Entry(uint32_t(log.size()), 1));
    ASSERT_TRUE(WaitSent(0x34));
    EXPECT_EQ(link->LastPayload(), QByteArray::fromHex("03000000000000000000000000"));
    Band(0x74, log);
    ASSERT_TRUE(WaitSent(0x35));
    // The end reply carries the 16-bit sum of the log's bytes. Here that is 260 + 357 = 617, or
    // 0x0269, sent as 69 02 in the first two of four bytes. uint16_t keeps the sum modulo 65536.
    uint16_t total = 0;
    for (char c : log)
        total = uint16_t(total + uint8_t(c));
    Band(0x75, QByteArray::fromHex("00000000").replace(0, 2, QByteArray(1, char(total & 0xFF)) + char(total >> 8)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.CollectButton()->isEnabled(); }, 20000));
    EXPECT_TRUE(view.EraseButton()->isEnabled());
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("RAS収集完了!"));
    EXPECT_EQ(view.ProgressBar()->value(), 100);
    EXPECT_EQ(band.m_bBusy, 0);

    // The file is read without a further wait: once the buttons are enabled again, it has to be
    // complete.
    const QStringList files = QDir(work.filePath(QStringLiteral("data"))).entryList({QStringLiteral("*_exc.csv")});
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("WR2VIEW00001_")));
    QFile f(QDir(work.filePath(QStringLiteral("data"))).filePath(files[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so splitting at the line feed leaves the carriage
    // return at the end of each piece. lines[0] is the header.
    const QList<QByteArray> lines = f.readAll().split('\n');
    EXPECT_EQ(lines[1], QByteArray("1970-01-01 09:00:00,2,258\r"));
    EXPECT_EQ(lines[2], QByteArray("1970-01-01 09:01:40,1,1\r"));
}

TEST_F(DataViews, RasCollectStoppedByTheUserGivesTheButtonsBackAndCollectsAgain)
{
    CFormRasData view(engine);
    Show(&view, 11);
    QTest::mouseClick(view.CollectButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitSent(0x33));
    // Four records announced in two chunks; the first chunk arrives.
    Band(0x73, Entry(32, 2));
    ASSERT_TRUE(WaitSent(0x34));
    Band(0x74, QByteArray::fromHex("00000000020201ff"));
    // The second content request shows that the first chunk was taken in and that the transfer is
    // waiting for the band when the user stops it.
    ASSERT_TRUE(WaitSent(0x34, 2));
    ASSERT_FALSE(view.CancelButton()->isHidden());
    QTest::mouseClick(view.CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(view.CollectButton()->isEnabled());
    EXPECT_TRUE(view.EraseButton()->isEnabled());
    EXPECT_TRUE(view.CancelButton()->isHidden());
    EXPECT_EQ(band.m_bBusy, 0);
    // A stopped collection must not send the end request, and it must leave the engine able to
    // start over with a second 0x33.
    EXPECT_EQ(link->Count(0x35), 0);
    QTest::mouseClick(view.CollectButton(), Qt::LeftButton);
    EXPECT_TRUE(WaitSent(0x33, 2));
}

TEST_F(DataViews, RasEraseNoSendsNothingAndAnInterruptedEraseKeepsButtonsDisabled)
{
    CFormRasData view(engine);
    Show(&view, 11);
    boxes.answers = {wd::IDNO};
    QTest::mouseClick(view.EraseButton(), Qt::LeftButton);
    EXPECT_TRUE(view.EraseButton()->isEnabled());
    // Runs the event loop for a moment, so that a request queued in spite of the No would show up
    // in the recorded frames.
    QTest::qWait(50);
    EXPECT_TRUE(link->sent.empty());

    boxes.answers = {wd::IDYES};
    QTest::mouseClick(view.EraseButton(), Qt::LeftButton);
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("RAS消去中..."));
    ASSERT_TRUE(WaitSent(0x33));
    Band(0x73, Entry(200000, 4)); // "EraseAllFlag" 1: five steps for a log holding data
    ASSERT_TRUE(WaitSent(0x36));
    EXPECT_EQ(link->LastPayload(), QByteArray::fromHex("03000000000000000000"));
    // 0x10 reports that more is left to erase. The walk counts one step and asks again, so
    // progress becomes 1 of 5, or 20 percent.
    Band(0x76, QByteArray(1, char(0x10)));
    ASSERT_TRUE(WaitSent(0x36, 2));
    EXPECT_EQ(view.ProgressBar()->value(), 1 * 100 / 5);
    Band(0x76, QByteArray::fromHex("0400000000")); // error: the erase is interrupted
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.StatusLabel()->text() == QStringLiteral("RAS消去が中断されました!"); }, 20000));
    // Unlike a stopped collection, an interrupted erase keeps both buttons disabled, while the
    // busy flag is cleared all the same.
    EXPECT_FALSE(view.CollectButton()->isEnabled());
    EXPECT_FALSE(view.EraseButton()->isEnabled());
    EXPECT_EQ(band.m_bBusy, 0);
}

TEST_F(DataViews, EraseViewAsksAndWalksTheFourKinds)
{
    CFormDataErase view(engine);
    Show(&view, 8);
    boxes.answers = {wd::IDYES};
    engine.PostSendCommand(0x23);
    ASSERT_TRUE(WaitSent(0x23));
    QByteArray table = Entry(4000, 2) + Entry(0, 0) + Entry(0, 0) + Entry(0, 0);
    Band(0x63, table);
    ASSERT_TRUE(WaitSent(0x26));
    EXPECT_TRUE(boxes.sawText(QStringLiteral("シリアル番号WR2VIEW00001であるWR2のデータを削除しますか？")));
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("データ削除中..."));
    // The kind codes are not consecutive: the fourth kind has code 4, not 3.
    const int codes[] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(WaitSent(0x26, i + 1));
        EXPECT_EQ(uint8_t(link->LastPayload()[0]), codes[i]);
        // Status 0 means this kind is done, so the next request names the next kind. The three
        // empty kinds get their erase frame as well.
        Band(0x66, QByteArray(1, 0));
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.StatusLabel()->text() == QStringLiteral("データ削除完了!"); }, 20000));
    EXPECT_EQ(view.Eraser().EraseStepTotal(), 29);
    // Four kinds have three changes between them, and only the changes count here. Completion sets
    // the bar to 100 although 3 of 29 steps were counted.
    EXPECT_EQ(view.Eraser().EraseStepCounter(), 3);
    EXPECT_EQ(view.ProgressBar()->value(), 100);
}

TEST_F(DataViews, ErasePassedOverByTheDownloadSendsNoEraseFrame)
{
    // The download view in front, its download not complete (nothing was
    // fetched): a Yes to an erase question must not put 0x26 on the wire.
    CFormDataLog view(engine);
    Show(&view, 7);
    boxes.answers = {wd::IDYES};
    // Posts the step that raises the erase question directly, without a download before it.
    engine.PostOperationStep(1, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.sawText(QStringLiteral("削除しますか？")); }, 20000));
    QTest::qWait(50);
    EXPECT_EQ(link->Count(0x26), 0);
    EXPECT_EQ(band.m_bBusy, 0);
    EXPECT_NE(view.StatusLabel()->text(), QStringLiteral("データ削除中..."));
}

TEST_F(DataViews, DownloadStoppedByTheUserClosesThePartialFileAsksNoEraseAndStartsAgain)
{
    CFormDataLog view(engine);
    Show(&view, 7);
    EXPECT_TRUE(view.CancelButton()->isHidden());
    // The test starts at the band's table reply and skips the request that would come first, so it
    // sets the busy flag itself.
    band.m_bBusy = 1;
    // Ten 1-second records announced in four chunks; only the first arrives.
    Band(0x63, Entry(400, 4) + Entry(0, 0) + Entry(0, 0) + Entry(0, 0));
    ASSERT_TRUE(WaitSent(0x24));
    QByteArray records;
    for (int i = 0; i < 3; ++i) {
        QByteArray r(40, 0);
        // 0xA6 is the lead byte of a seconds record and the next byte is the low byte of its
        // stamp. Three records of 40 bytes make the 120 received bytes that the file must report.
        r[0] = char(0xA6);
        r[1] = char(i + 1);
        records += r;
    }
    Band(0x64, records);
    ASSERT_TRUE(WaitSent(0x24, 2));
    ASSERT_FALSE(view.CancelButton()->isHidden());
    EXPECT_EQ(view.CancelButton()->accessibleName(), QStringLiteral("中断"));

    view.CancelButton()->setFocus();
    QTest::keyClick(view.CancelButton(), Qt::Key_Space); // from the keyboard
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("データ取得が中断されました!"));
    EXPECT_EQ(band.m_bBusy, 0);
    EXPECT_TRUE(view.CancelButton()->isHidden());
    // The reply to the request in flight changes nothing: no further request,
    // no end, no erase question.
    Band(0x64, records);
    QTest::qWait(100);
    EXPECT_EQ(link->Count(0x24), 2);
    EXPECT_EQ(link->Count(0x25), 0);
    EXPECT_EQ(link->Count(0x26), 0);
    EXPECT_FALSE(boxes.sawText(QStringLiteral("削除しますか？")));
    // The file holds what arrived and says it is incomplete.
    QString path;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The file is finished some time after the click, so the wait looks it up and reads it
            // again on each pass until the mark is there.
            const QStringList f = QDir(work.filePath(QStringLiteral("data"))).entryList({QStringLiteral("*_1s.csv")});
            if (f.size() != 1)
                return false;
            path = work.filePath(QStringLiteral("data/") + f[0]);
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("*incomplete,received bytes,120,");
        },
        20000));

    // Asked again, the same view downloads from the start.
    Band(0x63, Entry(400, 4) + Entry(0, 0) + Entry(0, 0) + Entry(0, 0));
    // Two content requests belong to the stopped download, so the third is the first one of the
    // new run.
    ASSERT_TRUE(WaitSent(0x24, 3));
    EXPECT_EQ(link->LastPayload().mid(1, 4), QByteArray(4, 0)); // offset 0
    EXPECT_FALSE(view.CancelButton()->isHidden());
}

TEST_F(DataViews, EmptyBandShowsStringOneSixtyOneInTheStatusLine)
{
    CFormDataLog view(engine);
    Show(&view, 7);
    band.m_bBusy = 1;
    // Four zero lengths mean there is nothing to fetch: the walk ends with the message, a cleared
    // busy flag and no content request.
    Band(0x63, Entry(0, 0) + Entry(0, 0) + Entry(0, 0) + Entry(0, 0));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return boxes.sawText(QStringLiteral("WR2にデータがストレージされていません。")); }, 20000));
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("WR2にデータがストレージされていません。"));
    EXPECT_EQ(view.ProgressBar()->value(), 0);
    EXPECT_EQ(band.m_bBusy, 0);
    EXPECT_EQ(link->Count(0x24), 0);
}

// ------------------------------------------------------------------ reset

TEST_F(DataViews, ResetDeclinedSendsNothingAndEndsInterrupted)
{
    CFormUtilReset view(engine);
    Show(&view, 9, 3);
    boxes.answers = {wd::IDNO};
    Band(0x63, Entry(5000, 3) + Entry(0, 0) + Entry(0, 0) + Entry(0, 0));
    // Band() hands the reply straight to the protocol object, so the status text and busy flag can
    // be checked before the question is answered.
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("FWリセット中..."));
    EXPECT_EQ(band.m_bBusy, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.isEmpty(); }, 20000));
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("WR2をリセットしますか？\nWR2に保存されているすべてのデータが削除されます。"));
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("FWリセットが中断されました!"));
    EXPECT_EQ(link->Count(0x0F), 0);
    EXPECT_EQ(band.m_bBusy, 0);
}

TEST_F(DataViews, ResetEraseWalkFollowsEveryMoreToEraseAnswer)
{
    // Set before the table reply arrives, because the step total is computed from this flag and
    // the announced lengths.
    core.m_nEraseAllFlag = 0; // one step per started 64 KiB block
    CFormUtilReset view(engine);
    Show(&view, 9, 3);
    boxes.answers = {wd::IDYES};
    // The lengths need 4 + 1 + 0 + 1 started blocks of 64 KiB, which gives the total of 6 checked
    // below.
    Band(0x63, Entry(4 * 65536, 40) + Entry(65536, 10) + Entry(0, 0) + Entry(1, 1));
    ASSERT_TRUE(WaitSent(0x0F));
    Band(0x4F, QByteArray(1, '\0'));
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("データ削除中..."));
    ASSERT_TRUE(WaitSent(0x26, 1));
    const int total = view.Eraser().EraseStepTotal();
    ASSERT_EQ(total, 6);
    const QByteArray more = QByteArray::fromHex("1000000000"), done = QByteArray::fromHex("0000000000");
    for (int i = 1; i <= 3; ++i) {
        Band(0x66, more);
        ASSERT_TRUE(WaitSent(0x26, 1 + i));
        EXPECT_EQ(uint8_t(link->LastPayload()[0]), 0);
        // Integer division makes the three values 16, 33 and 50.
        EXPECT_EQ(view.ProgressBar()->value(), i * 100 / total);
    }
    EXPECT_EQ(band.m_bBusy, 1);
    const uint8_t nextKinds[] = {1, 2, 4};
    for (int k = 0; k < 3; ++k) {
        Band(0x66, done);
        // One opening request and three repeats for kind 0 make four frames, so the next kinds
        // bring the count to 5, 6 and 7. The empty kind 2 is also asked for.
        ASSERT_TRUE(WaitSent(0x26, 5 + k));
        EXPECT_EQ(uint8_t(link->LastPayload()[0]), nextKinds[k]);
    }
    Band(0x66, done);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.StatusLabel()->text() == QStringLiteral("FWリセット完了!"); }, 20000));
    EXPECT_EQ(view.ProgressBar()->value(), 100);
    EXPECT_EQ(link->Count(0x26), 7);
    EXPECT_EQ(band.m_bBusy, 0);
}

TEST_F(DataViews, ResetErrorsClearBusy)
{
    CFormUtilReset view(engine);
    Show(&view, 9, 3);
    // The answers are used in order: Yes to the first reset question, OK to the error box after
    // the refusal, Yes to the second question.
    boxes.answers = {wd::IDYES, wd::IDOK, wd::IDYES};
    // The band refuses the reset: the status stays, busy is cleared.
    Band(0x63, Entry(100, 1) + Entry(0, 0) + Entry(0, 0) + Entry(0, 0));
    ASSERT_TRUE(WaitSent(0x0F));
    Band(0x4F, QByteArray(1, '\x05'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return band.m_bBusy == 0; }, 20000));
    EXPECT_EQ(view.StatusLabel()->text(), QStringLiteral("FWリセット中..."));
    EXPECT_EQ(link->Count(0x26), 0);

    // An error status while erasing interrupts the walk.
    Band(0x63, Entry(100, 1) + Entry(0, 0) + Entry(0, 0) + Entry(0, 0));
    ASSERT_TRUE(WaitSent(0x0F, 2));
    Band(0x4F, QByteArray(1, '\0'));
    ASSERT_TRUE(WaitSent(0x26, 1));
    // A status other than 0 and 0x10 ends the walk: no further kind is requested, so the erase
    // count stays at 1.
    Band(0x66, QByteArray::fromHex("0300000000"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.StatusLabel()->text() == QStringLiteral("FWリセットが中断されました!"); }, 20000));
    EXPECT_EQ(band.m_bBusy, 0);
    EXPECT_EQ(link->Count(0x26), 1);
}
