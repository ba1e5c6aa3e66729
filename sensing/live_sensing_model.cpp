/*
 * Turns live payloads into two scrolling graphs and a set of detail texts. OnSensingData tells the
 * record kinds apart by length, decodes them, and pushes the value of the currently selected entry
 * into the matching series. Series values are stored relative to the range minimum, so choosing
 * another entry replaces the range and flattens the line instead of rescaling old points. The
 * tables for titles, range pairs and values share one entry order and must be changed together.
 */
#include "sensing/live_sensing_model.h"

#include "app/language.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>

namespace wd::sensing {

namespace {
// The literals are only marked for translation here; the lookup happens when a title is used.
const char *const kQuantityTitles[kQuantityEntries] = {
    QT_TRANSLATE_NOOP("WrenDesk", "温度[℃]"),
    QT_TRANSLATE_NOOP("WrenDesk", "湿度[％]"),
    QT_TRANSLATE_NOOP("WrenDesk", "平均脈拍[bpm]"),
    QT_TRANSLATE_NOOP("WrenDesk", "暑さストレスレベル"),
    QT_TRANSLATE_NOOP("WrenDesk", "測定開始からの最大暑さ指標"),
    QT_TRANSLATE_NOOP("WrenDesk", "電池残量[％]"),
    QT_TRANSLATE_NOOP("WrenDesk", "高度差[ｍ]"),
    QT_TRANSLATE_NOOP("WrenDesk", "落下検知動作状態"),
};
// Entries do not map straight onto ranges: entry 3 uses pair 4 and entry 7 uses pair 10.
const int kQuantityPairs[kQuantityEntries] = {0, 1, 2, 4, 7, 8, 9, 10};
const char *const kMotionTitles[kMotionEntries] = {
    QT_TRANSLATE_NOOP("WrenDesk", "加速度-X"),   QT_TRANSLATE_NOOP("WrenDesk", "加速度-Y"),
    QT_TRANSLATE_NOOP("WrenDesk", "加速度-Z"),   QT_TRANSLATE_NOOP("WrenDesk", "ジャイロ-X"),
    QT_TRANSLATE_NOOP("WrenDesk", "ジャイロ-Y"), QT_TRANSLATE_NOOP("WrenDesk", "ジャイロ-Z"),
    QT_TRANSLATE_NOOP("WrenDesk", "高度差[ｍ]"),
};
// The seven motion entries use pairs 13 to 19, which ends exactly at the last of the 20 ranges.
constexpr int kMotionFirstPair = 13;
} // namespace

QStringList QuantityTitles()
{
    QStringList out;
    for (const char *t : kQuantityTitles)
        out << wd::Tr(t);
    return out;
}

QStringList MotionTitles()
{
    QStringList out;
    for (const char *t : kMotionTitles)
        out << wd::Tr(t);
    return out;
}

int QuantityRangePair(int entry) { return kQuantityPairs[std::clamp(entry, 0, kQuantityEntries - 1)]; }

// Division by the integer 100 drops the fraction towards zero, so 2567 plots as 25 and -150 as -1.
// An entry outside 0 to 7 gives 0.
double QuantityValue(int entry, const LiveSecondRecord &r)
{
    switch (entry) {
    case 0: return r.temperature / 100; // whole degrees: the graph shows the integer part
    case 1: return r.humidity / 100;
    case 2: return r.averagePulse;
    case 3: return r.heatIndex;
    case 4: return r.maxHeatIndex;
    case 5: return r.batteryRemain;
    case 6: return r.deltaH / 10.0;
    case 7: return r.dropFlag;
    }
    return 0.0;
}

void GraphSeries::Push(const float *values, int count)
{
    count = std::clamp(count, 0, kGraphPoints);
    // The two ranges overlap, which memmove allows. Pushing 3 values moves y[3..99] to y[0..96]
    // and leaves the last three places for the new ones. A count of 100 moves nothing and replaces
    // the whole line.
    std::memmove(y.data(), y.data() + count, sizeof(float) * size_t(kGraphPoints - count));
    std::copy(values, values + count, y.end() - count);
}

// Half the span, without adding yMin, because the points are already relative to it: a range of
// -20 to 60 gives 40, which is drawn at 20.
void GraphSeries::Flatten() { y.fill((yMax - yMin) / 2); }

CLiveSensingModel::CLiveSensingModel(const std::array<ValueRange, 20> &ranges) : m_Ranges(ranges)
{
    SelectQuantity(0);
    SelectMotion(0);
}

// Clamping keeps the table lookups in bounds. The range must be set before Flatten, which computes
// the line from it. The latest reading is left alone, so the detail texts survive a change of
// entry.
void CLiveSensingModel::SelectQuantity(int entry)
{
    m_nQuantity = std::clamp(entry, 0, kQuantityEntries - 1);
    const ValueRange &r = m_Ranges[size_t(QuantityRangePair(m_nQuantity))];
    m_Quantity.title = wd::Tr(kQuantityTitles[m_nQuantity]);
    m_Quantity.yMin = r.fMin;
    m_Quantity.yMax = r.fMax;
    m_Quantity.Flatten();
}

void CLiveSensingModel::SelectMotion(int entry)
{
    m_nMotion = std::clamp(entry, 0, kMotionEntries - 1);
    const ValueRange &r = m_Ranges[size_t(kMotionFirstPair + m_nMotion)];
    m_Motion.title = wd::Tr(kMotionTitles[m_nMotion]);
    m_Motion.yMin = r.fMin;
    m_Motion.yMax = r.fMax;
    m_Motion.Flatten();
}

int CLiveSensingModel::OnSensingData(const uint8_t *payload, int length)
{
    if (!payload)
        return kNone;
    if (length == kLiveSecondSize) {
        const std::optional<LiveSecondRecord> r = DecodeLiveSecond(payload, length);
        if (!r)
            return kNone;
        m_Latest = r;
        // The minimum is subtracted when the point is stored, so yMin must not change while old
        // points remain in the series.
        const float v = float(QuantityValue(m_nQuantity, *r) - m_Quantity.yMin);
        m_Quantity.Push(&v, 1);
        return kQuantityGraph | kDetail;
    }
    if (length == kLiveMotionSize) {
        MotionSample s[kMotionSamplesPerRecord];
        // Runs whichever motion entry is selected, so that the sequence check sees every motion
        // record.
        UnpackMotionRecord(payload, s, m_nPrevSequence);
        if (m_nMotion < 6) {
            float v[kMotionSamplesPerRecord];
            for (int i = 0; i < kMotionSamplesPerRecord; ++i)
                v[i] = float(s[i].value[kAcclX + m_nMotion]) - m_Motion.yMin;
            m_Motion.Push(v, kMotionSamplesPerRecord);
        } else {
            // The three samples share one deltaH, so a record adds a single point here but three
            // for an axis entry. A raw 15 is 1.5, less the range minimum.
            const float v = float(s[0].value[kDeltaH] / 10.0 - m_Motion.yMin);
            m_Motion.Push(&v, 1);
        }
        return kMotionGraph;
    }
    return kNone;
}

QStringList DetailLabels()
{
    return {QCoreApplication::translate("WrenDesk", "温度[℃]"),
            QCoreApplication::translate("WrenDesk", "湿度[％]"),
            QCoreApplication::translate("WrenDesk", "平均脈拍[bpm]"),
            QCoreApplication::translate("WrenDesk", "暑さストレスレベル"),
            QCoreApplication::translate("WrenDesk", "状況指数"),
            QCoreApplication::translate("WrenDesk", "状況指数レベル"),
            QCoreApplication::translate("WrenDesk", "高度差[ｍ]"),
            QCoreApplication::translate("WrenDesk", "落下検知動作状態"),
            QCoreApplication::translate("WrenDesk", "電池残量[％]"),
            QCoreApplication::translate("WrenDesk", "緯度[度]"),
            QCoreApplication::translate("WrenDesk", "経度[度]")};
}

// The texts follow the order of DetailLabels, and the initial ones have the same number of
// decimals as real readings. Unlike the graph, the temperature keeps its fraction here: 2567
// becomes 25.67.
QStringList DetailTexts(const std::optional<LiveSecondRecord> &rec)
{
    if (!rec)
        return {QStringLiteral("0.00"), QStringLiteral("0.00"),      QStringLiteral("0"),        QStringLiteral("0"),
                QStringLiteral("0"),    QStringLiteral("0"),         QStringLiteral("0.0"),      QStringLiteral("0"),
                QStringLiteral("0"),    QStringLiteral("0.0000000"), QStringLiteral("0.0000000")};
    const LiveSecondRecord &r = *rec;
    auto num = [](int v) { return QString::number(v); };
    auto fixed = [](double v, int decimals) { return QString::asprintf("%.*f", decimals, v); };
    return {fixed(r.temperature / 100.0, 2),
            fixed(r.humidity / 100.0, 2),
            num(r.averagePulse),
            num(r.heatIndex),
            num(r.statusValue),
            num(r.statusLevel),
            fixed(r.deltaH / 10.0, 1),
            num(r.dropFlag),
            num(r.batteryRemain),
            fixed(r.latitude / 10000000.0, 7),
            fixed(r.longitude / 10000000.0, 7)};
}

} // namespace wd::sensing
