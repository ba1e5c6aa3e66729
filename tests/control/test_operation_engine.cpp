// The operation engine's dispatch with payloads as the band sends them.
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "data/download_buffer.h"
#include "protocol/data_protocol.h"
#include "tests/control/engine_fixture.h"
#include "params/identity_records.h"
#include "params/param_store.h"

using namespace wd;

namespace {
const Bytes kOkStatus{0, 0, 0, 0, 0};

Bytes SerialPayload(const char *sn, int length, uint8_t state = 1, uint8_t mode = 0)
{
    Bytes p(length, 0);
    for (int i = 0; sn[i] && i < 14 && i < length; ++i)
        p[i] = uint8_t(sn[i]);
    if (length > 14)
        p[14] = state;
    if (length > 16)
        p[16] = mode;
    return p;
}
} // namespace

// Result boxes: which text, which icon, and m_bBusy afterwards. The box is
// never shown inside the acknowledgement handler, only from the queue.
struct ResultCase {
    uint8_t code;
    Bytes payload;
    QString text;
    unsigned icon;
    int busyAfter;
};

TEST_F(EngineTest, ResultBoxesComeFromTheQueueWithTheirTexts)
{
    const std::vector<ResultCase> cases = {
        {0x61, {0, 0, 0, 0, 0}, QStringLiteral("OK!"), MB_ICONINFORMATION, 1},
        {0x61, {2, 0, 0, 0, 0}, QStringLiteral("引数エラー!"), MB_ICONSTOP, 0},
        {0x47, {3}, QStringLiteral("パラメータエラー!"), MB_ICONSTOP, 0},
        {0x47, {0}, QStringLiteral("OK!"), MB_ICONINFORMATION, 1},
        {0x6F, {0, 0, 0, 0, 0}, QStringLiteral("センサ校正値書き込み完了しました。"), MB_ICONINFORMATION, 1},
        {0x77, {5, 0, 0, 0, 0}, QStringLiteral("この機能は現在のモードでは利用できません。"), MB_ICONSTOP, 0},
        {0x71, {9, 0, 0, 0, 0}, QStringLiteral("Save file error."), MB_ICONSTOP, 0},
        {0x71, {8, 0, 0, 0, 0}, QStringLiteral("不明なエラー!"), MB_ICONSTOP, 0},
        {0x71, {0x20, 0, 0, 0, 0}, QStringLiteral("不明なエラー!"), MB_ICONSTOP, 0},
        {0x6D, {4, 0, 0, 0, 0}, QStringLiteral("チェックサムエラー!"), MB_ICONSTOP, 0},
    };
    for (const ResultCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("code %1 status %2").arg(c.code, 0, 16).arg(c.payload[0]).toStdString());
        boxes.shown.clear();
        band.m_bBusy = 1;
        Ack(c.code, c.payload);
        EXPECT_TRUE(boxes.shown.isEmpty()) << "box shown inside the acknowledgement handler";
        Drain();
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text, c.text);
        EXPECT_EQ(boxes.shown[0].style & 0xF0, c.icon);
        EXPECT_EQ(band.m_bBusy, c.busyAfter);
    }
    EXPECT_TRUE(Log().contains(QStringLiteral("AckErrorHandle Ack = 97, Err = 2\r\n")));
}

// A band with boxes of its own (each band of wrendesk-cli --all) gets every
// box of that band: its engine's results and its protocol's checksum box;
// the process's handler sees none of them. Without its own, the process's
// handler shows them, as in the window.
TEST_F(EngineTest, ABandsOwnBoxesTakeItsEngineAndLinkBoxes)
{
    struct Own : wd::IMessageBoxHandler {
        QStringList shown;
        int Show(const QString &text, unsigned) override
        {
            shown << text;
            return wd::IDOK;
        }
    } own;
    const auto corruptFrame = [this] {
        Bytes frame(5 + wd::frame::kOverhead);
        const Bytes payload{0, 0, 0, 0, 0};
        wd::frame::Encode(frame.data(), wd::frame::kDeviceStart, 0x61, payload.data(), payload.size());
        frame[4] ^= 0x55; // the checksum no longer matches
        engine->OnRxData(frame.data(), int(frame.size()));
    };
    const struct {
        const char *name;
        std::function<void()> raise;
        QString text;
    } cases[] = {
        {"the engine's result box", [this] { Ack(0x61, {2, 0, 0, 0, 0}); }, QStringLiteral("引数エラー!")},
        {"the protocol's checksum box", corruptFrame, QStringLiteral("チェックサムエラー!")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool ownBoxes : {true, false}) {
            own.shown.clear();
            boxes.shown.clear();
            engine->SetMessageBoxHandler(ownBoxes ? &own : nullptr);
            EXPECT_EQ(engine->MessageBoxes(), ownBoxes ? &own : nullptr);
            c.raise();
            Drain();
            EXPECT_EQ(own.shown, ownBoxes ? QStringList{c.text} : QStringList());
            EXPECT_EQ(boxes.sawText(c.text), !ownBoxes);
        }
    }
    engine->SetMessageBoxHandler(nullptr);
}

