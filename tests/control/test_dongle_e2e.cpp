// End to end over Bluetooth through the dongle: the real window with the
// real device manager and dongle link, and wr2sim --dongle with bands (and
// other devices) behind it. What the program did is read from its log (the
// AT commands and the dongle's replies, in order) and from the simulator's
// frame trace.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/log.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "control/operation_engine.h"
#include "tests/support/window_on_sim.h"
#include "tests/support/scripted_message_box.h"
#include "transport/ble_dongle_link.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"
#include "params/param_store.h"

namespace {

constexpr int kWaitMs = 30000;

QString ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

class DongleEndToEnd : public ::testing::Test {
protected:
    void StartSim(QStringList args)
    {
        ASSERT_TRUE(work.isValid());
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        logPath = work.filePath(QStringLiteral("log.txt"));
        wd::SetTextLog(true, logPath);
        args << QStringLiteral("--dongle") << QStringLiteral("--hours") << QStringLiteral("0")
             << QStringLiteral("--trace") << tracePath;
        core.m_nInterface = 2;
        core.m_nUseBleWithDongleFlag = 1;
        core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
        core.m_strDongleVidPid = QStringLiteral("VID_10C4&PID_EA60");
        ASSERT_NO_FATAL_FAILURE(simtest::StartSimForWindow(sim, args, 0));
        ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready dongle")).has_value());
        RegisterDongleLinkFactory();
        frame = std::make_unique<CMainFrame>();
        ASSERT_NO_FATAL_FAILURE(simtest::ShowWindow(*frame));
    }
    void TearDown() override
    {
        frame.reset();
        if (HasFailure())
            std::fprintf(stderr, "--- log ---\n%s\n--- trace ---\n%s\n", qPrintable(ReadFile(logPath)),
                         qPrintable(ReadFile(tracePath)));
        wd::SetTextLog(false, QString());
        SetDeviceManagerFactory(nullptr);
        SetBleLinkFactory(2, nullptr);
    }

    CFormIdle *Idle() const { return qobject_cast<CFormIdle *>(frame->View()); }
    CListCtrlEx *List() const { return Idle() ? Idle()->List() : nullptr; }
    bool WaitRows(int rows)
    {
        return QTest::qWaitFor([&] { return List() && List()->rowCount() == rows; }, kWaitMs);
    }
    // Clicks the row's Action button and waits for the band's serial number
    // in that row.
    bool Connect(int row, const QString &serial)
    {
        if (!List() || !List()->ButtonAt(row))
            return false;
        QTest::mouseClick(List()->ButtonAt(row), Qt::LeftButton);
        return QTest::qWaitFor([&] { return List() && List()->ShownSerial(row) == serial; }, kWaitMs);
    }
    // The log's lines from `from` on, without their time stamps.
    QStringList LogLines(const QString &containing) const
    {
        QStringList out;
        static const QRegularExpression stamp(QStringLiteral("^\\[[0-9:]+\\] "));
        for (QString l : ReadFile(logPath).split(QStringLiteral("\r\n"))) {
            l.remove(stamp);
            if (l.contains(containing))
                out << l;
        }
        return out;
    }
    // Payloads of the frames with `code` that the band received.
    int Received(uint8_t code) const { return int(simtest::TracedFrames(tracePath, "RX", code).size()); }

    QTemporaryDir work;
    QString tracePath, logPath;
    simtest::SimProcess sim;
    CWrenDeskCore core;
    ScriptedMessageBox boxes;
    std::unique_ptr<CMainFrame> frame;
};

const QString kTx = QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
const QString kRx = QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E");

} // namespace

