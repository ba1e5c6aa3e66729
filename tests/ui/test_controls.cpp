// The program's own controls driven as a user would, offscreen.
#include <QAccessible>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/list_ctrl_ex.h"
#include "ui/static_ex.h"
#include "ui/text_progress_ctrl.h"
#include "ui/transparent_static.h"

// Covers the rule SetPos keeps: a value below the current position is ignored unless it is the
// lower bound, and a value above the range is cut to the upper bound.
TEST(TextProgressCtrl, NeverMovesBackwardsExceptToItsStart)
{
    CTextProgressCtrl bar;
    bar.resize(200, 20);
    bar.show();
    bar.SetRange(0, 100);
    EXPECT_EQ(bar.SetPos(60), 0);
    EXPECT_EQ(bar.GetPos(), 60);
    // 60 of 100 on a bar 200 pixels wide fills 200 * 60 / 100 = 120 pixels.
    EXPECT_EQ(bar.FilledWidth(), 120);
    // The return value is the position before the call, even when the call changes nothing.
    EXPECT_EQ(bar.SetPos(30), 60) << "returns the previous position";
    EXPECT_EQ(bar.GetPos(), 60);
    EXPECT_EQ(bar.ShownText(), QStringLiteral("60%"));
    bar.SetPos(0);
    EXPECT_EQ(bar.GetPos(), 0);
    EXPECT_EQ(bar.FilledWidth(), 0);
    bar.SetPos(250);
    EXPECT_EQ(bar.GetPos(), 100) << "cut to the upper bound";

    // With a lower bound of its own, only that bound counts as the start.
    bar.SetRange(10, 20);
    // The bar still stood at 100 from the old range, so it is first brought to the new lower
    // bound; from there 15 counts as a forward move.
    bar.SetPos(10);
    bar.SetPos(15);
    bar.SetPos(12);
    EXPECT_EQ(bar.GetPos(), 15);
    bar.SetPos(10);
    EXPECT_EQ(bar.GetPos(), 10);
}

TEST(TextProgressCtrl, ShowsThePercentageOrItsOwnText)
{
    CTextProgressCtrl bar;
    bar.resize(200, 20);
    bar.SetRange(0, 450);
    EXPECT_EQ(bar.ShownText(), QStringLiteral("0%"));
    bar.SetPos(449);
    // 449 * 100 / 450 is 99.78; rounding it would announce 100% before the work is done.
    EXPECT_EQ(bar.ShownText(), QStringLiteral("99%")) << "whole percent, truncated";
    bar.SetPos(450);
    EXPECT_EQ(bar.ShownText(), QStringLiteral("100%"));
    bar.SetText(QStringLiteral("データ取得..."));
    EXPECT_EQ(bar.ShownText(), QStringLiteral("データ取得..."));
    EXPECT_EQ(bar.text(), QStringLiteral("データ取得..."));
    // Hiding takes precedence over a text given with SetText.
    bar.ShowText(false);
    EXPECT_TRUE(bar.ShownText().isEmpty());
    bar.ShowText(true);
    // An empty text brings the percentage back.
    bar.SetText(QString());
    EXPECT_EQ(bar.ShownText(), QStringLiteral("100%"));

    // The text is drawn in two colours split where the bar ends.
    bar.m_crBar = Qt::blue;
    bar.m_crBackground = Qt::white;
    bar.m_crTextFilled = Qt::white;
    bar.m_crTextEmpty = Qt::blue;
    bar.SetRange(0, 100);
    // A direct SetPos(50) could be ignored as a backward move, since the bar was last set to 450;
    // the lower bound is accepted from any position.
    bar.SetPos(0);
    bar.SetPos(50);
    const QImage img = bar.grab().toImage();
    // At 50 of 100 the split lies at x = 100, so x = 5 samples the filled part and x = 195 the
    // empty one. Both points are close to the edges, where plain colour and not text is expected.
    EXPECT_EQ(img.pixelColor(5, 10), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(195, 10), QColor(Qt::white));
}

// Gives each test a shown list of five rows with a button in the Action column. Index counts from
// 1 while names and serials follow the row number, so row 3 reads 4, "Band 3" and "SN3".
class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.resize(600, 400);
        list.SetColumns({{QStringLiteral("Index"), 10, -3},
                         {QStringLiteral("Device Info"), 60},
                         {QStringLiteral("Action"), 10},
                         {QStringLiteral("Device SN"), 20}});
        for (int i = 0; i < 5; ++i) {
            const int row = list.AppendRow(
                {QString::number(i + 1), QStringLiteral("Band %1").arg(i), QString(), QStringLiteral("SN%1").arg(i)});
            list.AddButtonCell(row, QStringLiteral("接続"));
        }
        list.SetRowHeight(24);
        list.show();
        // Clicks and visualRect need a laid-out window. A failed assertion in SetUp also keeps the
        // test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    // The point is in viewport coordinates, so clicks using it must go to list.viewport() and not
    // to the list itself.
    QPoint CellCentre(int row, int column) { return list.visualRect(list.model()->index(row, column)).center(); }
    CListCtrlEx list;
};

