// The GPS receiver download end to end against a running wr2sim: the real
// window in GPS download mode (question, dialog, log) and wrendesk-cli over
// USB and over the BLE dongle. The simulated band writes every image it
// received to --gps-dir, so the files are compared byte for byte.
#include "app/app_core.h"
#include "app/log.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "control/operation_engine.h"
#include "firmware/dlg_gps_download.h"
#include "tests/support/cli_run.h"
#include "tests/sim/sim_peer.h"
#include "tests/support/scripted_message_box.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

using namespace wd::fw;

namespace {

using simtest::CliRun;

// The "<missing>" marker keeps an absent file apart from an empty one. Image 2 has no bytes, so
// returning an empty array on failure would let its comparison pass without the file.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Googletest builds a new fixture for each test, so each starts with its own temporary folder. The
// index i ties everything together: images[i] holds the bytes of DefaultGpsFiles().at(i), which
// are expected back under kGpsFlashAddresses[i].
class GpsE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        imageDir = work.filePath(QStringLiteral("images"));
        gpsDir = work.filePath(QStringLiteral("received"));
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        ASSERT_TRUE(QDir().mkpath(imageDir));
        // A file of two blocks and a bit, one of exactly one block, an
        // empty one, a larger one and a small one.
        const int sizes[kGpsFileCount] = {7000, 3072, 0, 20000, 100};
        // The first size is tied to a log text: 7000 is 0x1B58, the Size expected in the "Open
        // ag3352_da.bin" line of the window test. Change both together.
        for (int i = 0; i < kGpsFileCount; ++i) {
            QByteArray b(sizes[i], Qt::Uninitialized);
            // Each image gets its own seed, so swapped images or misplaced blocks show up in the
            // comparison. The unsigned arithmetic wraps modulo 2^32, which gives the same bytes on
            // every run.
            uint32_t x = 0x9E3779B9u * uint32_t(i + 1);
            for (char &c : b) {
                x = x * 1664525u + 1013904223u;
                // Takes the top byte because the low bits of such a generator repeat after short
                // periods.
                c = char(x >> 24);
            }
            images.push_back(b);
            QFile f(QDir(imageDir).filePath(DefaultGpsFiles().at(i)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(b);
        }
    }

    // The argument list is taken by value, so appending here leaves the caller's list alone. The
    // caller owns the simulator, which has to outlive whatever talks to it.
    void StartSim(simtest::SimProcess &sim, QStringList args, bool dongle = false)
    {
        // Half an hour of stored data: the erase takes a few steps.
        args << QStringLiteral("--hours") << QStringLiteral("0.5") << QStringLiteral("--gps-dir") << gpsDir
             << QStringLiteral("--trace") << tracePath << QStringLiteral("--erase-step-ms") << QStringLiteral("20");
        if (dongle) {
            args << QStringLiteral("--dongle");
        }
        ASSERT_TRUE(sim.Start(args, dongle ? 0 : 1)) << "wr2sim did not start: " << qPrintable(simtest::SimPath());
        if (dongle) {
            ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready dongle")).has_value());
        }
    }

    // The received files are named by flash address in eight upper-case hex digits: 0x1C20000
    // gives "01C20000.bin". Comparing inside EXPECT_TRUE makes a mismatch print the image index
    // instead of up to 20000 bytes.
    void ExpectImagesReceived()
    {
        for (int i = 0; i < kGpsFileCount; ++i) {
            const QString name = QString::asprintf("%08X.bin", kGpsFlashAddresses[size_t(i)]);
            EXPECT_TRUE(ReadAll(QDir(gpsDir).filePath(name)) == images[size_t(i)]) << "image " << i;
        }
    }

    QString Trace() const { return QString::fromLatin1(ReadAll(tracePath)); }

    CliRun Cli(simtest::SimProcess &sim, const QStringList &args)
    {
        return simtest::RunCli(sim.DeviceDir() + QStringLiteral("/devices"), work.path(), args, 120000);
    }

    // Deletes the folder with everything in it when the fixture is destroyed; all the paths below
    // lie inside it.
    QTemporaryDir work;
    QString imageDir, gpsDir, tracePath;
    std::vector<QByteArray> images;
};

// The colour the log shows `text` in.
QColor ColourOf(QTextEdit *log, const QString &text)
{
    // Finds the first occurrence only. The cursor ends up behind the match, so the colour is that
    // of the match's last character. Text that is not in the log gives an invalid QColor, which
    // equals QColor().
    const QTextCursor c = log->document()->find(text);
    return c.isNull() ? QColor() : c.charFormat().foreground().color();
}

} // namespace