TEST_F(DongleEndToEnd, ScanConnectReadWriteParametersAndDisconnect)
{
    ASSERT_NO_FATAL_FAILURE(
        StartSim({QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--foreign"), QStringLiteral("2")}));
    // The scan lists the two bands, not the phone and the headset.
    ASSERT_TRUE(WaitRows(2));
    EXPECT_EQ(List()->item(0, 0)->text(), QStringLiteral("No. 1"));
    EXPECT_EQ(List()->item(0, 1)->text(), QStringLiteral("[D0A1B2C30001] WRN-WR2SIM000001"));
    EXPECT_EQ(List()->item(1, 1)->text(), QStringLiteral("[D0A1B2C30002] WRN-WR2SIM000002"));

    // Connecting the second band: its characteristics are selected RX first,
    // each selection followed by a new list (link steps 5, 13, 7, 11, 7).
    ASSERT_TRUE(Connect(1, QStringLiteral("WR2SIM000002")));
    EXPECT_EQ(List()->ButtonAt(1)->text(), QStringLiteral("切断"));
    EXPECT_EQ(frame->Session().BleIndex(), 1);
    const QStringList sequence = LogLines(QStringLiteral("AT+")) + QStringList();
    const QStringList expected = {QStringLiteral("AT+COND0A1B2C30002"), QStringLiteral("AT+CHRX0x0010"),
                                  QStringLiteral("AT+CHARS"), QStringLiteral("AT+CHTX0x000E"),
                                  QStringLiteral("AT+CHARS")};
    ASSERT_GE(sequence.size(), expected.size());
    EXPECT_EQ(sequence.mid(sequence.size() - expected.size()), expected);
    const QStringList confirmations = LogLines(QStringLiteral("OK+Set:"));
    EXPECT_EQ(confirmations, (QStringList{QStringLiteral("OK+Set:") + kRx, QStringLiteral("OK+Set:") + kTx}));
    // The same steps in the log, each reached once, by number and name.
    const QStringList steps = LogLines(QStringLiteral("Link step "));
    const qsizetype connect = steps.lastIndexOf(QStringLiteral("Link step 4 (ConnectSent)"));
    ASSERT_GE(connect, 0) << qPrintable(steps.join(u'\n'));
    const QStringList connectSteps = {"Link step 4 (ConnectSent)", "Link step 5 (Connected)",
                                      "Link step 12 (SelectRxSent)", "Link step 13 (RxSelected)",
                                      "Link step 6 (ListCharsSent)", "Link step 7 (CharsListed)",
                                      "Link step 10 (SelectTxSent)", "Link step 11 (TxSelected)",
                                      "Link step 6 (ListCharsSent)", "Link step 7 (CharsListed)",
                                      "Link step 16 (Ready)"};
    EXPECT_EQ(steps.mid(connect), connectSteps);

    // "切断": the dongle drops the link and the row is free again.
    QTest::mouseClick(List()->ButtonAt(1), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return List()->ButtonAt(1)->text() == QStringLiteral("接続"); }, kWaitMs));
    EXPECT_TRUE(List()->ShownSerial(1).isEmpty());
    EXPECT_EQ(LogLines(QStringLiteral("AT+")).last(), QStringLiteral("AT+DISCON"));

    // Connected again (the dongle remembers the band's selections, so the
    // connect reply already shows both), frames flow through the dongle: the
    // user parameters are read, changed and read back.
    ASSERT_TRUE(Connect(1, QStringLiteral("WR2SIM000002")));
    EXPECT_EQ(LogLines(QStringLiteral("AT+CHRX")).size(), 1);
    CBandSession &session = frame->Session();
    session.Send(0x22);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ParamRecords(frame->Session().Band()).m_UserParam.Height == 1700; }, kWaitMs));
    ParamRecords(frame->Session().Band()).m_UserParam.Height = 1705;
    session.Send(0x21);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.sawText(QStringLiteral("OK!")); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->Session().Band().m_bBusy == 0; }, kWaitMs));
    ParamRecords(frame->Session().Band()).m_UserParam.Height = 0;
    session.Send(0x22);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ParamRecords(frame->Session().Band()).m_UserParam.Height == 1705; }, kWaitMs));
    EXPECT_EQ(Received(0x21), 1);
    EXPECT_EQ(Received(0x22), 2);

    for (const ShownBox &b : boxes.shown)
        EXPECT_EQ(b.text, QStringLiteral("OK!"));
}

