#pragma once
// What the two live views show, without widgets: the quantity graph and the
// motion graph (100 values each, stored as reading minus range minimum), the
// combo box entries that choose what they plot, and the latest 1-second
// reading for the detail popup. The views feed every live payload to
// OnSensingData and redraw only what it reports as changed.
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "app/app_core.h"
#include "sensing/live_records.h"

namespace wd::sensing {

constexpr int kGraphPoints = 100;
constexpr double kGraphXMax = 99.0;
constexpr int kQuantityEntries = 8;
constexpr int kMotionEntries = 7;

// Entry titles of the quantity combo box (1025) and the motion combo box (1026).
QStringList QuantityTitles();
QStringList MotionTitles();
// The range pair of [ValueRange] each quantity entry uses; motion entry e uses 13 + e.
int QuantityRangePair(int entry);
// The value a quantity entry plots from a 1-second reading.
double QuantityValue(int entry, const LiveSecondRecord &r);

struct GraphSeries {
    QString title;
    float yMin = 0.0f;
    float yMax = 10.0f;
    std::array<float, kGraphPoints> y{};
    // Shifts the values `count` places towards the start and appends `values`.
    void Push(const float *values, int count);
    void Flatten(); // every value at mid-height: (max - min) / 2
};

class CLiveSensingModel {
public:
    enum Change { kNone = 0, kQuantityGraph = 1, kMotionGraph = 2, kDetail = 4 };

    explicit CLiveSensingModel(const std::array<ValueRange, 20> &ranges);

    // Combo box changes: new title, range and a flat line at mid-height.
    void SelectQuantity(int entry);
    void SelectMotion(int entry);
    int QuantityEntry() const { return m_nQuantity; }
    int MotionEntry() const { return m_nMotion; }

    // One 0x6A data payload; returns the Change bits of what it changed
    // (nothing for a payload of another length or without its marker).
    int OnSensingData(const uint8_t *payload, int length);

    const GraphSeries &Quantity() const { return m_Quantity; }
    const GraphSeries &Motion() const { return m_Motion; }
    const std::optional<LiveSecondRecord> &Latest() const { return m_Latest; }

private:
    std::array<ValueRange, 20> m_Ranges;
    int m_nQuantity = 0;
    int m_nMotion = 0;
    uint16_t m_nPrevSequence = 0; // the stream's last motion sequence number
    GraphSeries m_Quantity;
    GraphSeries m_Motion;
    std::optional<LiveSecondRecord> m_Latest;
};

// The detail popup's eleven fields (controls 1064 to 1074): labels and the
// texts of a reading, or the initial texts when there is none yet.
constexpr int kDetailFields = 11;
QStringList DetailLabels();
QStringList DetailTexts(const std::optional<LiveSecondRecord> &r);

} // namespace wd::sensing
