// The window program's startup and exit sequences, its dialogs and message
// boxes, driven through the real widgets (offscreen).
#include "tests/support/wait_for.h"
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "app/about_dlg.h"
#include "app/app_icon.h"
#include "app/debug_window.h"
#include "app/dlg_select.h"
#include "app/feature_availability.h"
#include "app/ini_file.h"
#include "app/log.h"
#include "app/message_box.h"
#include "app/qt_message_box.h"
#include "app/string_table.h"
#include "app/wrendesk_app.h"
#include "tests/support/scripted_message_box.h"

namespace {

// Runs `act` on the next modal window as soon as it is open.
void OnNextModal(std::function<void(QWidget *)> act)
{
    // On the heap because this function returns before the modal window exists. The timer fires
    // inside the event loop that the window's exec() runs, so callers arm it first and then make
    // the blocking call.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            // Stopped before `act` runs, since `act` may spin an event loop of its own and a
            // second tick would run it again. The timer is deleted later, not here, because this
            // lambda is being called from its signal.
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// Matches the whole label and gives the first hit in child order, or nullptr when no button
// carries the text.
QPushButton *ButtonWithText(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Sorted, so a comparison does not depend on the order in which a box creates its buttons.
// Expected lists must therefore be written in sorted order too.
QStringList ButtonTexts(QWidget *w)
{
    QStringList t;
    for (QPushButton *b : w->findChildren<QPushButton *>())
        t << b->text();
    t.sort();
    return t;
}

// --- interface selection ---

TEST(DlgSelect, ChoicesSetTheInterface)
{
    struct Case {
        int dongle;
        int winsock;
        bool bluetooth;
        int expected;
    };
    // USB gives 0 whatever the flags say. For Bluetooth the dongle flag is looked at first, so {1,
    // 1} gives 2 and not 3; the agent flag alone gives 3, and neither flag gives 1.
    const Case cases[] = {
        {0, 0, false, 0}, {1, 1, false, 0}, {1, 0, true, 2}, {1, 1, true, 2}, {0, 1, true, 3}, {0, 0, true, 1},
    };
    // The setting outlives this test, so it is switched back after the loop;
    // UnbuiltLinksSaySoAndChangeNothing depends on its being off.
    wd::SetUnbuiltFeaturesAllowed(true); // the choice itself, links or not
    for (const auto &c : cases) {
        CWrenDeskCore core;
        core.m_nUseBleWithDongleFlag = c.dongle;
        core.m_nUseBleWithWinSockFlag = c.winsock;
        CDlgSelect dlg(core);
        EXPECT_EQ(dlg.UsbButton()->accessibleName(), QStringLiteral("USB"));
        EXPECT_EQ(dlg.BluetoothButton()->accessibleName(), QStringLiteral("Bluetooth"));
        EXPECT_FALSE(dlg.findChildren<QLabel *>().isEmpty());
        EXPECT_EQ(dlg.findChildren<QLabel *>().first()->text(), QStringLiteral("インターフェース選択："));
        // Capturing the locals by reference works because exec() below does not return until the
        // click has been handled, while `dlg` and `c` still exist.
        OnNextModal([&](QWidget *) {
            QTest::mouseClick(c.bluetooth ? dlg.BluetoothButton() : dlg.UsbButton(), Qt::LeftButton);
        });
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
        EXPECT_EQ(core.m_nInterface, c.expected);
    }
    wd::SetUnbuiltFeaturesAllowed(false);
}

// A Bluetooth link that is not built yet: choosing it says so and leaves the
// dialog open with the interface unchanged.
TEST(DlgSelect, UnbuiltLinksSaySoAndChangeNothing)
{
    for (const auto &flags : {std::pair{1, 0}, std::pair{0, 1}}) {
        const wd::Feature link = flags.first ? wd::Feature::DongleInterface : wd::Feature::AgentInterface;
        // A link that is available would be accepted by the click, so there is no refusal to check
        // for it.
        if (wd::IsFeatureAvailable(link))
            continue;
        ScriptedMessageBox boxes;
        CWrenDeskCore core;
        core.m_nUseBleWithDongleFlag = flags.first;
        core.m_nUseBleWithWinSockFlag = flags.second;
        CDlgSelect dlg(core);
        OnNextModal([&](QWidget *w) {
            QTest::mouseClick(dlg.BluetoothButton(), Qt::LeftButton);
            // Asked right after the click: the message has to be recorded by the time the button's
            // handler returns, and the dialog must still be open behind it.
            EXPECT_TRUE(boxes.sawText(QStringLiteral("この機能はまだ使用できません。")));
            EXPECT_TRUE(dlg.isVisible());
            // The refused choice leaves exec() running, so Escape is what lets the test go on.
            QTest::keyClick(w, Qt::Key_Escape);
        });
        EXPECT_EQ(dlg.exec(), QDialog::Rejected);
        EXPECT_EQ(core.m_nInterface, -1);
    }
}

TEST(DlgSelect, KeyboardAndClosingWithoutAChoice)
{
    // Both halves share this core. The first leaves the interface at -1, so the 1 seen after the
    // second can come only from the key press.
    CWrenDeskCore core;
    {
        CDlgSelect dlg(core);
        OnNextModal([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
        EXPECT_EQ(dlg.exec(), QDialog::Rejected);
        EXPECT_EQ(core.m_nInterface, -1);
    }
    {
        // Tab to "Bluetooth", then Space presses it.
        CDlgSelect dlg(core);
        OnNextModal([&](QWidget *w) {
            // Gives Tab a known starting point; the next stop in the tab order must then be the
            // Bluetooth button.
            dlg.UsbButton()->setFocus();
            QTest::keyClick(w, Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        });
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
        EXPECT_EQ(core.m_nInterface, 1);
    }
}

// --- message boxes ---

TEST(MessageBoxes, CaptionIconsAndRelabelledButtons)
{
    struct Case {
        unsigned style;
        QMessageBox::Icon icon;
        QStringList buttons;
    };
    // Button lists are in the sorted order ButtonTexts returns, so いいえ stands before はい. A style
    // with no button flag gives a single button.
    const Case cases[] = {
        {wd::MB_ICONSTOP, QMessageBox::Critical, {QStringLiteral("閉じる")}},
        {wd::MB_ICONINFORMATION, QMessageBox::Information, {QStringLiteral("閉じる")}},
        {wd::MB_YESNO | wd::MB_ICONQUESTION, QMessageBox::Question, {QStringLiteral("いいえ"), QStringLiteral("はい")}},
        {wd::MB_OKCANCEL | wd::MB_ICONWARNING,
         QMessageBox::Warning,
         {QStringLiteral("閉じる"), QStringLiteral("閉じる")}},
    };
    for (const auto &c : cases) {
        // Created without a parent, so the test has to delete the box. It is inspected without
        // being shown, and no click is needed.
        std::unique_ptr<QMessageBox> box(CQtMessageBoxHandler::CreateBox(nullptr, QStringLiteral("text"), c.style));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("WR2 パラメータ設定ツール"));
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(ButtonTexts(box.get()), c.buttons) << c.style;
    }
}

TEST(MessageBoxes, ByIdShowsTheTableTextAndReturnsThePressedButton)
{
    // Lives on the stack while the message box code keeps a pointer to it, so the handler is reset
    // to nullptr before the test ends.
    CQtMessageBoxHandler handler;
    wd::SetMessageBoxHandler(&handler);
    struct Case {
        int id;
        unsigned style;
        const char *press;
        int result;
    };
    const Case cases[] = {
        {117, wd::MB_YESNO | wd::MB_ICONQUESTION, "いいえ", wd::IDNO},
        {117, wd::MB_YESNO | wd::MB_ICONQUESTION, "はい", wd::IDYES},
        {126, wd::MB_ICONSTOP, "閉じる", wd::IDOK},
    };
    for (const auto &c : cases) {
        QString shownText;
        // Armed before MessageBoxById, which blocks until a button is pressed. The text is copied
        // out here because the box may be gone once the call returns.
        OnNextModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            QPushButton *b = ButtonWithText(w, QString::fromUtf8(c.press));
            ASSERT_NE(b, nullptr);
            QTest::mouseClick(b, Qt::LeftButton);
        });
        EXPECT_EQ(MessageBoxById(c.id, c.style), c.result);
        // Compares with the same table the box reads from, which proves the lookup but not the
        // wording; the check after the loop pins one entry to its literal text.
        EXPECT_EQ(shownText, wd::LoadString(c.id));
    }
    EXPECT_EQ(wd::LoadString(117), QStringLiteral("WR2をリセットしますか？"));
    wd::SetMessageBoxHandler(nullptr);
}

// --- About box ---

TEST(AboutBox, TitleVersionAndBuild)
{
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("バージョン情報 WR2 パラメータ設定ツール"));
    EXPECT_EQ(dlg.findChild<QLabel *>(QStringLiteral("versionText"))->text(),
              QStringLiteral("WR2 パラメータ設定ツール, Version 1.0.1"));
    // Checks the shape and not the value, which changes with each build. It is the form of
    // __DATE__ and __TIME__ joined by a space, where a day below ten is padded with a space, hence
    // [ 0-9] before the second digit.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                    .match(dlg.findChild<QLabel *>(QStringLiteral("buildText"))->text())
                    .hasMatch());
    OnNextModal([&](QWidget *) { QTest::mouseClick(ButtonWithText(&dlg, QStringLiteral("OK")), Qt::LeftButton); });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
}

// --- the program's icon ---

// Built in at every hicolor size, drawn (not blank), and what every window
// and dialog shows once installed; the About box shows it too.
TEST(ProgramIcon, EveryWindowAndDialogShowsIt)
{
    const QIcon icon = wd::ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int s : {16, 22, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
    for (int s : {16, 48, 256}) {
        const QImage image = icon.pixmap(QSize(s, s)).toImage();
        ASSERT_EQ(image.size(), QSize(s, s));
        // Counts pixels with alpha above 200, so soft edges do not count as drawn. At 16 pixels
        // the image has 256 in all, and the count must be above 64 and below 256.
        int opaque = 0;
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x)
                opaque += qAlpha(image.pixel(x, y)) > 200;
        EXPECT_GT(opaque, s * s / 4) << "the " << s << "-pixel icon is drawn";
        EXPECT_LT(opaque, s * s) << "the " << s << "-pixel icon keeps its transparent corners";
    }

    // The application icon is shared by the whole test program, so the old one is kept and put
    // back at the end.
    const QIcon before = QApplication::windowIcon();
    wd::InstallProgramIcon();
    QWidget window;
    CAboutDlg about(&window);
    QMessageBox box(&window);
    // None of the three sets an icon here; Qt falls back to the application's icon. The sizes are
    // compared because QIcon has no equality operator.
    for (QWidget *w : std::initializer_list<QWidget *>{&window, &about, &box})
        EXPECT_EQ(w->windowIcon().availableSizes(), sizes) << w->metaObject()->className();
    const QImage shown = about.findChildren<QLabel *>().first()->pixmap().toImage();
    // QImage treats images of different formats as unequal, so both are brought to one format
    // before their pixels are compared.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32),
              icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32));
    QApplication::setWindowIcon(before);
}