TEST_F(GpsE2e, WindowInGpsModeDownloadsTheFiveImagesAndEndsEveryFaultWithError)
{
    const struct {
        const char *name;
        QStringList sim;
        const char *last; // the last red or green result
        const char *also;
    } cases[] = {
        {"whole run", {}, "GPS update OK.", "GPS receiver firmware updated"},
        {"error status on file 0's second block",
         {QStringLiteral("--gps-error-at"), QStringLiteral("3")},
         "GPS update Error.",
         "Open ag3352_da.bin for download, Address = 0x1C20000, Size = 0x1B58"},
        {"silence after file 0's first block",
         {QStringLiteral("--gps-silent-at"), QStringLiteral("3")},
         "GPS update Error.",
         "No answer from the band within 15 s"},
    };
    // The window gets the bare default file names, so the images are found through the current
    // directory. That is process-wide state, hence the saved value.
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(imageDir);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(gpsDir).removeRecursively();
        simtest::SimProcess sim;
        StartSim(sim, c.sim + QStringList{QStringLiteral("--gps-step-ms"), QStringLiteral("100")});
        // Set again in each case, because the folder belongs to that case's simulator.
        qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(sim.DeviceDir() + QStringLiteral("/devices")));
        RegisterDeviceManagerFactory();

        // Destruction runs in reverse order of declaration: the window goes before the message box
        // script, the core and the simulator it uses.
        CWrenDeskCore core;
        core.m_nInterface = 0;
        core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
        core.m_nGpsDownloadFlag = 1;
        core.m_GpsFiles = DefaultGpsFiles();
        ScriptedMessageBox boxes; // Yes to the question
        CMainFrame frame;
        InstallGpsDownload(frame);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        EXPECT_EQ(frame.windowTitle(), QStringLiteral("WR2 GPS code download tool (Ver 0.0.2)"));
        auto *idle = qobject_cast<CFormIdle *>(frame.View());
        ASSERT_NE(idle, nullptr);
        // The row's button is clicked below, so the simulated band has to be listed first.
        QTRY_COMPARE_WITH_TIMEOUT(idle->List()->rowCount(), 1, 30000);
        // The dialog runs modally inside the question's handler: it is
        // looked at and closed from a timer, as a user would.
        struct {
            bool modal = false, closed = false;
            // Starts at -1, which is neither idle nor busy, so a value that was not read fails the
            // check for 0.
            int busy = -1;
            QString text;
            QColor result, blue, orange;
        } seen;
        QElapsedTimer finishedFor;
        QTimer poll;
        // Does nothing until the dialog is visible and its download has finished, on success and
        // on error alike.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            CDlgGpsDownload *dlg = frame.findChild<CDlgGpsDownload *>();
            if (!dlg || !dlg->isVisible() || !dlg->Download().IsFinished())
                return;
            // The log stays until the user closes the dialog.
            if (!finishedFor.isValid())
                finishedFor.start();
            // The clock starts at the first tick that sees the end, and closing waits at least 300
            // ms more, about six ticks. A dialog that closed by itself in that time would leave
            // seen.closed false, and the wait below would time out.
            if (finishedFor.elapsed() < 300)
                return;
            // Everything is read before the Escape key, since the dialog is gone once it has
            // closed.
            seen.modal = dlg->isModal();
            seen.busy = frame.Session().Band().m_bBusy;
            seen.text = dlg->LogControl()->toPlainText();
            seen.result = ColourOf(dlg->LogControl(), QString::fromLatin1(c.last));
            seen.blue = ColourOf(dlg->LogControl(), QStringLiteral("Writing GNSS firmware 50%"));
            seen.orange = ColourOf(dlg->LogControl(), QStringLiteral("Total "));
            // Stopped first so that no further tick acts on a dialog that is already closing.
            poll.stop();
            QTest::keyClick(dlg, Qt::Key_Escape);
            seen.closed = true;
        });
        // Must be running before the click: the click may not return while the modal dialog is
        // open, and this timer is what closes it.
        poll.start(50);
        QTest::mouseClick(idle->List()->ButtonAt(0), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(seen.closed, 60000);
        QTRY_VERIFY(frame.findChild<CDlgGpsDownload *>() == nullptr);
        // The engine must not keep pointing at a consumer that went away with the dialog.
        EXPECT_EQ(frame.Engine().TransferConsumer(), nullptr);

        EXPECT_TRUE(boxes.sawText(QStringLiteral("GPS FWを更新するとすべての記録データが消去されます。")));
        EXPECT_TRUE(seen.modal);
        EXPECT_TRUE(seen.text.contains(QString::fromUtf8(c.also))) << qPrintable(seen.text);
        EXPECT_TRUE(seen.text.contains(QStringLiteral("Erase data 1 of 29"))) << qPrintable(seen.text);
        const bool ok = QLatin1String(c.last) == QLatin1String("GPS update OK.");
        EXPECT_EQ(seen.result, CDlgGpsDownload::KindColour(ok ? kGpsGreen : kGpsRed)) << qPrintable(seen.text);
        // Both faults strike during file 0, so the 50% line is absent and the colour stays
        // invalid.
        EXPECT_EQ(seen.blue, ok ? CDlgGpsDownload::KindColour(kGpsBlue) : QColor());
        EXPECT_EQ(seen.orange, CDlgGpsDownload::KindColour(kGpsOrange)) << "the total time";
        // Anchored at the end of the log: the total time, such as "[12:34:56:789] Total 7 s", must
        // be the last line.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\[\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\] Total \\d+ s\\n?$"))
                        .match(seen.text)
                        .hasMatch())
            << qPrintable(seen.text);
        EXPECT_EQ(seen.busy, 0);
        if (ok)
            ExpectImagesReceived();
        SetDeviceManagerFactory(nullptr);
    }
    QDir::setCurrent(oldCurrent);
}