TEST_F(DeviceListTest, ActionClickIsReportedWithItsRowAndDoesNotSelect)
{
    // The signal carries the row first and the column second; the button of row 3 must report 3
    // and 2.
    QSignalSpy spy(&list, &CListCtrlEx::listActionClick);
    QPushButton *button = list.ButtonAt(3);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 3);
    EXPECT_EQ(spy[0][1].toInt(), 2);
    EXPECT_FALSE(list.selectionModel()->isRowSelected(3, QModelIndex()));

    // The Device Info cell of row 3 only selects the row.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CellCentre(3, 1));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(list.currentRow(), 3);

    // The button is reachable and pressed from the keyboard too.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][0].toInt(), 3);
}

// A screen reader walking the table reads the Action cell by its caption.
TEST_F(DeviceListTest, ActionCellIsNamedByItsCaption)
{
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    // Fetches the cell anew on each call, so the name reflects the current state of the row. A
    // missing cell yields a text that fails the comparison instead of a null dereference.
    auto cellName = [&](int row) {
        QAccessibleInterface *cell = table->tableInterface()->cellAt(row, CListCtrlEx::kActionColumn);
        return cell ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)");
    };
    EXPECT_EQ(cellName(2), QStringLiteral("接続"));
    list.SetRowInUse(2);
    EXPECT_EQ(cellName(2), QStringLiteral("切断"));
    EXPECT_EQ(cellName(1), QStringLiteral("接続"));
    // -1 stands for no row in use and restores the former caption.
    list.SetRowInUse(-1);
    EXPECT_EQ(cellName(2), QStringLiteral("接続"));
}

TEST_F(DeviceListTest, RowInUseReadsDisconnectAndShowsItsSerialOnly)
{
    list.SetRowInUse(1);
    // All rows are checked, so a caption or serial that leaks into a neighbouring row is caught
    // too.
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(list.ButtonAt(r)->text(), r == 1 ? QStringLiteral("切断") : QStringLiteral("接続"));
        EXPECT_EQ(list.ButtonAt(r)->accessibleName(), list.ButtonAt(r)->text());
        EXPECT_EQ(list.ShownSerial(r), r == 1 ? QStringLiteral("SN1") : QString());
    }
    list.SetRowInUse(-1);
    EXPECT_EQ(list.ButtonAt(1)->text(), QStringLiteral("接続"));
    list.ClearRows();
    EXPECT_EQ(list.rowCount(), 0);
    // With its row gone the button is reported as null, so callers of ButtonAt have to check the
    // result.
    EXPECT_EQ(list.ButtonAt(0), nullptr);
}

TEST(StaticEx, SpinnerRadiiFollowTheControlSize)
{
    struct Case {
        int size, outer, inner;
    };
    // At 40 and 100 the outer radius is half the size less 3 and the inner one 10 less: 20 - 3 =
    // 17 and 7, 50 - 3 = 47 and 37. At 20 the same sum would give 7 and -3; 10 and 5 are expected
    // instead.
    for (const Case c : {Case{40, 17, 7}, Case{20, 10, 5}, Case{100, 47, 37}}) {
        SCOPED_TRACE(c.size);
        CStaticEx spinner;
        spinner.resize(c.size, c.size);
        spinner.Start();
        EXPECT_EQ(spinner.OuterRadius(), c.outer);
        EXPECT_EQ(spinner.InnerRadius(), c.inner);
        EXPECT_TRUE(spinner.IsRunning());
    }
    CStaticEx spinner;
    spinner.resize(40, 40);
    spinner.Start();
    EXPECT_EQ(spinner.SpokeColours()[0].alpha(), 0);
    // The last spoke has alpha 231, which still fits below the limit of 255.
    EXPECT_EQ(spinner.SpokeColours()[11].alpha(), 11 * 21);
    EXPECT_EQ(spinner.SpokeColours()[5].blue(), 255);
    // It turns by itself every 100 ms; after spoke 11 comes spoke 0.
    QTRY_VERIFY_WITH_TIMEOUT(spinner.CurrentSpoke() != 0, 10000);
    // Starts from whichever spoke the timer has reached: from 3, nine calls lead back to 0. No
    // events are processed inside the loop, so the timer cannot add a step of its own.
    for (int i = spinner.CurrentSpoke(); i < 12; ++i)
        spinner.Advance();
    EXPECT_EQ(spinner.CurrentSpoke(), 0);
}

TEST(TransparentStatic, DrawsAnOutlineUnderItsText)
{
    QWidget back;
    back.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::green);
    back.setPalette(pal);
    back.resize(120, 40);
    // The parent widget owns the label and deletes it.
    auto *label = new CTransparentStatic(QStringLiteral("WWWW"), &back);
    label->setGeometry(0, 0, 120, 40);
    QFont f = label->font();
    f.setPixelSize(24);
    label->setFont(f);
    label->SetTextColor(Qt::black);
    label->SetOutlineColor(Qt::red, true);
    // The parent is grabbed, not the label, so the picture includes what lies behind the label. As
    // the label covers the whole parent, green can only be seen through it.
    const QImage img = back.grab().toImage();
    bool sawRed = false, sawGreen = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Only exact colours count, so blended edge pixels are ignored and one pure pixel of
            // each colour is enough.
            sawRed |= c == QColor(Qt::red);
            sawGreen |= c == QColor(Qt::green);
        }
    EXPECT_TRUE(sawRed) << "outline drawn";
    EXPECT_TRUE(sawGreen) << "background shows through";
}