// --- debug window ---

TEST(DebugWindow, OpensAtTheFirstLineFromAnyThread)
{
    QTemporaryDir dir;
    // The current directory belongs to the whole process, so it is restored at the end. The log
    // folder is made before the first line is logged.
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("log")));
    InstallDebugWindow();
    wd::SetDebugWinFlag(1);
    // Installing the sink and setting the flag must not open a window yet; the first logged line
    // does that.
    EXPECT_EQ(CDebugWindowSink::Window(), nullptr);
    std::thread worker([] { LogPrintf("from a worker %d\r\n", 7); });
    // Joining before any events are handled also shows that logging from a worker does not wait
    // for the GUI thread; otherwise the test would hang here. It also fixes the order, with the
    // worker's line ahead of the dump.
    worker.join();
    uint8_t bytes[3] = {0xDE, 0xAD, 0x01};
    DumpHex(bytes, 3);
    // Widgets belong to the GUI thread, so the text may arrive after the logging call has
    // returned. Waiting for the dump, which was logged last, covers the worker's line as well.
    ASSERT_TRUE(WaitFor([] {
        return CDebugWindowSink::Window() &&
            CDebugWindowSink::Window()->toPlainText().contains(QStringLiteral("DE  AD  01"));
    }));
    CDebugWindow *w = CDebugWindowSink::Window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tarn's Debug Window"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->testAttribute(Qt::WA_QuitOnClose)); // the main window decides when the program ends
    // The "] " is the end of a prefix put before the message, and the logged \r\n shows up as a
    // plain \n in the window's text.
    EXPECT_TRUE(w->toPlainText().contains(QStringLiteral("] from a worker 7\n")));
    EXPECT_FALSE(wd::ConsoleLogPath().isEmpty());

    wd::ReleaseConsole(); // at exit the window closes with the console
    // Closing may also take a turn of the event loop, so this waits instead of checking once.
    EXPECT_TRUE(WaitFor([] { return CDebugWindowSink::Window() == nullptr; }));
    wd::SetDebugWinFlag(0);
    wd::SetConsoleSinkFactory(nullptr);
    QDir::setCurrent(oldCwd);
}