TEST_F(GpsE2e, CommandLineOverUsbAndDongleAndItsRefusals)
{
    for (bool dongle : {false, true}) {
        SCOPED_TRACE(dongle ? "dongle" : "usb");
        // Without this, the dongle round could pass on the images the USB round left behind.
        QDir(gpsDir).removeRecursively();
        simtest::SimProcess sim;
        StartSim(sim, {QStringLiteral("--gps-step-ms"), QStringLiteral("100")}, dongle);
        QStringList args{QStringLiteral("--yes"), QStringLiteral("gps-update"), QStringLiteral("--dir"), imageDir};
        if (dongle)
            args = QStringList{QStringLiteral("--interface"), QStringLiteral("dongle")} + args;
        const CliRun r = Cli(sim, args);
        EXPECT_EQ(r.rc, 0) << qPrintable(r.out) << qPrintable(r.err);
        EXPECT_TRUE(r.out.contains(QStringLiteral("GPS update OK.\n"))) << qPrintable(r.out);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\] Total \\d+ s\\n$")).match(r.out).hasMatch())
            << qPrintable(r.out);
        EXPECT_FALSE(r.out.contains(QLatin1Char('\033'))) << "no colours off a terminal";
        ExpectImagesReceived();
    }

    // A missing image: refused before the band's data is touched. The
    // receiver refusing the images (progress of kind 3): exit 1.
    const QString partial = work.filePath(QStringLiteral("partial"));
    ASSERT_TRUE(QDir().mkpath(partial));
    // Files 0 to 2 are present and only the fourth is absent, so looking at the first file alone
    // would not be enough to refuse.
    for (int i = 0; i < kGpsFileCount; ++i)
        if (i != 3)
            QFile::copy(QDir(imageDir).filePath(DefaultGpsFiles().at(i)),
                        QDir(partial).filePath(DefaultGpsFiles().at(i)));
    simtest::SimProcess sim;
    // One simulator serves the three runs below and its trace grows across them, so their order
    // matters.
    StartSim(sim, {QStringLiteral("--gps-progress-error"), QStringLiteral("--gps-step-ms"), QStringLiteral("50")});
    // The question not answered yes (no terminal, no --yes): nothing sent, exit 1.
    const CliRun unasked = Cli(sim, {QStringLiteral("gps-update"), QStringLiteral("--dir"), imageDir});
    EXPECT_EQ(unasked.rc, 1) << qPrintable(unasked.err);
    EXPECT_TRUE(unasked.err.contains(QStringLiteral("nothing was sent"))) << qPrintable(unasked.err);
    EXPECT_FALSE(Trace().contains(QStringLiteral(" RX 7E"))) << "a frame after the question was not answered yes";
    const CliRun missing =
        Cli(sim, {QStringLiteral("--yes"), QStringLiteral("gps-update"), QStringLiteral("--dir"), partial});
    EXPECT_EQ(missing.rc, 5) << qPrintable(missing.err);
    EXPECT_TRUE(missing.out.contains(QStringLiteral("Open gps files error"))) << qPrintable(missing.out);
    EXPECT_TRUE(missing.out.contains(QStringLiteral("GPS update Error."))) << qPrintable(missing.out);
    // Looks for the erase frame alone, as this run was confirmed with --yes and may send other
    // frames first.
    EXPECT_FALSE(Trace().contains(QStringLiteral(" RX 7E 0B 00 26"))) << "no erase was sent";

    const CliRun refused =
        Cli(sim, {QStringLiteral("--yes"), QStringLiteral("gps-update"), QStringLiteral("--dir"), imageDir});
    EXPECT_EQ(refused.rc, 1) << qPrintable(refused.err);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("GPS receiver did not accept the images")))
        << qPrintable(refused.out);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("GPS update Error."))) << qPrintable(refused.out);
    // Shows an erase by this run because the same frame was absent from the trace just before it.
    EXPECT_TRUE(Trace().contains(QStringLiteral(" RX 7E 0B 00 26"))) << "this run erased";
}
