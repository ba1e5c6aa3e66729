// End to end: the real wr2sim over a pseudo-terminal, the real main window
// with its menu, engine and device manager, the real parameter views and the
// real password dialog. What the band received is read from the simulator's
// frame trace.
#include "app/app_core.h"
#include "app/dialog_password_prompt.h"
#include "app/password_prompt.h"
#include "app/password_store.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/operation_engine.h"
#include "params/form_param_pwi.h"
#include "params/form_param_user.h"
#include "params/form_util_sensor_cal.h"
#include "params/param_csv.h"
#include "params/param_views.h"
#include "tests/params/scripted_file_dialogs.h"
#include "tests/passwords/modal_driver.h"
#include "tests/support/window_on_sim.h"
#include "tests/support/scripted_message_box.h"
#include "transport/device_wnd.h"
#include "params/param_store.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <cstring>
#include <memory>

namespace {

// An upper limit, not a delay: the waits return as soon as their condition holds, so the full 30
// seconds pass only when something fails.
constexpr int kWaitMs = 30000;

// Runs one simulator process and one connected main window per test. Tests act through menu, edits
// and buttons, then judge by the frames in the trace file. The frame is declared last because it
// works with the core, the prompt and the store, which must outlive it.
class ParamEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString tracePath;
    simtest::SimProcess sim;
    CWrenDeskCore core;
    ScriptedMessageBox boxes;
    ScriptedFileDialogs dialogs;
    wd::CMemoryCredentialStore store;
    CDialogPasswordPrompt prompt;
    std::unique_ptr<CMainFrame> frame;

    void SetUp() override
    {
        tracePath = dir.filePath("trace.txt");
        core.m_nOsVersion = 17;
        core.m_nInterface = 0;
        core.m_strDeviceVidPid = "VID_1915&PID_521A";
        // The password tests type this same text into the dialog, so the two places have to change
        // together.
        core.m_strPassWord = "QUORN_TX482";
        core.m_strWorkDir = dir.path();
        // Store and prompt are handed over as plain pointers to fixture members, which is why
        // TearDown has to take them back.
        wd::SetCredentialStore(&store);
        wd::SetPasswordPrompt(&prompt);
        // A fatal assertion inside a helper leaves just that helper. The wrapper stops SetUp as
        // well, instead of going on without a simulator.
        ASSERT_NO_FATAL_FAILURE(simtest::StartSimForWindow(sim, {"--hours", "0.5", "--trace", tracePath}));
        RegisterParamViews();
        frame = std::make_unique<CMainFrame>();
        prompt.SetParent(frame.get());
        ASSERT_NO_FATAL_FAILURE(simtest::ShowAndConnectFirstRow(*frame, core, QStringLiteral("WR2SIM000001")));
    }
    void TearDown() override
    {
        // The window goes first, while the prompt and the store it may use are still installed.
        // After that the global pointers are cleared so that they do not outlive the fixture
        // members.
        frame.reset();
        wd::SetPasswordPrompt(nullptr);
        wd::SetCredentialStore(nullptr);
        SetDeviceManagerFactory({});
    }

    CMainMenu &Menu() { return *CMainMenu::Of(frame.get()); }
    // Gives null while a different view is shown, so the same call serves as the condition to wait
    // on and as the typed access afterwards.
    template <typename V>
    V *ViewAs()
    {
        return dynamic_cast<V *>(frame->View());
    }

    // Payloads of the frames with `code` that the band received, in order.
    QList<QByteArray> Received(uint8_t code) const { return simtest::TracedFrames(tracePath, "RX", code); }
    // The count is the total since the simulator started, not the number of new frames. To wait
    // for one more, take the present count first and add 1. Waiting keeps the event loop running,
    // so replies are handled meanwhile.
    bool WaitReceived(uint8_t code, int count)
    {
        return QTest::qWaitFor([&] { return Received(code).size() >= count; }, kWaitMs);
    }
    bool WaitBox(const QString &text)
    {
        return QTest::qWaitFor([&] { return boxes.sawText(text); }, kWaitMs);
    }
    // Clears the edit and sends single key strokes, so input restrictions of the edit apply as
    // they do for a user. Setting the text directly would bypass them.
    static void Type(CParamForm *v, int id, const QString &text)
    {
        auto *e = qobject_cast<QLineEdit *>(v->Control(id));
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    static void Click(CParamForm *v, int id)
    {
        QTest::mouseClick(qobject_cast<QPushButton *>(v->Control(id)), Qt::LeftButton);
    }
    static void TypePassword(QDialog *dlg, const QString &text)
    {
        // Dialog controls are found by object name, which here is the control number as text.
        auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("1039"));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, text);
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("1")), Qt::LeftButton);
    }
};

