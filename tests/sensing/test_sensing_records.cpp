// Live records, the graphs' data, their geometry and the notification store.
#include "app/log.h"
#include "sensing/graph_geometry.h"
#include "sensing/live_records.h"
#include "sensing/live_sensing_model.h"
#include "sensing/notification_store.h"
#include "live_payloads.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

using namespace wd::sensing;
using namespace wdtest;

namespace {

// Motion entry n uses range 13 + n, so selection 4 takes r[17] and selection 6 takes r[19]. These
// differ from the 0 to 10 default, which makes a wrong index visible.
std::array<ValueRange, 20> Ranges()
{
    std::array<ValueRange, 20> r{};
    for (auto &p : r)
        p = {0.0f, 10.0f};
    r[0] = {10.0f, 40.0f};     // temperature
    r[17] = {-500.0f, 500.0f}; // GyroY
    r[19] = {-5.0f, 5.0f};     // motion graph's altitude difference
    return r;
}

// The text log of one test, read back as a whole.
class LogCapture {
public:
    LogCapture()
    {
        m_path = m_dir.filePath(QStringLiteral("log.txt"));
        wd::SetTextLog(true, m_path);
    }
    // Logging is switched off before the members are destroyed, so the log is no longer in use
    // when the temporary directory is removed.
    ~LogCapture() { wd::SetTextLog(false, QString()); }
    QString Text() const
    {
        // Opened without text translation, so the "\r\n" line ends stay as written. A log that
        // can't be opened reads as empty.
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace

TEST(LiveRecords, SecondReadingOnGraphAndPopup)
{
    CLiveSensingModel model(Ranges());
    const QByteArray rec = LiveSecond();
    EXPECT_EQ(model.OnSensingData(Bytes(rec), rec.size()),
              CLiveSensingModel::kQuantityGraph | CLiveSensingModel::kDetail);
    // 25.99 degrees: the graph takes whole degrees (25), stored above the range minimum 10.
    EXPECT_FLOAT_EQ(model.Quantity().y.back(), 15.0f);
    // Half of the span 10 to 40 is also 15, so the new point and the untouched line have the same
    // height here.
    EXPECT_FLOAT_EQ(model.Quantity().y[98], 15.0f) << "the rest of the line stays at mid-height";

    const QStringList texts = DetailTexts(model.Latest());
    EXPECT_EQ(texts[0], "25.99");
    EXPECT_EQ(texts[1], "60.50");
    EXPECT_EQ(texts[6], "-2.5");
    EXPECT_EQ(texts[9], "35.6812345");
    EXPECT_EQ(texts[10], "139.7671234");
    // Without a reading the popup shows zero, with the same seven decimals.
    EXPECT_EQ(DetailTexts(std::nullopt)[9], "0.0000000");

    // Other entries take their own field; negative temperatures truncate towards zero.
    SecondFields f;
    // -250 is -2.50 degrees: truncating gives -2, where rounding down would give -3.
    f.temperature = -250;
    const LiveSecondRecord r = *DecodeLiveSecond(Bytes(LiveSecond(f)), 40);
    EXPECT_EQ(QuantityValue(0, r), -2.0);
    EXPECT_EQ(QuantityValue(5, r), 88.0);
    // The altitude difference keeps its fraction, unlike the temperature.
    EXPECT_EQ(QuantityValue(6, r), -2.5);
}

TEST(LiveRecords, PayloadsThatAreNotReadingsChangeNothing)
{
    CLiveSensingModel model(Ranges());
    // A copy, not a reference, so the later comparison can notice a change to the line.
    const auto before = model.Quantity().y;
    QByteArray noMarker = LiveSecond();
    noMarker[0] = char(0xA5);
    // In turn: right length with a wrong marker, right marker but one byte short, a length that
    // fits neither record, and no data.
    for (const QByteArray &p : {noMarker, QByteArray(39, char(0xA6)), QByteArray(51, '\0'), QByteArray()})
        EXPECT_EQ(model.OnSensingData(Bytes(p), p.size()), CLiveSensingModel::kNone) << p.size();
    EXPECT_EQ(model.Quantity().y, before);
    EXPECT_FALSE(model.Latest().has_value());
}

TEST(LiveRecords, MotionSequenceGapsAreLoggedOnce)
{
    LogCapture log;
    MotionSample s[3];
    // Passed by reference and updated by each call. From 6, records 7 and 8 follow on, and 10
    // leaves the gap that is logged as before=8.
    uint16_t previous = 6;
    for (uint16_t seq : {7, 8, 10})
        UnpackMotionRecord(Bytes(LiveMotion(seq)), s, previous);
    EXPECT_EQ(log.Text().count(QStringLiteral("sequence error")), 1);
    EXPECT_TRUE(log.Text().contains(QStringLiteral("sequence error: before=8, now = 10\r\n")))
        << log.Text().toStdString();

    // 0 never logs (and what follows a 0 counts from it); 65535 follows 65534.
    previous = 41;
    // The step from 41 to 0 is accepted silently and sets the count to 0, so 1 and 2 then follow
    // in order.
    for (uint16_t seq : {0, 0, 1, 2})
        UnpackMotionRecord(Bytes(LiveMotion(seq)), s, previous);
    previous = 65534;
    UnpackMotionRecord(Bytes(LiveMotion(65535)), s, previous);
    EXPECT_EQ(log.Text().count(QStringLiteral("sequence error")), 1);

    // The three samples share the sequence and the altitude difference.
    UnpackMotionRecord(Bytes(LiveMotion(3, 100, -12)), s, previous);
    EXPECT_EQ(s[2].value[kSequence], 3);
    // Sample 2, axis 0 is 100 + 10 * 2 + 0 = 120; below, sample 1, axis 5 is 100 + 10 + 5 = 115.
    EXPECT_EQ(s[2].value[kAcclX], 120);
    EXPECT_EQ(s[1].value[kGyroZ], 115);
    EXPECT_EQ(s[0].value[kDeltaH], -12);
    EXPECT_EQ(s[2].value[kDeltaH], -12);
}

TEST(LiveRecords, MotionGraphTakesThreePointsPerRecordOrOneAltitude)
{
    CLiveSensingModel model(Ranges());
    model.SelectMotion(4); // GyroY, range -500..500
    EXPECT_EQ(model.Motion().title, "ジャイロ-Y");
    EXPECT_FLOAT_EQ(model.Motion().y[0], 500.0f) << "a new selection is a flat line at mid-height";
    EXPECT_EQ(model.OnSensingData(Bytes(LiveMotion(1, 100)), 50), CLiveSensingModel::kMotionGraph);
    // GyroY of samples 0, 1, 2 is 104, 114, 124; stored minus the minimum -500.
    EXPECT_FLOAT_EQ(model.Motion().y[97], 604.0f);
    EXPECT_FLOAT_EQ(model.Motion().y[98], 614.0f);
    EXPECT_FLOAT_EQ(model.Motion().y[99], 624.0f);
    // The line moved by just three places, so the point before them is still at the flat height.
    EXPECT_FLOAT_EQ(model.Motion().y[96], 500.0f);

    model.SelectMotion(6); // altitude difference, range -5..5
    model.OnSensingData(Bytes(LiveMotion(2, 100, 37)), 50);
    // 37 means 3.7, stored above the minimum of -5 as 8.7. The record adds a single point, so the
    // one before it keeps the mid-height 5.
    EXPECT_FLOAT_EQ(model.Motion().y[99], 8.7f);
    EXPECT_FLOAT_EQ(model.Motion().y[98], 5.0f);
}

TEST(GraphGeometry, BelowMinimumIsDrawnAtItsDistanceAndAboveMaximumIsClamped)
{
    const GraphGeometry g = ComputeGraphGeometry(QSize(400, 200));
    EXPECT_EQ(g.frame, QRectF(5, 5, 390, 190));
    EXPECT_EQ(g.origin, QPointF(30, 170));
    // Range 0..10: -3 and 3 are drawn at the same height.
    const QPointF minus = GraphScreenPoint(ScaleGraphPoint(50, -3, 99, 0, 10, g), g);
    const QPointF plus = GraphScreenPoint(ScaleGraphPoint(50, 3, 99, 0, 10, g), g);
    EXPECT_DOUBLE_EQ(minus.y(), plus.y());
    // Screen y grows downwards, so three tenths of the axis length is subtracted from the origin's
    // 170.
    EXPECT_DOUBLE_EQ(plus.y(), 170 - 3 * g.yAxisLen / 10);
    // 25 is far above the range: clamped at the top of the plot frame.
    EXPECT_DOUBLE_EQ(GraphScreenPoint(ScaleGraphPoint(99, 25, 99, 0, 10, g), g).y(), g.frame.top());
    EXPECT_DOUBLE_EQ(GraphScreenPoint(ScaleGraphPoint(99, 0, 99, 0, 10, g), g).x(), 30 + g.xAxisLen);
}

TEST(NotificationStore, OneBlockOfTwentyThousand)
{
    CNotificationStore store;
    const QByteArray first = Notification(1, 2, 3, 4, 5);
    EXPECT_TRUE(store.Add(Bytes(first)));
    QByteArray rec = first;
    // The counter goes into the two low bytes of the time; 19999 fits in them. At i = 1 the record
    // equals the first one and still gets its own slot, so duplicates are kept.
    for (int i = 1; i < kMaxNotifications; ++i) {
        rec[1] = char(i), rec[2] = char(i >> 8);
        ASSERT_TRUE(store.Add(Bytes(rec)));
    }
    const uint8_t *lastSlot = store.Record(kMaxNotifications - 1);
    EXPECT_FALSE(store.Add(Bytes(Notification(99, 0, 0, 0, 0)))) << "the 20,001st is not stored";
    EXPECT_EQ(store.Count(), kMaxNotifications);
    // The same address as before the refused Add shows that the block was not moved.
    EXPECT_EQ(store.Record(kMaxNotifications - 1), lastSlot);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(store.Record(0)), 18), first);
    store.Clear();
    EXPECT_EQ(store.Count(), 0);
    // After Clear the first slot can still be read and holds zero.
    EXPECT_EQ(store.Record(0)[0], 0);
    // Marker and length must both fit: this one has the right length but a wrong marker, the next
    // the right marker but 17 bytes.
    EXPECT_FALSE(IsNotificationRecord(Bytes(QByteArray(18, 0x70)), 18));
    EXPECT_FALSE(IsNotificationRecord(Bytes(first), 17));
}

TEST(NotificationStore, RowTextsInLocalTime)
{
    const char *old = getenv("TZ");
    // Copied because setenv may invalidate the string that getenv returned; afterwards the old
    // pointer is only tested for null.
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    // Time 0 is 09:00 in Tokyo, nine hours ahead of UTC. Level and heat print as unsigned bytes,
    // and the coordinates as raw integers without a decimal point.
    const QStringList cols = NotificationColumns(Bytes(Notification(0, 200, 255, -356812345, -1)));
    EXPECT_EQ(cols, QStringList({"1970-01-01 09:00:00", "200", "255", "-356812345", "-1"}));
    // The time is unsigned: read as a signed -1 it would fall just before 1970 in UTC.
    EXPECT_EQ(LocalTimeText(0xFFFFFFFFu), "2106-02-07 15:28:15");
    // An unset TZ must be unset again, since an empty value selects UTC instead of the system's
    // zone. The checks above are EXPECT, so a failure still reaches this restore.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