TEST_F(EngineTest, ConnectionCheckStoresSerialStateAndModeAndMarksTheRow)
{
    engine->Flow().m_nUsbIndex = 1;
    // 17 bytes, band state equal to ours: no conflict, mode byte stored.
    Ack(0x4C, SerialPayload("WR2-000123", 17, 1, 2));
    EXPECT_EQ(band.m_strSerialNo, QStringLiteral("WR2-000123"));
    EXPECT_EQ(band.m_nLastModeByte, 2);
    EXPECT_EQ(band.SystemState, 1);
    EXPECT_FALSE(Log().contains(QStringLiteral("State cofilict")));
    ASSERT_EQ(list.marked.size(), 1u);
    EXPECT_EQ(list.marked[0], std::make_pair(1, QStringLiteral("WR2-000123")));
    EXPECT_TRUE(Log().contains(QStringLiteral("update sn on idle: index = 1, sn = WR2-000123 \r\n")));

    // Band state 3 while we are idle: the conflict is logged, we stay at 1.
    Ack(0x4C, SerialPayload("WR2-000123", 17, 3, 2));
    EXPECT_TRUE(Log().contains(QStringLiteral("State cofilict : PC is 1, Band is 3 \r\n")));
    EXPECT_EQ(band.SystemState, 1);

    // Sensing on our side while the band restarted idle: back to 1,
    // sensing button reset, the change logged once.
    band.SystemState = 5;
    engine->m_bSensing = 1;
    engine->m_bBleSending = 1;
    Ack(0x4C, SerialPayload("WR2-000123", 15, 1));
    EXPECT_EQ(band.SystemState, 1);
    EXPECT_EQ(engine->m_bSensing, 0);
    EXPECT_EQ(engine->m_bBleSending, 0);
    EXPECT_EQ(band.m_nLastModeByte, 0) << "a 15-byte payload has mode byte 0";
    EXPECT_TRUE(Log().contains(QStringLiteral("SystemState changed from 5 to 1 \r\n")));
    ASSERT_FALSE(host.sensingButton.empty());
    EXPECT_FALSE(host.sensingButton.back());
}

TEST_F(EngineTest, ShortConnectionReplyIsTheSerialAloneWithBandStateOne)
{
    const Bytes nine{'A', 'B', 'C', 'D', '1', '2', '3', '4', 0};
    band.m_nLastModeByte = 7;
    Ack(0x4C, nine);
    EXPECT_EQ(band.m_strSerialNo, QStringLiteral("ABCD1234"));
    EXPECT_EQ(band.m_nLastModeByte, 7) << "no mode byte in a short reply";
    EXPECT_FALSE(Log().contains(QStringLiteral("State cofilict")));

    band.SystemState = 3;
    Ack(0x4C, nine);
    EXPECT_TRUE(Log().contains(QStringLiteral("State cofilict : PC is 3, Band is 1 \r\n")));
    EXPECT_EQ(band.SystemState, 1);

    // Fourteen characters without a terminator are all taken.
    Ack(0x4C, SerialPayload("ABCDEFGHIJKLMN", 14));
    EXPECT_EQ(band.m_strSerialNo, QStringLiteral("ABCDEFGHIJKLMN"));
}

TEST_F(EngineTest, RefusedConnectionTakesTheLinkDownAfterTheMessage)
{
    // Dongle: disconnect request for the band in use, after the box.
    UseInterface(2);
    dev->ble = {{QStringLiteral("AA:BB"), QStringLiteral("WRN1")}, {QStringLiteral("CC:DD"), QStringLiteral("WRN2")}};
    engine->Flow().m_nBleIndex = 1;
    Ack(0x4C, {5});
    EXPECT_TRUE(dev->requests.empty());
    Drain();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("この機能は現在のモードでは利用できません。"));
    ASSERT_EQ(dev->requests.size(), 1u);
    EXPECT_EQ(dev->requests[0], std::make_pair(3, 1));
    EXPECT_EQ(dev->boxesAtRequest[0], 1) << "the disconnect follows the message";
    EXPECT_EQ(dev->connectingBle, -1);

    // USB: the port of the band in use is closed, nothing is pending.
    boxes.shown.clear();
    UseInterface(0);
    dev->com = {QStringLiteral("WR2 (ttyA)"), QStringLiteral("WR2 (ttyB)")};
    engine->Flow().m_nUsbIndex = 1;
    Ack(0x4C, {5});
    Drain();
    ASSERT_EQ(dev->closed.size(), 1u);
    EXPECT_EQ(dev->closed[0], 1);
    EXPECT_EQ(dev->pendingCom, -1);
    EXPECT_EQ(engine->Flow().m_nUsbIndex, -1);
}

