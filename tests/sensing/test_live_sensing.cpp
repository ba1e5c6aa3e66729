// The live stream object on the real engine and protocol, with a recording
// device manager standing in for the band: the engine hands it the live
// records of the transfer it is registered for and no other, its graphs take
// them, and the band's notifications come out of it without reaching the graphs.
#include "sensing/live_sensing.h"
#include "tests/control/engine_fixture.h"
#include "live_payloads.h"

#include <QSignalSpy>

using namespace wd::sensing;

namespace {

Bytes ToBytes(const QByteArray &b) { return Bytes(b.begin(), b.end()); }

std::array<ValueRange, 20> Ranges()
{
    std::array<ValueRange, 20> r{};
    for (auto &p : r)
        p = {0.0f, 10.0f};
    r[0] = {10.0f, 40.0f};
    return r;
}

class LiveSensingTest : public EngineTest {};

} // namespace

TEST_F(LiveSensingTest, TheRegisteredStreamTakesTheLiveRecordsIntoItsGraphs)
{
    const struct {
        const char *name;
        TransferKind kind;
    } cases[] = {{"sensing utility", TransferKind::LiveSensing}, {"Bluetooth data logging", TransferKind::BleDataLogging}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CLiveSensing live(*engine, Ranges());
        QSignalSpy records(&live, &CLiveSensing::recordReceived);
        QSignalSpy changes(&live, &CLiveSensing::modelChanged);
        engine->SetTransferConsumer(c.kind, &live);

        // 25.99 degrees: 25 on the graph, 15 above the range minimum of 10.
        const QByteArray second = wdtest::LiveSecond();
        Ack(0x6A, ToBytes(second));
        ASSERT_EQ(records.count(), 1);
        EXPECT_EQ(records.at(0).at(0).toByteArray(), second);
        ASSERT_EQ(changes.count(), 1);
        EXPECT_EQ(changes.at(0).at(0).toInt(), CLiveSensingModel::kQuantityGraph | CLiveSensingModel::kDetail);
        EXPECT_FLOAT_EQ(live.Model().Quantity().y.back(), 15.0f);
        ASSERT_TRUE(live.Model().Latest().has_value());

        // A motion record moves the motion graph only; a payload of another
        // length is passed on as it came and changes nothing.
        Ack(0x6A, ToBytes(wdtest::LiveMotion(1, 1)));
        ASSERT_EQ(changes.count(), 2);
        EXPECT_EQ(changes.at(1).at(0).toInt(), CLiveSensingModel::kMotionGraph);
        Ack(0x6A, Bytes(24, 0x33));
        EXPECT_EQ(records.count(), 3);
        EXPECT_EQ(changes.count(), 2);

        // Unregistered (the view left), the stream hears nothing more.
        engine->SetTransferConsumer(TransferKind::None, nullptr);
        Ack(0x6A, ToBytes(second));
        EXPECT_EQ(records.count(), 3);
    }
}

TEST_F(LiveSensingTest, AnotherTransferGetsNoLiveRecordsAndNotificationsBypassTheGraphs)
{
    CLiveSensing live(*engine, Ranges());
    QSignalSpy records(&live, &CLiveSensing::recordReceived);
    QSignalSpy notifications(&live, &CLiveSensing::notificationReceived);

    // Registered for a stored-data download, the stream is not a live consumer.
    engine->SetTransferConsumer(TransferKind::StoredDataDownload, &live);
    Ack(0x6A, ToBytes(wdtest::LiveSecond()));
    EXPECT_EQ(records.count(), 0);
    EXPECT_FALSE(live.Model().Latest().has_value());

    // A notification is the engine's to store; the stream reports it
    // whether or not it is registered, and never as a live record.
    engine->SetTransferConsumer(TransferKind::LiveSensing, &live);
    const QByteArray note = wdtest::Notification(60, 1, 2, 3, 4);
    Ack(0x6A, ToBytes(note));
    engine->SetTransferConsumer(TransferKind::None, nullptr);
    Ack(0x6A, ToBytes(note));
    ASSERT_EQ(notifications.count(), 2);
    EXPECT_EQ(notifications.at(0).at(0).toByteArray(), note);
    EXPECT_EQ(records.count(), 0);
    EXPECT_EQ(wd::sensing::NotificationsOf(engine->Band()).Count(), 2);
}
