// The progress box closes on message 0x564: 0 completes it, any other value
// leaves it not completed with that value recorded.
#include "control/dlg_progress.h"

#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

TEST(DlgProgress, CloseMessageDecidesResult)
{
    struct Case {
        int wParam;
        bool completed;
        int recorded;
    };
    for (const Case c : {Case{0, true, 0}, Case{1, false, 1}, Case{7, false, 7}}) {
        CDlgProgress dlg(QStringLiteral("接続中..."));
        EXPECT_EQ(dlg.findChild<QLabel *>(QStringLiteral("1015"))->text(), QStringLiteral("接続中..."));
        EXPECT_TRUE(dlg.windowTitle().isEmpty());
        // Posted from inside the modal loop, as the device manager does.
        QTimer::singleShot(50, &dlg, [&] { dlg.PostClose(c.wParam); });
        dlg.exec();
        EXPECT_EQ(dlg.Completed(), c.completed) << c.wParam;
        EXPECT_EQ(dlg.RecordedValue(), c.recorded) << c.wParam;
    }
    CDlgProgress plain;
    EXPECT_EQ(plain.Text(), QStringLiteral("確認を待っています......"));
}