// The box runs a nested loop; a BLE link loss that arrives meanwhile must
// not leave a disconnect request for a band that is already gone.
class NestedLoopBox : public IMessageBoxHandler {
public:
    std::function<void()> whileOpen;
    int shown = 0;
    int Show(const QString &, unsigned) override
    {
        ++shown;
        if (whileOpen) {
            auto f = std::move(whileOpen);
            f();
            QCoreApplication::processEvents();
        }
        return IDOK;
    }
};

TEST_F(EngineTest, RefusalBoxToleratesALinkLossWhileItIsOpen)
{
    NestedLoopBox box;
    SetMessageBoxHandler(&box);
    UseInterface(2);
    dev->ble = {{QStringLiteral("AA:BB"), QStringLiteral("WRN1")}};
    engine->Flow().m_nBleIndex = 0;
    box.whileOpen = [this] { engine->OnDevEvent(7, 0); };
    Ack(0x4C, {5});
    Drain();
    SetMessageBoxHandler(&boxes);
    EXPECT_EQ(box.shown, 1);
    EXPECT_EQ(engine->Flow().m_nBleIndex, -1);
    EXPECT_TRUE(dev->requests.empty());
    EXPECT_EQ(list.unmarked, std::vector<int>{0});
}

TEST_F(EngineTest, StreamingStatusTogglesBetweenSendingAndStopped)
{
    ShowView(10);
    const int expected[] = {3, 2, 3, 2};
    for (int state : expected) {
        Ack(0x6A, kOkStatus);
        EXPECT_EQ(band.SystemState, state);
        EXPECT_EQ(engine->m_bBleSending, state == 3 ? 1 : 0);
    }
    // A data record goes to the view in front as its own copy.
    Ack(0x6A, Bytes(24, 0x33));
    ASSERT_EQ(view.live.size(), 1u);
    EXPECT_EQ(view.live[0], QByteArray(24, 0x33));
}

TEST_F(EngineTest, NotificationsAreStoredUpToTwentyThousand)
{
    wd::SetTextLog(false, QString()); // 20,001 frames: keep the log out of it
    ShowView(0);
    Bytes record(18, 0);
    record[0] = 0x71;
    for (int i = 0; i < COperationEngine::kMaxNotifications + 1; ++i) {
        record[1] = uint8_t(i);
        record[2] = uint8_t(i >> 8);
        Ack(0x6A, record);
    }
    ASSERT_EQ(wd::sensing::NotificationsOf(engine->Band()).Count(), COperationEngine::kMaxNotifications);
    const uint8_t *last = wd::sensing::NotificationsOf(engine->Band()).Record(COperationEngine::kMaxNotifications - 1);
    EXPECT_EQ(last[1] | (last[2] << 8), COperationEngine::kMaxNotifications - 1);
    EXPECT_TRUE(view.live.empty()) << "notifications are not live records";
}

