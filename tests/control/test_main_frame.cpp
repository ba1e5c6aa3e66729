// The main window around the engine: views from the registry receive their
// acknowledgements, and closing waits for the link to come down.
#include <QLabel>
#include <QTest>

#include "control/form_idle.h"
#include "control/main_frame.h"
#include "tests/control/engine_fixture.h"
#include "params/param_store.h"

namespace {
class ParamView : public QLabel, public IAckView {
public:
    static inline int alive = 0;
    static inline std::vector<uint32_t> records;
    ParamView() { ++alive; }
    ~ParamView() override { --alive; }
    void OnRecordUpdated(uint32_t code) override { records.push_back(code); }
};
} // namespace

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDeviceManagerFactory([this](IProtocolOwner *) {
            auto d = std::make_unique<RecordingDeviceManager>();
            dev = d.get();
            return d;
        });
        core.m_nInterface = 0;
    }
    void TearDown() override { SetDeviceManagerFactory(nullptr); }
    void Ack(COperationEngine &engine, uint8_t code, const Bytes &payload)
    {
        Bytes frame(payload.size() + wd::frame::kOverhead);
        wd::frame::Encode(frame.data(), wd::frame::kDeviceStart, code, payload.data(), payload.size());
        engine.OnRxData(frame.data(), int(frame.size()));
    }
    CWrenDeskCore core;
    ScriptedMessageBox boxes;
    RecordingDeviceManager *dev = nullptr;
};

TEST_F(MainFrameTest, RegisteredViewGetsItsAcknowledgementsAndIsReplaced)
{
    CMainFrame::RegisterViewFactory(kViewParamGet, kUtilNone, [](CMainFrame *) { return new ParamView; });
    CMainFrame frame;
    frame.show();
    EXPECT_EQ(frame.size(), QSize(CMainFrame::kWidth, CMainFrame::kHeight));
    ASSERT_NE(qobject_cast<CFormIdle *>(frame.View()), nullptr);

    frame.ReplaceView(kViewParamGet);
    EXPECT_EQ(frame.ViewIdValue(), kViewParamGet);
    EXPECT_EQ(ParamView::alive, 1);
    Bytes record(21, 0);
    record[0] = 42;
    Ack(frame.Engine(), 0x62, record);
    EXPECT_EQ(ParamRecords(frame.Session().Band()).m_UserParam.Age, 42);
    EXPECT_EQ(ParamView::records, std::vector<uint32_t>{0x62});

    // Back to the device list: the old view goes once control returns.
    frame.ReturnToIdleView();
    EXPECT_EQ(frame.ViewIdValue(), kViewIdle);
    ASSERT_NE(qobject_cast<CFormIdle *>(frame.View()), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(ParamView::alive, 0, 10000);
    // A record for a view that is not shown is still stored.
    record[0] = 43;
    Ack(frame.Engine(), 0x62, record);
    EXPECT_EQ(ParamRecords(frame.Session().Band()).m_UserParam.Age, 43);
    EXPECT_EQ(ParamView::records.size(), 1u);
    CMainFrame::RegisterViewFactory(kViewParamGet, kUtilNone, nullptr);
}

TEST_F(MainFrameTest, CloseWaitsUntilTheLinkIsDown)
{
    CMainFrame frame;
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    dev->iface = 1;
    dev->com = {QStringLiteral("WR2 (ttyA)")};
    dev->activeCom = 0;
    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(dev->closed, std::vector<int>{0});
    EXPECT_TRUE(dev->exitFlag);
    // The device manager reports the link down: the window closes.
    frame.Engine().OnLinkDownForExit();
    QTRY_VERIFY_WITH_TIMEOUT(!frame.isVisible(), 10000);
}