// --- startup and exit ---

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("work")));
        // One level below the temporary folder, which leaves the lock file outside it:
        // GpsDownloadModes can wipe the work folder without touching the lock.
        m_work = m_dir.filePath(QStringLiteral("work"));
    }
    void TearDown() override
    {
        // Log settings are global, and a test that loads LogFlag=1 would otherwise leave the next
        // one logging into a deleted folder.
        wd::SetTextLog(false, QString());
        wd::SetDebugWinFlag(0);
    }
    // An application object set up for the temporary folders; the main
    // window is a plain widget.
    void Prepare(CWrenDeskApp &app)
    {
        app.m_strStartDir = m_work;
        app.m_strLockFile = m_dir.filePath(QStringLiteral("CWrenDeskApp.lock"));
        // The counter tells tests whether startup got as far as the main window, and a plain
        // widget keeps them clear of what CMainFrame needs.
        app.m_fnCreateMainWindow = [this] {
            ++m_mainWindows;
            return new QWidget;
        };
        // Startup messages are collected with their icon instead of shown, so a failing start
        // cannot block on a click.
        app.m_fnStartupBox = [this](QMessageBox::Icon icon, const QString &text) { m_boxes.append({icon, text}); };
    }
    void WriteIni(const QByteArray &text)
    {
        QFile f(m_work + QStringLiteral("/WrenDesk.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray ReadIni() const
    {
        // A missing file and an empty one both read as an empty array.
        QFile f(m_work + QStringLiteral("/WrenDesk.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool Exists(const char *name) const { return QFileInfo::exists(m_work + u'/' + QLatin1String(name)); }

    QTemporaryDir m_dir;
    QString m_work;
    int m_mainWindows = 0;
    QList<QPair<QMessageBox::Icon, QString>> m_boxes;
};

TEST_F(StartupTest, NormalStartAsksForTheInterfaceAndExitWritesRecentFiles)
{
    CWrenDeskApp app;
    Prepare(app);
    OnNextModal([](QWidget *w) { QTest::mouseClick(ButtonWithText(w, QStringLiteral("Bluetooth")), Qt::LeftButton); });
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.m_nInterface, 1);
    // 17 is the code for NT 10.0, and also what platforms other than Windows report; see the
    // OsVersion test.
    EXPECT_EQ(app.m_nOsVersion, 17);
    EXPECT_TRUE(Exists("data"));
    EXPECT_FALSE(Exists("log"));
    ASSERT_EQ(m_mainWindows, 1);
    ASSERT_NE(app.MainWindow(), nullptr);
    EXPECT_TRUE(app.MainWindow()->isVisible());
    EXPECT_EQ(wd::GetMessageBoxHandler() != nullptr, true); // the screen boxes are installed
    EXPECT_TRUE(m_boxes.isEmpty());

    // While it runs, the lock is held.
    QLockFile other(m_dir.filePath(QStringLiteral("CWrenDeskApp.lock")));
    // A timeout of 0 tries once without waiting. The same object succeeds after ExitInstance,
    // which shows that the exit released the lock.
    EXPECT_FALSE(other.tryLock(0));

    app.m_strParamFile = QStringLiteral("/p/Param_X.csv");
    app.ExitInstance();
    EXPECT_EQ(wd::GetMessageBoxHandler(), nullptr);
    // There was no ini before, so a new one is written with \r\n line ends. ParamFile has the path
    // set during the run, the other two keys are empty.
    EXPECT_EQ(ReadIni(), QByteArray("[RecentFile]\r\nParamFile=/p/Param_X.csv\r\nCalDataFile=\r\nFwFilePathName=\r\n"));
    EXPECT_TRUE(other.tryLock(0));
}

TEST_F(StartupTest, ClosingTheInterfaceDialogEndsTheProgram)
{
    CWrenDeskApp app;
    Prepare(app);
    OnNextModal([](QWidget *w) { w->close(); });
    EXPECT_FALSE(app.InitInstance());
    // Still the value from before any choice, so callers can tell a closed dialog from USB, which
    // is 0.
    EXPECT_EQ(app.m_nInterface, -1);
    EXPECT_EQ(m_mainWindows, 0);
    EXPECT_TRUE(m_boxes.isEmpty()); // without a message
}

TEST_F(StartupTest, GpsDownloadModes)
{
    // Neither mode writes back recent paths it never read (mode 2 would
    // otherwise blank them).
    struct Case {
        int flag;
        bool dialog;
        bool writesBack;
    };
    // Mode 1 takes interface 0 without asking; mode 2 still asks.
    const Case cases[] = {{1, false, false}, {2, true, false}};
    for (const auto &c : cases) {
        // Starts each case from an empty folder, so nothing left by the previous mode can affect
        // the folder checks. LogFlag=1 is set on purpose: in these modes even that must not create
        // the log folder.
        QDir(m_work).removeRecursively();
        QDir().mkpath(m_work);
        WriteIni("[FlagInfo]\nGpsDownloadFlag=" + QByteArray::number(c.flag) + "\nLogFlag=1\n");
        CWrenDeskApp app;
        Prepare(app);
        int dialogs = 0;
        app.m_fnSelectInterface = [&](CWrenDeskApp &a) {
            ++dialogs;
            a.m_nInterface = 0;
        };
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(dialogs, c.dialog ? 1 : 0);
        EXPECT_EQ(app.m_nInterface, 0);
        EXPECT_FALSE(Exists("data"));
        EXPECT_FALSE(Exists("log"));
        EXPECT_EQ(app.m_GpsFiles.size(), 5);
        // Taken after InitInstance, so the comparison covers what the exit alone writes.
        const QByteArray before = ReadIni();
        app.ExitInstance();
        EXPECT_EQ(ReadIni() != before, c.writesBack) << c.flag;
    }
}

TEST_F(StartupTest, BeforeNt10OnlyUsbIsOffered)
{
    WriteIni("[FlagInfo]\nLogFlag=1\nUseBleWithWinSockFlag=1\n");
    CWrenDeskApp app;
    Prepare(app);
    app.m_fnOsVersionCode = [] { return 16; }; // NT 6.3
    int dialogs = 0;
    // Leaves m_nInterface alone, so the 0 checked below must come from InitInstance and not from
    // this hook.
    app.m_fnSelectInterface = [&](CWrenDeskApp &) { ++dialogs; };
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(app.m_nInterface, 0);
    EXPECT_EQ(app.m_nUseBleWithWinSockFlag, 0);
    EXPECT_TRUE(Exists("log")); // LogFlag 1 makes the log folder
    EXPECT_FALSE(app.m_strLogFile.isEmpty());
    EXPECT_EQ(m_mainWindows, 1);
}

TEST_F(StartupTest, FolderFailureIsReportedAndEndsBeforeAnyWindow)
{
    QFile blocker(m_work + QStringLiteral("/data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
    blocker.close();
    CWrenDeskApp app;
    Prepare(app);
    int dialogs = 0;
    app.m_fnSelectInterface = [&](CWrenDeskApp &) { ++dialogs; };
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes[0].first, QMessageBox::Critical);
    // EEXIST is what the system reports when a folder is to be made where a file already has the
    // name.
    EXPECT_EQ(m_boxes[0].second, QStringLiteral("Operation Failed. [ErrorCode=%1]").arg(EEXIST));
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(m_mainWindows, 0);
}

TEST_F(StartupTest, SecondInstanceInTheSameSessionIsRefused)
{
    CWrenDeskApp first;
    Prepare(first);
    first.m_fnSelectInterface = [](CWrenDeskApp &a) { a.m_nInterface = 0; };
    ASSERT_TRUE(first.InitInstance());
    const QByteArray iniAfterFirst = ReadIni();
    {
        CWrenDeskApp second;
        Prepare(second);
        // A folder of its own, so that any file or folder the refused instance made would show up
        // there.
        second.m_strStartDir = m_dir.path(); // would write its own file if it got that far
        EXPECT_FALSE(second.InitInstance());
        // Both instances add to the same list, so a size of 1 also proves that the first start
        // showed no box.
        ASSERT_EQ(m_boxes.size(), 1);
        EXPECT_EQ(m_boxes[0].first, QMessageBox::Warning);
        EXPECT_EQ(m_boxes[0].second, QStringLiteral("プログラムはすでに実行中です"));
        // Exit must be harmless after a refused start: no ini is written, and the first instance's
        // file stays as it was.
        second.ExitInstance();
        EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("WrenDesk.ini"))));
        EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("data"))));
    }
    EXPECT_EQ(ReadIni(), iniAfterFirst);
    first.ExitInstance();
}

} // namespace