TEST_F(EngineTest, SendCommandPayloads)
{
    // 0x0C carries SystemState, 0 and the last band mode byte.
    band.SystemState = 5;
    band.m_nLastModeByte = 2;
    engine->OnSendCommand(0x0C, 0);
    ASSERT_EQ(dev->sent.size(), 1u);
    EXPECT_EQ(dev->sent[0], (Bytes{0x7E, 0x04, 0x00, 0x0C, 0x05, 0x00, 0x02, 0x13, 0x00}));

    // A stop of the Bluetooth data is only sent while the band is sending.
    engine->OnSendCommand(0x2A, 0);
    EXPECT_EQ(dev->sent.size(), 1u);
    engine->OnSendCommand(0x2A, 1);
    ASSERT_EQ(dev->sent.size(), 2u);
    EXPECT_EQ(LastPayload(), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    engine->m_bBleSending = 1;
    engine->OnSendCommand(0x2A, 0);
    ASSERT_EQ(dev->sent.size(), 3u);
    EXPECT_EQ(LastPayload(), Bytes(9, 0));

    // Erase: the kind code, then nine zero bytes.
    engine->OnSendCommand(0x26, 4);
    EXPECT_EQ(LastPayload(), (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Mode change: function state 2 first, then the mode byte.
    engine->OnSendCommand(0x10, 4);
    EXPECT_EQ(dev->funcState, 2);
    EXPECT_EQ(LastPayload(), Bytes{4});

    // Serial number and tag: text, zero-padded to the field.
    wd::identity::IdentityOf(band).newSerialNo = QStringLiteral("SN42");
    engine->OnSendCommand(0x0B, 0);
    EXPECT_EQ(LastPayload(), (Bytes{'S', 'N', '4', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    wd::identity::IdentityOf(band).newTag = QStringLiteral("TAG-0123456789ABCDEFXYZ");
    engine->OnSendCommand(0x2B, 0);
    EXPECT_EQ(LastPayload().size(), 20u);

    // Records go out as they are held.
    ParamRecords(band).m_UserParam.Age = 33;
    engine->OnSendCommand(0x21, 0);
    EXPECT_EQ(LastPayload().size(), 21u);
    EXPECT_EQ(LastPayload()[0], 33);

    // Get commands carry the host identifier; unknown codes send nothing.
    engine->OnSendCommand(0x22, 0);
    EXPECT_EQ(LastPayload(), (Bytes{'W', 'r', 'e', 'n', 'D', 'k', 'P', 'C'}));
    const size_t before = dev->sent.size();
    engine->OnSendCommand(0x3C, 0);
    engine->OnSendCommand(0x01, 0);
    EXPECT_EQ(dev->sent.size(), before);
}

TEST_F(EngineTest, ResetAsksFirstAndTellsTheResetViewWhenDeclined)
{
    struct ResetView : FakeView {
        int declined = 0;
        void OnResetDeclined() override { ++declined; }
    } resetView;
    Hooks(&resetView);
    ShowView(9, 3);
    boxes.answers = {IDNO, IDYES};
    engine->OnSendCommand(0x0F, 0);
    EXPECT_TRUE(dev->sent.empty());
    EXPECT_EQ(resetView.declined, 1);
    engine->OnSendCommand(0x0F, 0);
    ASSERT_EQ(dev->sent.size(), 1u);
    EXPECT_EQ(dev->sent[0][3], 0x0F);
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("WR2をリセットしますか？\nWR2に保存されているすべてのデータが削除されます。"));
    Hooks(&view);
}

// Replies that carry only a status: a refusal padded or cut to another
// length is still a refusal. The reset is not followed by an erase, sensing
// does not start; a status-sized reply and a zero status behave as before.
TEST_F(EngineTest, StatusOnlyRepliesRefuseAtAnyLength)
{
    const struct {
        uint8_t code;
        Bytes payload;
        bool refused;
    } cases[] = {
        {0x4F, {5}, true},
        {0x4F, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {0x4F, {0, 0, 0}, false},
        {0x68, {5, 0, 0, 0, 0}, true},
        {0x68, {5}, true},
        {0x68, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.code) << " len " << c.payload.size());
        ShowView(9, 3);
        view.failures.clear();
        dev->sent.clear();
        engine->SetSensing(false);
        Ack(c.code, c.payload);
        Drain();
        const bool erased = std::any_of(dev->sent.begin(), dev->sent.end(), [](const Bytes &f) { return f[3] == 0x26; });
        if (c.code == 0x4F) {
            EXPECT_EQ(erased, !c.refused);
            EXPECT_EQ(view.failures.size(), c.refused ? 1u : 0u);
        } else {
            EXPECT_EQ(engine->m_bSensing, !c.refused);
        }
        EXPECT_EQ(boxes.shown.empty(), !c.refused);
        boxes.shown.clear();
    }
}

TEST_F(EngineTest, StagedReturnToIdleIgnoresOtherTimersAndEndsOnAComListChange)
{
    ShowView(2);
    QSignalSpy refresh(engine, &COperationEngine::uiRefresh);
    Ack(0x7C, kOkStatus);
    EXPECT_EQ(engine->m_bBackToIdle, 1);
    EXPECT_EQ(band.m_bBusy, 1);
    EXPECT_TRUE(Log().contains(QStringLiteral("BacktoIdlePre 2\r\n")));

    // Other timers are swallowed while the wait runs.
    engine->m_bClosing = 1;
    engine->OnTimer(COperationEngine::kTimerUiRefresh);
    engine->OnTimer(COperationEngine::kTimerForcedClose);
    engine->m_bClosing = 0;
    EXPECT_EQ(refresh.count(), 0);
    EXPECT_EQ(host.closePosted, 0);
    EXPECT_EQ(band.m_bBusy, 1);

    // The port list changes: the wait ends now.
    dev->com = {QStringLiteral("WR2 (ttyA)")};
    engine->OnDevEvent(1, 0);
    EXPECT_EQ(engine->m_bBackToIdle, 0);
    EXPECT_EQ(band.m_bBusy, 0);
    EXPECT_EQ(router->ViewId(), 0);
    EXPECT_EQ(host.idleShown, 1);
    EXPECT_EQ(dev->resets, 1);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("cli.DevArray count 1\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("vBacktoIdleExe 1\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("((CFormIdle*)m_pView)->vUpdateDeviceList() 2-2\r\n")));
    Drain(); // the "OK!" result box
    EXPECT_TRUE(boxes.sawText(QStringLiteral("OK!")));
}

TEST_F(EngineTest, StagedReturnToIdleRunsWhenTimer120Fires)
{
    ShowView(9, 8);
    band.SystemState = 5;
    engine->OnDevEvent(5, 0);
    EXPECT_TRUE(Log().contains(QStringLiteral("BacktoIdlePre 3\r\n")));
    EXPECT_EQ(band.m_bBusy, 1);
    QTRY_COMPARE_WITH_TIMEOUT(engine->m_bBackToIdle, 0, 20000);
    EXPECT_EQ(band.m_bBusy, 0);
    EXPECT_EQ(router->ViewId(), 0);
    EXPECT_EQ(router->UtilId(), -1);
    EXPECT_EQ(band.SystemState, 1);
    ASSERT_FALSE(host.paneShown.empty());
    EXPECT_FALSE(host.paneShown.back());
    EXPECT_TRUE(Log().contains(QStringLiteral("vBacktoIdleExe 1\r\n")));
    EXPECT_TRUE(Log().contains(QStringLiteral("((CFormIdle*)m_pView)->vUpdateDeviceList() 2\r\n")));
}

TEST_F(EngineTest, GeneralEndWithCommandErrorReturnsToIdleAtOnceWithoutABox)
{
    ShowView(7);
    Ack(0x7C, {1, 0, 0, 0, 0});
    Drain();
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(router->ViewId(), 0);
    EXPECT_EQ(engine->m_bBackToIdle, 1) << "the armed wait still runs out harmlessly";
    EXPECT_TRUE(Log().contains(QStringLiteral("vBacktoIdleExe 3\r\n")));
}

TEST_F(EngineTest, StreamingStopsOnStorageFullWithoutLeavingTheView)
{
    ShowView(9, 8);
    band.SystemState = 5;
    engine->m_bSensing = 1;
    band.m_bBusy = 1;
    Ack(0x7C, {6, 0, 0, 0, 0});
    Drain();
    EXPECT_EQ(band.SystemState, 4);
    EXPECT_EQ(engine->m_bSensing, 0);
    EXPECT_EQ(band.m_bBusy, 0);
    EXPECT_EQ(engine->m_bBackToIdle, 0);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("ストレージフルであるため、データを削除してから、センシング機能をご利用ください。"));

    // Status 8 in the Bluetooth data view: stops quietly.
    boxes.shown.clear();
    ShowView(10);
    engine->m_bBleSending = 1;
    band.SystemState = 3;
    Ack(0x53, {8, 0, 0, 0, 0});
    Drain();
    EXPECT_EQ(band.SystemState, 2);
    EXPECT_EQ(engine->m_bBleSending, 0);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(EngineTest, StorageInformationRoutesByView)
{
    auto table = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        Bytes p(32, 0);
        const uint32_t v[4] = {a, b, c, d};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                p[8 * i + k] = uint8_t(v[i] >> (8 * k));
        return p;
    };
    // Download view, nothing stored: m_bBusy cleared, and the empty table
    // still reaches the view, which shows string 161 in its status.
    ShowView(7);
    band.m_bBusy = 1;
    Ack(0x63, table(0, 0, 0, 0));
    Drain();
    EXPECT_EQ(band.m_bBusy, 0);
    EXPECT_EQ(view.stepTotals, std::vector<int>{0});
    view.stepTotals.clear();

    // Erase view: step totals with and without "EraseAllFlag", then the question.
    ShowView(8);
    core.m_nEraseAllFlag = 1;
    Ack(0x63, table(100, 0, 70000, 1));
    core.m_nEraseAllFlag = 0;
    Ack(0x63, table(100, 0, 70000, 1));
    EXPECT_EQ(view.stepTotals, (std::vector<int>{29 + 5 + 5, 1 + 0 + 2 + 1}));
    EXPECT_TRUE(Log().contains(QStringLiteral("Data Type 2, Len =>70000\r\n")));
    boxes.answers = {IDNO, IDNO};
    Drain();
    EXPECT_TRUE(boxes.sawText(QStringLiteral("のデータを削除しますか？")));
}

// "データ取得" through the session: entry 0 of the table alone is cleared at
// once, and the storage information is asked for from the queue.
TEST_F(EngineTest, OpeningADownloadClearsEntryZeroAndAsksForTheStorageInformation)
{
    wd::data::CDataDownloadBuffer &buffer = wd::data::DataBuffer(band);
    buffer.SetEntry(0, {1234, 0, 7});
    buffer.SetEntry(1, {55, 0, 1});
    session->OpenDownload();
    EXPECT_EQ(buffer.Entry(0).dwLength, 0u);
    EXPECT_EQ(buffer.Entry(0).wChunkCount, 0u);
    EXPECT_EQ(buffer.Entry(1).dwLength, 55u);
    EXPECT_TRUE(dev->sent.empty()) << "queued, as a menu's request";
    Drain();
    ASSERT_EQ(dev->sent.size(), 1u);
    EXPECT_EQ(dev->sent[0][3], 0x23);
    EXPECT_EQ(LastPayload(), (Bytes{'W', 'r', 'e', 'n', 'D', 'k', 'P', 'C'}));
}

TEST_F(EngineTest, DataTotalMismatchStopsTheDownload)
{
    ShowView(7);
    band.m_bBusy = 1;
    engine->Protocol()->ResetDataTotal();
    Ack(0x64, {1, 2, 3});
    Ack(0x65, {7, 0});
    Drain();
    EXPECT_EQ(band.m_bBusy, 0);
    EXPECT_TRUE(boxes.sawText(QStringLiteral("データトータルチェックサムエラー!")));
    ASSERT_EQ(view.failures.size(), 1u);
    EXPECT_EQ(view.failures[0].first, 0x65u);
}

struct SelectCase {
    int iface;
    int activeCom, activeBle;
    int row;
    std::vector<int> opened, closed;
    std::vector<std::pair<int, int>> requests;
    int pending; // pending index left in the device manager (-2: untouched)
    bool error;
};

TEST_F(EngineTest, SelectDeviceConnectsDisconnectsAndSwitches)
{
    const std::vector<SelectCase> cases = {
        {0, -1, -1, 1, {1}, {}, {}, -2, false}, // connect
        {0, 1, -1, 1, {}, {1}, {}, -1, false},  // disconnect
        {0, 1, -1, 0, {}, {1}, {}, 0, false},   // switch: close 1, then open 0
        {0, -1, -1, 5, {5}, {}, {}, -2, true},  // bad row
        {2, -1, -1, 1, {}, {}, {{2, 1}}, -2, false}, {2, 1, 1, 1, {}, {}, {{3, 1}}, -1, false},
        {2, -1, 0, 1, {}, {}, {{3, 0}}, 1, false},   {2, -1, -1, 7, {}, {}, {}, -2, true},
    };
    for (const SelectCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "iface " << c.iface << " row " << c.row);
        UseInterface(c.iface);
        dev->com = {QStringLiteral("A (ttyA)"), QStringLiteral("B (ttyB)")};
        dev->ble = {{QStringLiteral("AA"), QStringLiteral("WRN1")}, {QStringLiteral("BB"), QStringLiteral("WRN2")}};
        dev->activeCom = c.activeCom;
        dev->activeBle = c.activeBle;
        dev->opened.clear();
        dev->closed.clear();
        dev->requests.clear();
        dev->pendingCom = dev->pendingBle = -2;
        engine->PostSelectDevice(c.row);
        Drain();
        EXPECT_EQ(dev->opened, c.opened);
        EXPECT_EQ(dev->closed, c.closed);
        EXPECT_EQ(dev->requests, c.requests);
        EXPECT_EQ(c.iface == 0 ? dev->pendingCom : dev->pendingBle, c.pending);
    }
    EXPECT_TRUE(Log().contains(QStringLiteral("Select item error = 1 \r\n")));
}

// The connection flow's states, each change logged by name with its cause
// (the device event numbers stay visible).
TEST_F(EngineTest, ConnectionFlowWalksItsNamedStatesAndLogsThem)
{
    using State = CConnectionFlow::State;
    dev->com = {QStringLiteral("A (ttyA)"), QStringLiteral("B (ttyB)")};
    dev->ble = {{QStringLiteral("AA"), QStringLiteral("WRN1")}};
    struct Step {
        const char *what;
        std::function<void()> act;
        State state;
        const char *logLine; // nullptr: the state did not change
    };
    const std::vector<Step> steps = {
        {"a bad row", [&] { engine->PostSelectDevice(5); }, State::NoLink, nullptr},
        {"row 1 selected", [&] { engine->PostSelectDevice(1); }, State::Opening,
         "Connection flow: NoLink -> Opening (row selected)"},
        {"link ready",
         [&] {
             dev->activeCom = 1;
             engine->OnDevEvent(3, 0);
         },
         State::Checking, "Connection flow: Opening -> Checking (device event 3)"},
        {"0x4C answered", [&] { Ack(0x4C, {'S', 'N', '1', 0}); }, State::Connected,
         "Connection flow: Checking -> Connected (0x4C)"},
        {"0x4C refused", [&] { Ack(0x4C, {5}); }, State::Refused,
         "Connection flow: Connected -> Refused (0x4C status 5)"},
        {"link closed",
         [&] {
             dev->activeCom = -1;
             engine->OnDevEvent(4, 0);
         },
         State::NoLink, "Connection flow: Refused -> NoLink (device event 4)"},
        {"row 0 opened, row 1 selected while 0 is active",
         [&] {
             engine->PostSelectDevice(0);
             Drain();
             dev->activeCom = 0;
             engine->PostSelectDevice(1);
         },
         State::Switching, "Connection flow: Opening -> Switching (row selected)"},
        {"the active row selected again", [&] { engine->PostSelectDevice(0); }, State::Closing,
         "Connection flow: Switching -> Closing (row selected)"},
        {"Bluetooth link lost", [&] { engine->OnDevEvent(7, 0); }, State::NoLink,
         "Connection flow: Closing -> NoLink (device event 7)"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const QString before = Log();
        step.act();
        Drain();
        EXPECT_EQ(engine->Flow().GetState(), step.state) << CConnectionFlow::StateName(engine->Flow().GetState());
        const QString added = Log().mid(before.size());
        if (step.logLine)
            EXPECT_TRUE(added.contains(QString::fromLatin1(step.logLine) + QStringLiteral("\r\n"))) << added.toStdString();
        else
            EXPECT_FALSE(added.contains(QStringLiteral("Connection flow:"))) << added.toStdString();
    }
    ASSERT_FALSE(dev->sent.empty());
    EXPECT_EQ(dev->sent[0][3], 0x0C) << "the link ready asked for the serial number";
}

// The window's router decides by the view in front what a band event does.
TEST_F(EngineTest, RouterPresentsBandEventsOnlyOnTheListsThatShowThem)
{
    struct Case {
        int viewId, utilId;
        size_t marked, unmarked;
        int updates, scanUpdates, gpsRuns;
    };
    const std::vector<Case> cases = {
        {kViewIdle, kUtilNone, 1, 1, 1, 1, 1},       // the device list: every event, and the GPS offer
        {kViewUtility, kUtilBleConnect, 1, 1, 1, 1, 0}, // Bluetooth connect: a lost row, no GPS offer
        {kViewParamGet, kUtilNone, 0, 0, 0, 0, 0},    // another view: nothing
        {kViewUtility, kUtilSetTime, 0, 0, 0, 0, 0},
    };
    core.m_nGpsDownloadFlag = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.viewId << "/" << c.utilId);
        list = FakeList{};
        host.gpsRuns = 0;
        boxes.answers = {IDYES};
        ShowView(c.viewId, c.utilId);
        emit engine->bandInUse(1, QStringLiteral("SN1"));
        emit engine->bandConnected(1);
        emit engine->bandReleased(1); // a closed link: unmarked on the idle view only
        emit engine->bleLinkLost(1);  // a lost row: the Bluetooth connect view's own handling
        emit engine->deviceListChanged(false);
        emit engine->deviceListChanged(true);
        Drain();
        EXPECT_EQ(list.marked.size(), c.marked);
        EXPECT_EQ(list.unmarked.size(), c.unmarked);
        EXPECT_EQ(list.updates, c.updates);
        EXPECT_EQ(list.scanUpdates, c.scanUpdates);
        EXPECT_EQ(host.gpsRuns, c.gpsRuns);
        EXPECT_EQ(router->ViewId(), c.viewId) << "row events never switch the view";
    }
}

TEST_F(EngineTest, CloseWaitsForTheLinkAtMostEightSeconds)
{
    // No band in use: closes at once.
    EXPECT_TRUE(engine->RequestClose());

    engine->m_bClosing = 0;
    dev->iface = 2;
    dev->ble = {{QStringLiteral("AA"), QStringLiteral("WRN1")}};
    dev->activeBle = 0;
    EXPECT_FALSE(engine->RequestClose());
    EXPECT_TRUE(dev->exitFlag);
    ASSERT_EQ(dev->requests.size(), 1u);
    EXPECT_EQ(dev->requests[0], std::make_pair(3, 0));
    // The device manager never reports the link down: timer 122 closes.
    QTRY_VERIFY_WITH_TIMEOUT(host.closePosted == 1, 30000);
    EXPECT_TRUE(engine->RequestClose());

    // USB: the open port is closed first.
    engine->m_bClosing = 0;
    dev->iface = 1;
    dev->activeBle = -1;
    dev->com = {QStringLiteral("A (ttyA)")};
    dev->activeCom = 0;
    EXPECT_FALSE(engine->RequestClose());
    EXPECT_EQ(dev->closed, std::vector<int>{0});
    engine->OnLinkDownForExit();
    EXPECT_EQ(host.closePosted, 2);
    EXPECT_TRUE(engine->RequestClose());
}

TEST_F(EngineTest, SuspendOverBluetoothDisconnectsAndReturnsToIdle)
{
    UseInterface(3);
    engine->Flow().m_nBleIndex = 0;
    ShowView(6);
    engine->OnPowerBroadcast(COperationEngine::kPowerSuspend);
    ASSERT_EQ(dev->sent.size(), 1u);
    EXPECT_EQ(dev->sent[0], (Bytes{'A', 'T', '+', 'D', 'I', 'S', 'C', 'O', 'N'}));
    EXPECT_EQ(router->ViewId(), 0);
    EXPECT_EQ(engine->Flow().m_nBleIndex, -1);
    EXPECT_TRUE(Log().contains(QStringLiteral("OnPowerBroadcast nPowerEvent = 4\r\n")));
    EXPECT_TRUE(Log().contains(QStringLiteral("vBacktoIdleExe 4\r\n")));

    // Other power events only log.
    ShowView(6);
    engine->OnPowerBroadcast(7);
    EXPECT_EQ(router->ViewId(), 6);
}

TEST_F(EngineTest, LinkReadyAsksForTheSerialNumber)
{
    dev->activeCom = 1;
    band.SystemState = 1;
    band.m_nLastModeByte = 3;
    engine->OnDevEvent(3, 0);
    EXPECT_EQ(engine->Flow().m_nUsbIndex, 1);
    Drain();
    ASSERT_EQ(dev->sent.size(), 1u);
    EXPECT_EQ(LastPayload(), (Bytes{1, 0, 3}));
}

TEST_F(EngineTest, ModeChangeAcknowledgementClosesTheModeDialogAndArmsTheWait)
{
    struct ModeDlg {
        int closed = 0;
    } dlg;
    QObject::connect(engine, &COperationEngine::modeChanged, [&dlg] { ++dlg.closed; });
    engine->SetModeChangeAwaited(true);
    dev->funcState = 2;
    Ack(0x50, {3}); // refused: still closes, no box
    Drain();
    EXPECT_EQ(dev->funcState, 1);
    EXPECT_EQ(dlg.closed, 1);
    EXPECT_EQ(engine->m_bBackToIdle, 1);
    EXPECT_EQ(band.m_bBusy, 1);
    EXPECT_TRUE(boxes.shown.isEmpty());
    engine->SetModeChangeAwaited(false);
}

TEST_F(EngineTest, RawReceiverTakesBytesAndEventsDuringATransfer)
{
    struct Raw : IRawReceiver {
        QByteArray bytes;
        std::vector<int> events;
        void OnRawData(const uint8_t *b, int n) override { bytes.append(reinterpret_cast<const char *>(b), n); }
        void OnRawDevEvent(int e, qintptr) override { events.push_back(e); }
    } raw;
    engine->SetRawReceiver(&raw);
    Ack(0x62, Bytes(21, 9));
    EXPECT_EQ(raw.bytes.size(), 27);
    EXPECT_NE(ParamRecords(band).m_UserParam.Age, 9) << "not parsed while the raw receiver holds the link";
    engine->OnDevEvent(4, 0);
    EXPECT_EQ(raw.events, std::vector<int>{4});
    engine->ClearRawReceiver();
    Ack(0x62, Bytes(21, 9));
    EXPECT_EQ(ParamRecords(band).m_UserParam.Age, 9);
}

TEST_F(EngineTest, GpsModeOffersTheDownloadAfterTheSerialNumber)
{
    core.m_nGpsDownloadFlag = 1;
    boxes.answers = {IDNO, IDYES};
    Ack(0x4C, {'G', 0});
    Drain();
    EXPECT_EQ(host.gpsRuns, 0);
    Ack(0x4C, {'G', 0});
    Drain();
    EXPECT_EQ(host.gpsRuns, 1);
    EXPECT_TRUE(boxes.sawText(QStringLiteral("GPS FWを更新するとすべての記録データが消去されます。")));
    // Outside GPS mode nothing is asked.
    core.m_nGpsDownloadFlag = 0;
    boxes.shown.clear();
    Ack(0x4C, {'G', 0});
    Drain();
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(EngineTest, EraseAcknowledgementsCountStepsAndEndTheKind)
{
    struct EraseView : FakeView {
        std::vector<std::pair<uint32_t, bool>> steps;
        void OnEraseStep(uint32_t code, bool more) override { steps.emplace_back(code, more); }
    } erase;
    Hooks(&erase);
    ShowView(8);
    Ack(0x66, {0x10, 0, 0, 0, 0}); // status 16 as an error report: still erasing
    Ack(0x66, {0x10, 1, 2});       // a longer reply with first byte 16
    Ack(0x66, {0, 0, 0, 0, 0});    // done
    ASSERT_EQ(erase.steps.size(), 3u);
    EXPECT_TRUE(erase.steps[0].second);
    EXPECT_TRUE(erase.steps[1].second);
    EXPECT_FALSE(erase.steps[2].second);
    Ack(0x76, {3, 0, 0, 0, 0}); // a real failure
    Drain();
    ASSERT_EQ(erase.failures.size(), 1u);
    EXPECT_EQ(erase.failures[0], std::make_pair(0x76u, 3));
    EXPECT_TRUE(boxes.sawText(QStringLiteral("パラメータエラー!")));
    // An error byte in a longer reply is a failure too, never "erased".
    Ack(0x66, {3, 1, 2});
    Drain();
    ASSERT_EQ(erase.failures.size(), 2u);
    EXPECT_EQ(erase.failures[1], std::make_pair(0x66u, 3));
    EXPECT_EQ(erase.steps.size(), 3u);

    // Reset utility view: the reset acknowledgement starts the erase walk.
    ShowView(9, 3);
    band.m_bBusy = 0;
    Ack(0x4F, {0});
    EXPECT_EQ(band.m_bBusy, 1);
    Drain();
    ASSERT_FALSE(dev->sent.empty());
    EXPECT_EQ(dev->sent.back()[3], 0x26);
    EXPECT_EQ(LastPayload(), Bytes(10, 0));
    Hooks(&view);
}
