// Startup through to the real main window, and the exit after it closes.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/wrendesk_app.h"
#include "control/main_frame.h"
#include "params/recent_params.h"
#include "params/param_store.h"

namespace {

// Runs one whole start and exit of the application object in a temporary folder. An ini naming two
// missing recent files is written, a polling timer presses USB in the selection dialog, and the
// real CMainFrame that results is checked. ExitInstance then destroys the frame and writes the
// ini, which is compared byte for byte. The paths, hooks and timer have to be in place before
// InitInstance, because that call holds the test inside the dialog.
TEST(MainWindowStartup, UsbChoiceOpensTheMainWindowAndExitWritesBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("WRENDESK_DEVICE_DIR", dir.filePath(QStringLiteral("devices")).toUtf8());
    const QString work = dir.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    {
        QFile ini(work + QStringLiteral("/WrenDesk.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[RecentFile]\nParamFile=/no/such/Param_1.csv\nModeFile=/no/such/Mode_1.csv\n");
    }

    CWrenDeskApp app;
    app.m_strStartDir = work;
    app.m_strLockFile = dir.filePath(QStringLiteral("CWrenDeskApp.lock"));
    InstallRecentParamReader(app);
    app.m_fnCreateMainWindow = [] { return new CMainFrame; };

    // Choose "USB" in the interface selection as soon as it is open.
    QTimer pick;
    pick.setInterval(20);
    QObject::connect(&pick, &QTimer::timeout, [&pick] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            for (QPushButton *b : w->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("USB")) {
                    // Stopped before the click: the click closes the dialog, and another tick
                    // could press into a later modal window.
                    pick.stop();
                    QTest::mouseClick(b, Qt::LeftButton);
                }
        }
    });
    pick.start();

    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.m_nInterface, 0);
    auto *frame = qobject_cast<CMainFrame *>(app.MainWindow());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("WR2 パラメータ設定ツール"));
    EXPECT_EQ(CMainFrame::Instance(), frame);
    // A recent file that does not exist leaves its record zeroed.
    EXPECT_TRUE(ParamRecords(frame->Session().Band()).m_UserParamLines.isEmpty());
    QTest::qWait(200); // let the first timers of the window run

    app.m_strCalDataFile = QStringLiteral("/cal/Cal_9.csv");
    app.ExitInstance();
    EXPECT_EQ(CMainFrame::Instance(), nullptr);
    QFile ini(work + QStringLiteral("/WrenDesk.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // ParamFile comes back as it was read, and ModeFile is left alone. The two keys the file
    // lacked are appended to the section, with the file's own \n line ends.
    EXPECT_EQ(ini.readAll(),
              QByteArray("[RecentFile]\nParamFile=/no/such/Param_1.csv\nModeFile=/no/such/Mode_1.csv\n"
                         "CalDataFile=/cal/Cal_9.csv\nFwFilePathName=\n"));
}

} // namespace
