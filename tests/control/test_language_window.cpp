// The main window in each language against a running wr2sim band: menus,
// device list and status line in Japanese or English, and a picture of the
// connected window for each (docs/screenshot-ja.png and -en.png).
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/language.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "tests/sim/sim_peer.h"
#include "tests/support/scripted_message_box.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"

namespace {

struct Expected {
    wd::Language lang;
    QString title;
    QStringList menus;
    QString connect, disconnect, selectDevice, connectedTo;
};

QStringList MenuTitles(CMainFrame &frame)
{
    QStringList out;
    for (QAction *a : frame.menuBar()->actions())
        out << a->text();
    return out;
}

} // namespace

class LanguageWindow : public ::testing::TestWithParam<Expected> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(sim.Start({QStringLiteral("--hours"), QStringLiteral("0")}))
            << "wr2sim did not start: " << qPrintable(simtest::SimPath());
        qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(sim.DeviceDir() + QStringLiteral("/devices")));
        core.m_nInterface = 0;
        core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
        RegisterDeviceManagerFactory();
        ASSERT_TRUE(wd::InstallTranslations(GetParam().lang));
    }
    void TearDown() override
    {
        wd::InstallTranslations(wd::Language::Japanese);
        SetDeviceManagerFactory(nullptr);
    }

    QTemporaryDir work;
    simtest::SimProcess sim;
    CWrenDeskCore core;
    ScriptedMessageBox boxes;
};

TEST_P(LanguageWindow, MenusListAndStatusInTheLanguage)
{
    const Expected &e = GetParam();
    CMainFrame frame;
    frame.resize(640, 420);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_EQ(frame.windowTitle(), e.title);
    EXPECT_EQ(MenuTitles(frame), e.menus);

    auto idle = [&frame] { return qobject_cast<CFormIdle *>(frame.View()); };
    ASSERT_NE(idle(), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(idle()->List()->rowCount(), 1, 30000);
    CListCtrlEx *list = idle()->List();
    EXPECT_EQ(idle()->TextLine()->text(), e.selectDevice);
    ASSERT_NE(list->ButtonAt(0), nullptr);
    EXPECT_EQ(list->ButtonAt(0)->text(), e.connect);

    QTest::mouseClick(list->ButtonAt(0), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(list->ButtonAt(0)->text(), e.disconnect, 30000);
    const QString serial = sim.Band(0).serial;
    QTRY_COMPARE_WITH_TIMEOUT(idle()->TextLine()->text(), e.connectedTo.arg(serial), 30000);
    EXPECT_TRUE(boxes.shown.isEmpty()) << qPrintable(boxes.shown.value(0).text);

    // WD_SCREENSHOT_DIR=$PWD/docs renews the pictures the README shows.
    QString dir = qEnvironmentVariable("WD_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(WD_BINARY_DIR "/docs");
    const QString png = QDir(dir).filePath(QStringLiteral("screenshot-%1.png").arg(wd::LanguageCode(e.lang)));
    QDir().mkpath(QFileInfo(png).absolutePath());
    ASSERT_TRUE(frame.grab().save(png));
    std::printf("main window: %s\n", qPrintable(png));

    QTest::mouseClick(list->ButtonAt(0), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(list->ButtonAt(0)->text(), e.connect, 30000);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, LanguageWindow,
                         ::testing::Values(Expected{wd::Language::Japanese,
                                                    QStringLiteral("WR2 パラメータ設定ツール"),
                                                    {QStringLiteral("インターフェース"), QStringLiteral("パラメータ"),
                                                     QStringLiteral("機能選択"), QStringLiteral("バージョン情報")},
                                                    QStringLiteral("接続"),
                                                    QStringLiteral("切断"),
                                                    QStringLiteral("接続するデバイスを選択してください"),
                                                    QStringLiteral("%1 と接続中...")},
                                           Expected{wd::Language::English,
                                                    QStringLiteral("WR2 Parameter Setting Tool"),
                                                    {QStringLiteral("Interface"), QStringLiteral("Parameters"),
                                                     QStringLiteral("Functions"), QStringLiteral("About")},
                                                    QStringLiteral("Connect"),
                                                    QStringLiteral("Disconnect"),
                                                    QStringLiteral("Select a device to connect"),
                                                    QStringLiteral("Connected to %1...")}),
                         [](const ::testing::TestParamInfo<Expected> &info) {
                             return info.param.lang == wd::Language::English ? std::string("English")
                                                                             : std::string("Japanese");
                         });