TEST_F(DongleEndToEnd, BandLostMidTransferResetsTheDongleAndTheWindowStaysUsable)
{
    // The band goes out of range after its third frame: the connection
    // check's reply and two parameter replies.
    ASSERT_NO_FATAL_FAILURE(StartSim({QStringLiteral("--ble-lost-after"), QStringLiteral("3")}));
    ASSERT_TRUE(WaitRows(1));
    ASSERT_TRUE(Connect(0, QStringLiteral("WR2SIM000001")));
    CBandSession &session = frame->Session();
    for (int i = 0; i < 2; ++i) {
        ParamRecords(frame->Session().Band()).m_UserParam.Height = 0;
        session.Send(0x22);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ParamRecords(frame->Session().Band()).m_UserParam.Height == 1700; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->Session().Band().m_bBusy == 0; }, kWaitMs));
    }

    // "OK+LOST" between frames: without streaming the dongle is reset; its
    // "OK+RESET" at link step 8 brings event 100 and a new scan.
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogLines(QStringLiteral("scan after reset 1")).size() == 1; }, kWaitMs));
    EXPECT_FALSE(LogLines(QStringLiteral("AT+RESET")).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle() != nullptr && frame->Session().Band().m_bBusy == 0; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogLines(QStringLiteral("AT+SCAN?")).size() >= 2; }, kWaitMs));
    ASSERT_TRUE(WaitRows(1));

    // The same band connects again and answers.
    ASSERT_TRUE(Connect(0, QStringLiteral("WR2SIM000001")));
    ParamRecords(frame->Session().Band()).m_UserParam.Height = 0;
    session.Send(0x22);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ParamRecords(frame->Session().Band()).m_UserParam.Height == 1700; }, kWaitMs));
}

TEST_F(DongleEndToEnd, DongleResetDuringTheConnectionLeadsToARescan)
{
    ASSERT_NO_FATAL_FAILURE(
        StartSim({QStringLiteral("--dongle-reset-on"), QStringLiteral("CHARS"), QStringLiteral("--split")}));
    ASSERT_TRUE(WaitRows(1));
    QTest::mouseClick(List()->ButtonAt(0), Qt::LeftButton);
    // The reset arrives instead of the characteristics list (link step 6).
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogLines(QStringLiteral("scan after reset 1")).size() == 1; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogLines(QStringLiteral("AT+SCAN?")).size() >= 2; }, kWaitMs));
    ASSERT_TRUE(WaitRows(1));
    // The dongle forgot the selections: they are made again, then the band answers.
    ASSERT_TRUE(Connect(0, QStringLiteral("WR2SIM000001")));
    EXPECT_EQ(LogLines(QStringLiteral("AT+CHTX")).size(), 1);
    EXPECT_EQ(LogLines(QStringLiteral("AT+CHRX")).size(), 2);
}

TEST_F(DongleEndToEnd, LinkLostWhileStreamingBringsTheReconnectingDialog)
{
    // The band goes out of range a few frames into the stream.
    ASSERT_NO_FATAL_FAILURE(StartSim({QStringLiteral("--ble-lost-after"), QStringLiteral("5")}));
    ASSERT_TRUE(WaitRows(1));
    ASSERT_TRUE(Connect(0, QStringLiteral("WR2SIM000001")));
    CBandSession &session = frame->Session();

    // Note every modal dialog that comes up (they run nested loops).
    QStringList modals;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            const QString name = QString::fromLatin1(w->metaObject()->className());
            if (modals.isEmpty() || modals.last() != name)
                modals << name;
        }
    });
    watch.start(10);

    session.Send(0x2A, 1); // Bluetooth data sending on
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.IsBleSending(); }, kWaitMs));
    // The loss brings the reconnecting dialog and a connect to the same
    // band; the dongle still knows its selections, so none is made again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return modals.contains(QStringLiteral("CDlgConnecting")); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogLines(QStringLiteral("AT+COND0A1B2C30001")).size() == 2; }, kWaitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr && Received(0x0C) == 2; }, kWaitMs));
    EXPECT_EQ(LogLines(QStringLiteral("AT+CHRX")).size(), 1);
    EXPECT_TRUE(LogLines(QStringLiteral("AT+RESET")).isEmpty());
    EXPECT_TRUE(session.IsBleSending());
    session.Send(0x2A, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.IsBleSending(); }, kWaitMs));
}
