// The connection flow on its own: no engine, a host that records what the
// flow asks of it, and the recording device manager. What the flow asks and
// what it tells (its signals) come out in one trace, in the order they
// happened, so a case shows both the seam to its engine and the order the
// front ends see.
#include <QObject>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

#include "app/app_core.h"
#include "app/band_state.h"
#include "control/connection_flow.h"
#include "protocol/command_table.h"
#include "tests/support/recording_device_manager.h"

namespace {

class RecordingHost : public IConnectionHost {
public:
    RecordingHost(RecordingDeviceManager &dm, CBandState &band) : m_Dm(dm), m_Band(band) {}

    IDeviceManager *FlowDeviceManager() const override { return &m_Dm; }
    CBandState &FlowBand() const override { return m_Band; }
    int FlowShowBox(const QString &text, unsigned) override
    {
        trace << QStringLiteral("box ") + text;
        return 1;
    }
    void FlowPostCommand(uint8_t code) override { trace << QStringLiteral("post %1").arg(code, 2, 16, QLatin1Char('0')); }
    bool FlowCutStagedReturnShort() override
    {
        if (!staged)
            return false;
        staged = false;
        trace << QStringLiteral("staged return now");
        return true;
    }
    void FlowDeviceGone() override { trace << QStringLiteral("device gone"); }
    void FlowReturnToIdle() override { trace << QStringLiteral("return to idle"); }
    void FlowStoreModeByte(uint8_t modeByte) override { trace << QStringLiteral("mode byte %1").arg(modeByte); }
    void FlowStateConflict() override { trace << QStringLiteral("state conflict"); }

    bool staged = false; // a staged return to idle is waiting
    QStringList trace;

private:
    RecordingDeviceManager &m_Dm;
    CBandState &m_Band;
};

class ConnectionFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.m_nInterface = kSelectUsb;
        flow.SetInterface(kSelectUsb);
        dm.com = {QStringLiteral("WR2 A (ttyS10)"), QStringLiteral("WR2 B (ttyS11)")};
        QStringList &t = host.trace;
        QObject::connect(&flow, &CConnectionFlow::deviceListChanged, [&t](bool ble) {
            t << QStringLiteral("deviceListChanged %1").arg(ble);
        });
        QObject::connect(&flow, &CConnectionFlow::bandInUse, [&t](int row, const QString &serial) {
            t << QStringLiteral("bandInUse %1 %2").arg(row).arg(serial);
        });
        QObject::connect(&flow, &CConnectionFlow::bandReleased,
                         [&t](int row) { t << QStringLiteral("bandReleased %1").arg(row); });
        QObject::connect(&flow, &CConnectionFlow::bandConnected,
                         [&t](int row) { t << QStringLiteral("bandConnected %1").arg(row); });
        QObject::connect(&flow, &CConnectionFlow::bleLinkLost,
                         [&t](int row) { t << QStringLiteral("bleLinkLost %1").arg(row); });
        QObject::connect(&flow, &CConnectionFlow::backToList, [&t] { t << QStringLiteral("backToList"); });
        QObject::connect(&flow, &CConnectionFlow::connectResult,
                         [&t](int result) { t << QStringLiteral("connectResult %1").arg(result); });
        ConnectedOnUsbRow0();
    }

    // A band connected on USB row 0 of two; the scan lists two bands, its
    // row 1 in use. Nothing asked or told yet.
    void ConnectedOnUsbRow0()
    {
        dm.ble = {BleDeviceInfo{QStringLiteral("AA:00"), QStringLiteral("WRN-1")},
                  BleDeviceInfo{QStringLiteral("AA:01"), QStringLiteral("WRN-2")}};
        flow.m_UsbDevNames = dm.com;
        flow.m_BleDevices = dm.ble;
        dm.activeCom = 0;
        flow.m_nUsbIndex = 0;
        flow.m_nBleIndex = 1;
        dm.resets = 0;
        band.m_bBusy = true;
        host.staged = false;
        host.trace.clear();
    }

    CWrenDeskCore core;
    RecordingDeviceManager dm;
    CBandState band;
    RecordingHost host{dm, band};
    CConnectionFlow flow{host};
};