TEST_F(ParamEndToEnd, UserParametersKeepTheBandsBytes)
{
    Menu().OnCommand(32772); // 使用者用パラメータ設定
    ASSERT_TRUE(QTest::qWaitFor([&] { return ViewAs<CFormParamSet>() != nullptr; }, kWaitMs));
    CFormParamSet *view = ViewAs<CFormParamSet>();
    auto height = [&] { return qobject_cast<QLineEdit *>(view->Control(1015))->text(); };
    // The view appears before the band's answer has arrived, so its existence is not enough; the
    // test waits for the value itself. 1700 tenths are shown as 170.
    ASSERT_TRUE(QTest::qWaitFor([&] { return height() == "170"; }, kWaitMs)); // the band's 1700
    EXPECT_EQ(qobject_cast<QLineEdit *>(view->Control(1016))->text(), "65");
    EXPECT_EQ(qobject_cast<QLineEdit *>(view->Control(1017))->text(), "35");

    // Give the band bytes of its own in the kept part: store a pattern once,
    // forget it on this side, and read it back with the next 0x62.
    uint8_t pattern[14];
    // Fourteen different bytes, from 0x5A up to 0x5A + 39 = 0x81, so shifted or partly copied data
    // cannot pass.
    for (int i = 0; i < 14; ++i)
        pattern[i] = static_cast<uint8_t>(0x5A + 3 * i);
    std::memcpy(ParamRecords(frame->Session().Band()).m_UserParam.Kept, pattern, sizeof pattern);
    Click(view, kIdSave);
    ASSERT_TRUE(WaitReceived(0x21, 1));
    // The save has to be finished before the local copy is wiped, otherwise the two could overlap.
    ASSERT_TRUE(WaitBox("OK!"));
    // With zeros on this side, the pattern can reappear only by coming back from the band.
    std::memset(ParamRecords(frame->Session().Band()).m_UserParam.Kept, 0, sizeof ParamRecords(frame->Session().Band()).m_UserParam.Kept);
    Menu().OnCommand(32772); // again: 0x22 is sent although the view is current
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::memcmp(ParamRecords(frame->Session().Band()).m_UserParam.Kept, pattern, 14) == 0; }, kWaitMs));
    EXPECT_EQ(ViewAs<CFormParamSet>(), view);

    // 170.5 cannot be typed (no point in this edit); it comes from a file.
    UserParamRecord file{};
    file.Height = 1705;
    file.Weight = 650;
    file.Age = 35;
    file.Practice = 1;
    const QString path = dir.filePath("user.csv");
    ASSERT_TRUE(WriteUserParamCsv(MakeIdentificationFields("x", QDateTime::currentDateTime()), path, file));
    // The answer must be queued before the click, because the import asks for its file while the
    // click is being handled.
    dialogs.answers = {path};
    Click(view, kIdImport);
    EXPECT_EQ(height(), "170.5");
    Click(view, kIdSave);
    ASSERT_TRUE(WaitReceived(0x21, 2));
    // Index 1 is the second save; the first one stored the pattern. The 21 bytes are 7 interpreted
    // ones plus 14 kept ones.
    const QByteArray sent = Received(0x21).at(1);
    ASSERT_EQ(sent.size(), 21);
    UserParamRecord r;
    std::memcpy(&r, sent.constData(), sizeof r);
    EXPECT_EQ(+r.Height, 1705);
    EXPECT_EQ(+r.Weight, 650);
    // The imported file knows nothing about the kept bytes, so they must have been merged from the
    // session's record before sending.
    EXPECT_EQ(std::memcmp(r.Kept, pattern, 14), 0);

    // Out of range: nothing goes out. The next request proves the order.
    Type(view, 1015, "300");
    Click(view, kIdSave);
    const int gets = static_cast<int>(Received(0x22).size());
    Menu().OnCommand(32772);
    ASSERT_TRUE(WaitReceived(0x22, gets + 1));
    EXPECT_EQ(Received(0x21).size(), 2);
}