// Every device manager event the flow takes, from a band connected on USB
// row 0 while row 1 is being switched to (Bluetooth row 1 where the event is
// Bluetooth's).
TEST_F(ConnectionFlowTest, DeviceEventsAskTheHostAndTellTheFrontEndsInOrder)
{
    using State = CConnectionFlow::State;
    struct Case {
        const char *name;
        int event;
        qintptr detail;
        bool staged;       // a staged return waits
        QStringList trace; // what the host was asked and what was told, in order
        State state;       // Switching: unchanged
        int resets;        // the device manager reset, keeping its interface
    };
    const std::vector<Case> cases = {
        {"link ready: 0x0C goes out", kDevEventLinkReady, 0, false, {"post 0c"}, State::Checking, 0},
        {"link closed", kDevEventLinkClosed, 0, false, {"bandReleased 0"}, State::NoLink, 0},
        {"device gone", kDevEventDeviceGone, 0, false, {"device gone"}, State::NoLink, 0},
        {"BLE link lost, a row of the scan", kDevEventBleLinkLost, 1, false, {"bandReleased 1", "bleLinkLost 1"},
         State::NoLink, 0},
        {"BLE link lost, no row of the scan", kDevEventBleLinkLost, 5, false, {"bandReleased 5"}, State::NoLink, 0},
        {"dongle reset", kDevEventDongleReset, 0, false, {"backToList", "deviceListChanged 0"}, State::NoLink, 0},
        {"port list while the staged return waits", kDevEventComList, 0, true,
         {"staged return now", "deviceListChanged 0"}, State::Switching, 1},
        {"port list, nothing waits", kDevEventComList, 0, false, {"deviceListChanged 0"}, State::Switching, 0},
        {"scan with bands", kDevEventBleList, 0, false, {"deviceListChanged 1"}, State::Switching, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedOnUsbRow0();
        flow.SelectDevice(1); // another row: the active one closes first
        ASSERT_EQ(flow.GetState(), State::Switching);
        dm.activeCom = 1;
        host.staged = c.staged;
        flow.OnDevEvent(c.event, c.detail);
        EXPECT_EQ(host.trace, c.trace);
        EXPECT_EQ(flow.GetState(), c.state);
        EXPECT_EQ(dm.resets, c.resets);
        if (c.event == kDevEventLinkReady) {
            EXPECT_EQ(flow.m_nUsbIndex, 1);
        }
        if (c.event == kDevEventBleLinkLost) {
            EXPECT_EQ(flow.m_nBleIndex, -1);
        }
        if (c.event == kDevEventDongleReset) {
            EXPECT_FALSE(band.m_bBusy);
            EXPECT_TRUE(flow.m_UsbDevNames.isEmpty() && flow.m_BleDevices.isEmpty());
        }
    }
    // A scan that found no band says so (one box) before the list is rebuilt.
    ConnectedOnUsbRow0();
    dm.ble.clear();
    flow.OnDevEvent(kDevEventBleList, 0);
    ASSERT_EQ(host.trace.size(), 2);
    EXPECT_TRUE(host.trace.at(0).startsWith(QLatin1String("box ")));
    EXPECT_EQ(host.trace.at(1), QStringLiteral("deviceListChanged 1"));
}

// The 0x4C reply: serial number and mode byte kept, a state the program did
// not expect reset, an awaited reconnection answered, then the row marked.
TEST_F(ConnectionFlowTest, ConnectionCheckKeepsTheBandAndMarksItsRow)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> tail; // after the 14 bytes of the serial number
        bool awaited;
        QStringList trace;
    };
    const std::vector<Case> cases = {
        {"same state, mode byte", {1, 0, 3}, false, {"mode byte 3", "bandInUse 0 WR2SIMA00001", "bandConnected 0"}},
        {"another state", {3, 0, 0}, false,
         {"mode byte 0", "state conflict", "bandInUse 0 WR2SIMA00001", "bandConnected 0"}},
        {"same state, reconnection awaited", {1, 0, 2}, true,
         {"mode byte 2", "connectResult 1", "bandInUse 0 WR2SIMA00001", "bandConnected 0"}},
        {"another state, reconnection awaited", {2}, true,
         {"mode byte 0", "connectResult 2", "state conflict", "bandInUse 0 WR2SIMA00001", "bandConnected 0"}},
        {"serial number only", {}, false, {"bandInUse 0 WR2SIMA00001", "bandConnected 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedOnUsbRow0();
        band.m_strSerialNo.clear();
        flow.SetConnectResultAwaited(c.awaited);
        std::vector<uint8_t> payload = {'W', 'R', '2', 'S', 'I', 'M', 'A', '0', '0', '0', '0', '1', 0, 0};
        payload.insert(payload.end(), c.tail.begin(), c.tail.end());
        flow.OnConnectionCheck(payload.data(), int(payload.size()));
        EXPECT_EQ(host.trace, c.trace);
        EXPECT_EQ(band.m_strSerialNo, QStringLiteral("WR2SIMA00001"));
        EXPECT_EQ(flow.GetState(), CConnectionFlow::State::Connected);
    }
}

// Two bands in one process, one on USB and one over the dongle: each flow
// works on the interface its own link was opened with, whatever the
// process's selection says, and an interface change moves only its own.
TEST(ConnectionFlowInterfaces, TwoFlowsKeepTheirOwnInterface)
{
    CWrenDeskCore core;
    core.m_nInterface = kSelectAgent; // neither band's interface
    struct Band {
        RecordingDeviceManager dm;
        CBandState band;
        RecordingHost host{dm, band};
        CConnectionFlow flow{host};
    };
    Band usb, dongle;
    for (Band *b : {&usb, &dongle}) {
        b->dm.com = {QStringLiteral("WR2 A (ttyS10)"), QStringLiteral("WR2 B (ttyS11)")};
        b->dm.ble = {BleDeviceInfo{QStringLiteral("AA:00"), QStringLiteral("WRN-1")},
                     BleDeviceInfo{QStringLiteral("AA:01"), QStringLiteral("WRN-2")}};
        b->flow.m_UsbDevNames = b->dm.com;
        b->flow.m_BleDevices = b->dm.ble;
        QStringList &t = b->host.trace;
        QObject::connect(&b->flow, &CConnectionFlow::bandInUse, [&t](int row, const QString &serial) {
            t << QStringLiteral("bandInUse %1 %2").arg(row).arg(serial);
        });
        QObject::connect(&b->flow, &CConnectionFlow::bandConnected,
                         [&t](int row) { t << QStringLiteral("bandConnected %1").arg(row); });
    }
    usb.flow.SetInterface(kSelectUsb);
    dongle.flow.SetInterface(kSelectDongle);

    // Row 1 selected on each: the USB band's port opens, the dongle's band
    // is connected by a request.
    usb.flow.SelectDevice(1);
    dongle.flow.SelectDevice(1);
    EXPECT_EQ(usb.dm.opened, std::vector<int>{1});
    EXPECT_TRUE(usb.dm.requests.empty());
    EXPECT_TRUE(dongle.dm.opened.empty());
    EXPECT_EQ(dongle.dm.requests, (std::vector<std::pair<int, int>>{{kDevRequestConnect, 1}}));

    // Both answer the connection check: each marks the row of its own list.
    usb.dm.activeCom = 1;
    dongle.dm.activeBle = 0;
    for (Band *b : {&usb, &dongle}) {
        b->flow.OnDevEvent(kDevEventLinkReady, 0);
        b->host.trace.clear();
        const std::vector<uint8_t> payload = {'W', 'R', '2', 'S', 'I', 'M', 'A', '0', '0', '0', '0', '1', 0, 0};
        b->flow.OnConnectionCheck(payload.data(), int(payload.size()));
    }
    EXPECT_EQ(usb.host.trace, (QStringList{"bandInUse 1 WR2SIMA00001", "bandConnected 1"}));
    EXPECT_EQ(dongle.host.trace, (QStringList{"bandInUse 0 WR2SIMA00001", "bandConnected 0"}));

    // The USB band's link moves to the agent; the dongle's band stays.
    usb.flow.ChangeInterface(kSelectAgent);
    EXPECT_EQ(usb.flow.Interface(), kSelectAgent);
    EXPECT_EQ(usb.dm.changeTarget, kIfAgent);
    EXPECT_EQ(dongle.flow.Interface(), kSelectDongle);
    EXPECT_EQ(dongle.dm.changeTarget, -1);
    dongle.dm.requests.clear();
    dongle.flow.SelectDevice(0); // its row in use: the band is disconnected
    EXPECT_EQ(dongle.dm.requests, (std::vector<std::pair<int, int>>{{kDevRequestDisconnect, 0}}));
}

} // namespace