TEST_F(ParamEndToEnd, WorkIntensityBehindItsPassword)
{
    ModalDriver driver;
    // The step must be queued before the menu command, since the modal dialog runs inside that
    // command and the next line is not reached until it closes.
    driver.then([](QDialog *dlg) { TypePassword(dlg, "QUORN_TX482"); });
    Menu().OnCommand(32801); // 身体作業強度パラメータ設定
    ASSERT_TRUE(QTest::qWaitFor([&] { return ViewAs<CFormParamSetEx>() != nullptr; }, kWaitMs));
    CFormParamSetEx *view = ViewAs<CFormParamSetEx>();
    auto job = [&] { return qobject_cast<QLineEdit *>(view->Control(1017))->text(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return job() == "2"; }, kWaitMs));

    // 5 is one above the highest grade. If it were sent after all, it would be the first 0x37
    // frame, and the check for 4 in the first byte would fail.
    Type(view, 1017, "5");
    Click(view, kIdSave); // refused: nothing sent
    Type(view, 1017, "4");
    Type(view, 1010, "1");
    Click(view, kIdSave);
    ASSERT_TRUE(WaitReceived(0x37, 1));
    const QByteArray sent = Received(0x37).first();
    ASSERT_EQ(sent.size(), 20);
    // The cast avoids a signed char in the comparison. Edit 1017 ends up in byte 0 and edit 1010
    // in byte 2.
    EXPECT_EQ(uint8_t(sent[0]), 4);
    EXPECT_EQ(uint8_t(sent[2]), 1);
    EXPECT_TRUE(WaitBox("OK!"));

    // Chosen again while shown: no password, nothing sent.
    const int gets = static_cast<int>(Received(0x38).size());
    Menu().OnCommand(32801);
    EXPECT_EQ(ViewAs<CFormParamSetEx>(), view);
    Menu().OnCommand(32772); // a request that does reach the band, to order the check
    ASSERT_TRUE(WaitReceived(0x22, 1));
    EXPECT_EQ(Received(0x38).size(), gets);
    EXPECT_EQ(Received(0x37).size(), 1);
}

TEST_F(ParamEndToEnd, CalibrationWrite)
{
    ModalDriver driver;
    driver.then([](QDialog *dlg) { TypePassword(dlg, "QUORN_TX482"); });
    // The sensor calibration is reached in two steps: the utility command first, then its function
    // button.
    Menu().OnCommand(32776);      // ユーティリティ
    Menu().OnFunctionButton(103); // センサ校正値書き込み
    ASSERT_TRUE(QTest::qWaitFor([&] { return ViewAs<CFormUtilSensorCal>() != nullptr; }, kWaitMs));
    CFormUtilSensorCal *view = ViewAs<CFormUtilSensorCal>();
    auto text = [&](int id) { return qobject_cast<QLineEdit *>(view->Control(id))->text(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(1008) == "12"; }, kWaitMs));
    // The band's tenths are shown with their sign: -3 becomes -0.3.
    EXPECT_EQ(text(1012), "-0.3");
    EXPECT_EQ(text(1020), "1");

    // 20.1 is one tenth above the limit, and 20.0 is the limit itself and goes out as 200. Edit
    // 1021 turns -12.3 into -123.
    Type(view, 1020, "20.1");
    Click(view, kIdSave); // refused
    Type(view, 1020, "20.0");
    Type(view, 1021, "-12.3");
    Click(view, kIdSave);
    ASSERT_TRUE(WaitReceived(0x2F, 1));
    const QByteArray sent = Received(0x2F).first();
    // 37 interpreted bytes plus 16 kept ones.
    ASSERT_EQ(sent.size(), 53);
    CalDataRecord r;
    std::memcpy(&r, sent.constData(), sizeof r);
    EXPECT_EQ(r.WBGT, 200);
    EXPECT_EQ(+r.Temperature, -123);
    // This field and PulseGain were not typed, so they show that a save sends the values read from
    // the band for everything left unchanged.
    EXPECT_EQ(+r.AccelerationX, 12);
    EXPECT_EQ(+r.PulseGain, 100);
    EXPECT_TRUE(WaitBox("センサ校正値書き込み完了しました。"));
    // One frame in total confirms that the refused save sent nothing.
    EXPECT_EQ(Received(0x2F).size(), 1);
}

} // namespace
