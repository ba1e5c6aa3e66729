/*
 * Simulates a worker's shift second by second and packs the readings into the byte records a band
 * stores or streams. WorkShift holds the evolving state: NextSecond advances it and yields a
 * Reading, NextMotion adds motion samples for the activity then under way, and the encoders lay
 * both out as bytes. GenerateStoredData runs a whole shift this way into the stored kinds and the
 * system log, and SummaryJson decodes the first and last records back for comparison. The random
 * draws come from generators seeded by the settings, so equal settings give equal bytes; adding,
 * removing or reordering a draw changes the data that follows it.
 */
#include "sim/data_generator.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wd::sim {
namespace {

// The site: a building site on the bay, positions in 1e-7 degrees.
constexpr int32_t kSiteLatitude = 356300000;   // 35.6300000 N
constexpr int32_t kSiteLongitude = 1398800000; // 139.8800000 E
constexpr double kSiteRadius = 15000.0;        // about 150 m
constexpr int kJapanOffset = 9 * 3600;         // the site's clock, for the day's course
// The other site (--edge-values): south and west of 0/0, so both coordinates are negative.
constexpr int32_t kSouthLatitude = -334500000;  // 33.4500000 S
constexpr int32_t kWestLongitude = -706600000;  // 70.6600000 W

// Copies instead of casting the pointer because fields sit at odd offsets, such as the time at
// byte 1 of a reading.
template <typename T>
void Put(uint8_t *p, T v)
{
    std::memcpy(p, &v, sizeof v); // all targets are little-endian, as the wire is
}

template <typename T>
T Get(const uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Limits first and rounds afterwards, so the result fits T: for uint8_t, 300.4 becomes 255 and
// 36.6 becomes 37.
template <typename T>
T Clamp(double v)
{
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    const double hi = static_cast<double>(std::numeric_limits<T>::max());
    return static_cast<T>(std::lround(std::clamp(v, lo, hi)));
}

// Each threshold belongs to the level above it: 27.9 is level 1, 28.0 is level 2.
uint8_t LevelOf(double wbgt)
{
    if (wbgt < 25.0)
        return 0;
    if (wbgt < 28.0)
        return 1;
    if (wbgt < 31.0)
        return 2;
    if (wbgt < 33.0)
        return 3;
    return 4;
}

// Hour of the site's day with its fraction, from 0 up to but not including 24; t = 0 gives 9.0.
double LocalHour(uint32_t t) { return static_cast<double>((t + kJapanOffset) % 86400) / 3600.0; }

} // namespace

// Index and code are not interchangeable: GenerateStoredData fills the user kind at index 3, while
// KindJson decodes it under code 4. An unknown code gives -1, which must not be used as an index.
int KindIndexOfCode(uint8_t code)
{
    for (int i = 0; i < kKindCount; ++i)
        if (kKindCodes[i] == code)
            return i;
    return -1;
}

// ---------------------------------------------------------------- Rng

Rng::Rng(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL)
{
    // Next only shifts and XORs the state, so a zero state would stay zero and every draw would be
    // 0.
    if (m_state == 0)
        m_state = 0x2545F4914F6CDD1DULL;
    // These discarded draws are part of the sequence: changing their number changes the data of a
    // given seed.
    for (int i = 0; i < 4; ++i)
        Next();
}

// An xorshift step; the multiplication scrambles only the returned value and is not fed back into
// the state.
uint64_t Rng::Next()
{
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1DULL;
}

// Both ends are included: Range(-3000, 3000) has a span of 6001. An empty or single-value range
// returns lo without using up a draw. The difference hi - lo is taken in int and must fit one.
int Rng::Range(int lo, int hi)
{
    if (hi <= lo)
        return lo;
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    return lo + static_cast<int>(Next() % span);
}

// The top 53 bits divided by 2^53, which a double holds exactly, so the result is at least 0 and
// below 1.
double Rng::Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

// Approximates a normal distribution with four draws: their sum has mean 2 and variance 1/3, so
// subtracting 2 and scaling by the square root of 3 gives mean 0 and deviation 1. Results stay
// within about 3.46 of zero.
double Rng::Gauss() { return (Unit() + Unit() + Unit() + Unit() - 2.0) * 1.7320508; }

// ---------------------------------------------------------------- WorkShift

WorkShift::WorkShift(uint64_t seed, uint32_t startTime, uint8_t startBattery, bool edgeValues)
    : m_rng(seed), m_time(startTime), m_battery(startBattery), m_edge(edgeValues)
{
    // m_lat and m_lon are offsets from the site's centre in 1e-7 degrees, not positions;
    // NextSecond adds the centre.
    m_lat = m_rng.Range(-3000, 3000);
    m_lon = m_rng.Range(-3000, 3000);
}

// Called by NextSecond when the current activity runs out. Only a break or a climb sets a new
// target altitude, so someone who climbed up keeps working at that level until one of them comes.
void WorkShift::PickActivity()
{
    const double h = LocalHour(m_time);
    // Breaks are fixed in the site's day: morning, lunch, afternoon.
    const bool onBreak =
        (h >= 10.0 && h < 10.25) || (h >= 12.0 && h < 13.0) || (h >= 15.0 && h < 15.25) || h < 7.5 || h >= 18.0;
    // A break is renewed a minute at a time, so work resumes within a minute of its end. Work
    // already under way is not cut short: an activity of 900 seconds picked at 11:59 runs until
    // 12:14.
    if (onBreak) {
        m_activity = Activity::Rest;
        m_targetAltitude = 0.0;
        m_activityUntil = m_time + 60;
        return;
    }
    const int pick = m_rng.Range(0, 99);
    // The limits are cumulative: 15% rest, 30% walk, 25% carry, 15% heavy work and 15% climb.
    if (pick < 15)
        m_activity = Activity::Rest;
    else if (pick < 45)
        m_activity = Activity::Walk;
    else if (pick < 70)
        m_activity = Activity::Carry;
    else if (pick < 85)
        m_activity = Activity::Heavy;
    else {
        // Of the seven equally likely draws, -2 and -1 both end up one level down, at -35; the
        // others give 0 to 140 in steps of 35, in tenths of a metre.
        m_activity = Activity::Climb;
        // Down into the pit (one level below the start) or up the scaffold, 3.5 m a level.
        m_targetAltitude = 35.0 * std::max(-1, m_rng.Range(-2, 4));
    }
    m_activityUntil = m_time + static_cast<uint32_t>(m_rng.Range(120, 900));
}

// The effort that drives pulse, blood index, battery, movement and motion samples. The battery,
// for example, loses 1.0 + 3.5 * intensity an hour: 1.175 at rest, 4.325 in heavy work.
double WorkShift::Intensity() const
{
    switch (m_activity) {
    case Activity::Rest: return 0.05;
    case Activity::Walk: return 0.4;
    case Activity::Carry: return 0.6;
    case Activity::Climb: return 0.75;
    case Activity::Heavy: return 0.95;
    }
    return 0.0;
}

// Time moves on first, so the first reading is stamped one second after the start time. The order
// below matters: humidity and pulse use the temperature just updated, and the heat levels use all
// three.
Reading WorkShift::NextSecond()
{
    ++m_time;
    if (m_time >= m_activityUntil)
        PickActivity();
    const double h = LocalHour(m_time);
    const double intensity = Intensity();

    // Weather: the day's course peaks early in the afternoon; shade on breaks.
    const double dayCurve = (h > 5.0 && h < 20.0) ? std::sin(M_PI * (h - 5.0) / 15.0) : 0.0;
    // At 12.5 h the curve is 1 and the target 35.5; before 5 h and after 20 h it is 27.5. Rest
    // takes off 1.5 in either case.
    const double targetTemp = 27.5 + 8.0 * dayCurve - (m_activity == Activity::Rest ? 1.5 : 0.0);
    // Closes 1% of the gap to the target each second and adds noise, so a change of activity shows
    // gradually instead of as a jump.
    m_temp += (targetTemp - m_temp) * 0.01 + m_rng.Gauss() * 0.03;
    const double targetHumidity = 78.0 - 1.6 * (m_temp - 27.0);
    m_humidity += (targetHumidity - m_humidity) * 0.01 + m_rng.Gauss() * 0.08;
    m_humidity = std::clamp(m_humidity, 30.0, 99.0);

    // Body: pulse follows the work and the heat with some lag.
    const double targetPulse = 68.0 + 75.0 * intensity + 1.8 * std::max(0.0, m_temp - 30.0);
    // Heavy work at 35 degrees aims at 68 + 71.25 + 9 = 148.25, approached by 3% of the gap a
    // second.
    m_pulse += (targetPulse - m_pulse) * 0.03 + m_rng.Gauss() * 0.7;
    m_pulse = std::clamp(m_pulse, 45.0, 190.0);
    m_blood += (45.0 + 20.0 * intensity - m_blood) * 0.02 + m_rng.Gauss() * 0.4;

    // A battery lasts about a day and a night.
    m_battery = std::max(1.0, m_battery - (1.0 + 3.5 * intensity) / 3600.0);

    // Moving around the site; climbing changes the altitude.
    const double step = (m_activity == Activity::Rest) ? 2.0 : 8.0 + 25.0 * intensity;
    // A random walk; the clamp stops it at the edge of the site, however long the shift runs.
    m_lat = std::clamp(m_lat + m_rng.Gauss() * step, -kSiteRadius, kSiteRadius);
    m_lon = std::clamp(m_lon + m_rng.Gauss() * step, -kSiteRadius, kSiteRadius);
    // Moves 2 units a second and stops exactly on the target: from 0 to 35 takes 18 seconds, the
    // last step being only 1.
    if (m_altitude < m_targetAltitude)
        m_altitude = std::min(m_targetAltitude, m_altitude + 2.0);
    else if (m_altitude > m_targetAltitude)
        m_altitude = std::max(m_targetAltitude, m_altitude - 2.0);

    // WBGT-like heat index from temperature and humidity, raised by the work.
    const double wbgt = 0.72 * m_temp + 0.08 * (m_humidity - 50.0) + 4.0 * intensity + 3.0;
    // The heat index also counts strain, one unit for every 25 beats above 100 and less below it.
    // A WBGT of 30 with a pulse of 150 is rated as 32, level 3, while statusLevel stays at 2.
    const uint8_t level = LevelOf(wbgt + (m_pulse - 100.0) / 25.0);
    // Never lowered, so it is the highest level since this shift began.
    m_maxHeat = std::max(m_maxHeat, level);

    Reading r;
    r.time = m_time;
    r.pulse = Clamp<uint8_t>(m_pulse);
    r.statusValue = Clamp<uint8_t>(wbgt);
    r.statusLevel = LevelOf(wbgt);
    r.temperature = Clamp<int16_t>(m_temp * 100.0);
    r.humidity = Clamp<uint16_t>(m_humidity * 100.0);
    r.heatIndex = level;
    // The random draw is made only while climbing, because && stops before it otherwise.
    r.dropFlag = (m_activity == Activity::Climb && m_rng.Range(0, 4000) == 0) ? 1 : 0; // a fall or two a day
    r.maxHeatIndex = m_maxHeat;
    // Rounded up, so 99.2 still shows as 100; with the floor of 1.0 above, the band never reports
    // an empty battery.
    r.battery = Clamp<uint8_t>(std::ceil(m_battery));
    r.bloodIndex = Clamp<int16_t>(m_blood);
    r.bma = Clamp<uint16_t>(intensity * 400.0 + std::abs(m_rng.Gauss()) * 30.0);
    r.latitude = (m_edge ? kSouthLatitude : kSiteLatitude) + static_cast<int32_t>(m_lat);
    r.longitude = (m_edge ? kWestLongitude : kSiteLongitude) + static_cast<int32_t>(m_lon);
    // The band taken off the wrist on a break: its fall detection is off (-1).
    if (m_edge && m_activity == Activity::Rest && m_rng.Range(0, 29) == 0)
        r.dropFlag = -1;
    r.deltaH = static_cast<int16_t>(m_altitude);
    // Milliseconds between beats, 500 at a pulse of 120. The clamp of m_pulse to at least 45 rules
    // out a division by zero.
    for (uint16_t &p : r.ppi)
        p = Clamp<uint16_t>(60000.0 / m_pulse + m_rng.Gauss() * 12.0);
    m_last = r;
    return r;
}

// Fills three samples 96 ms apart for the activity set by the last NextSecond, without moving the
// time. It draws from the same generator as NextSecond, so how often it is called between seconds
// also changes the later readings.
void WorkShift::NextMotion(MotionSample out[3])
{
    const double intensity = Intensity();
    for (int s = 0; s < 3; ++s) {
        // One sample's share of the swing: walking gives 0.3 + 1.6 * 0.4 = 0.94 cycles a second,
        // about 0.09 of a turn in 96 ms. The phase carries over between calls, so consecutive
        // records join smoothly.
        m_phase += 0.096 * 2.0 * M_PI * (0.3 + 1.6 * intensity); // steps per second
        const double swing = std::sin(m_phase) * 600.0 * intensity;
        MotionSample &m = out[s];
        m.accl[0] = Clamp<int16_t>(swing + m_rng.Gauss() * 25.0);
        m.accl[1] = Clamp<int16_t>(0.4 * swing * std::cos(m_phase) + m_rng.Gauss() * 25.0);
        m.accl[2] = Clamp<int16_t>(1000.0 + 0.3 * swing + m_rng.Gauss() * 25.0); // gravity
        m.gyro[0] = Clamp<int16_t>(std::cos(m_phase) * 900.0 * intensity + m_rng.Gauss() * 15.0);
        m.gyro[1] = Clamp<int16_t>(std::sin(2.0 * m_phase) * 300.0 * intensity + m_rng.Gauss() * 15.0);
        m.gyro[2] = Clamp<int16_t>(m_rng.Gauss() * 40.0 * (0.2 + intensity));
    }
}

// ---------------------------------------------------------------- encoders

void EncodeReading(const Reading &r, bool circumstanceMode, uint8_t out[40])
{
    // Bytes 36 to 39 are not written below and go out as zero.
    std::memset(out, 0, 40);
    out[0] = kMarker1s;
    Put<uint32_t>(out + 1, r.time);
    out[5] = r.pulse;
    out[6] = r.statusValue;
    out[7] = r.statusLevel;
    Put<int16_t>(out + 8, r.temperature);
    Put<uint16_t>(out + 10, r.humidity);
    out[12] = r.heatIndex;
    // A drop flag of -1 travels as 0xFF; DecodeReading casts it back to a signed byte.
    out[13] = static_cast<uint8_t>(r.dropFlag);
    out[14] = r.maxHeatIndex;
    out[15] = r.battery;
    Put<int16_t>(out + 16, r.bloodIndex);
    Put<uint16_t>(out + 18, r.bma);
    Put<int32_t>(out + 20, r.latitude);
    Put<int32_t>(out + 24, r.longitude);
    Put<int16_t>(out + 28, r.deltaH);
    if (circumstanceMode) {
        // In circumstance-index mode the three words carry value, level, reserved.
        Put<uint16_t>(out + 30, r.statusValue);
        Put<uint16_t>(out + 32, r.statusLevel);
        Put<uint16_t>(out + 34, 0);
    } else {
        Put<uint16_t>(out + 30, r.ppi[0]);
        Put<uint16_t>(out + 32, r.ppi[1]);
        Put<uint16_t>(out + 34, r.ppi[2]);
    }
}

void EncodeMotionRecord(uint32_t time, uint16_t sequence, const MotionSample s[3], int16_t deltaH, uint8_t out[52])
{
    // The fields end at byte 44; this leaves bytes 45 to 51 zero.
    std::memset(out, 0, 52);
    out[0] = kMarkerMotion;
    Put<uint32_t>(out + 1, time);
    Put<uint16_t>(out + 5, sequence);
    for (int i = 0; i < 3; ++i) {
        // Samples start at bytes 7, 19 and 31, each with three acceleration words followed by
        // three gyro words, so the last one ends just before deltaH at 43.
        uint8_t *p = out + 7 + 12 * i;
        for (int a = 0; a < 3; ++a) {
            Put<int16_t>(p + 2 * a, s[i].accl[a]);
            Put<int16_t>(p + 6 + 2 * a, s[i].gyro[a]);
        }
    }
    Put<int16_t>(out + 43, deltaH);
}

// The same layout as the stored motion record but without the marker byte, so every field sits one
// byte earlier. A change to one layout has to keep this difference in mind.
void EncodeLiveMotion(uint32_t time, uint16_t sequence, const MotionSample s[3], int16_t deltaH,
                      uint8_t out[kLiveMotionRecordSize])
{
    std::memset(out, 0, kLiveMotionRecordSize);
    Put<uint32_t>(out, time);
    Put<uint16_t>(out + 4, sequence);
    for (int i = 0; i < 3; ++i) {
        uint8_t *p = out + 6 + 12 * i;
        for (int a = 0; a < 3; ++a) {
            Put<int16_t>(p + 2 * a, s[i].accl[a]);
            Put<int16_t>(p + 6 + 2 * a, s[i].gyro[a]);
        }
    }
    Put<int16_t>(out + 42, deltaH);
}

void EncodeNotification(const Reading &r, bool circumstanceMode, uint8_t out[kNotificationSize])
{
    std::memset(out, 0, kNotificationSize);
    out[0] = kNotificationKind;
    Put<uint32_t>(out + 1, r.time);
    // Zero outside circumstance mode, whatever level the reading has.
    out[5] = circumstanceMode ? r.statusLevel : 0;
    out[6] = r.heatIndex;
    Put<int32_t>(out + 7, r.latitude);
    Put<int32_t>(out + 11, r.longitude);
}

// ---------------------------------------------------------------- stored data

namespace {

// Erased flash appears where the band skipped ahead to a fresh page (after a
// power dip or a reboot): whole record slots of 0xFF, no marker.
struct GapPlanner {
    // Its own generator, so placing gaps does not disturb the values of the shift.
    Rng rng;
    uint32_t nextGapAt;
    int minEvery, maxEvery, maxSlots;
    GapPlanner(uint64_t seed, int minEvery_, int maxEvery_, int maxSlots_)
        : rng(seed), minEvery(minEvery_), maxEvery(maxEvery_), maxSlots(maxSlots_)
    {
        nextGapAt = static_cast<uint32_t>(rng.Range(minEvery, maxEvery));
    }
    // Slots of erased flash to put before the record with this ordinal.
    int Before(uint32_t ordinal)
    {
        // Ordinals count records, not erased slots. Before is called ahead of each record with
        // rising ordinals; a gap falls due when the ordinal reaches nextGapAt, and the next is
        // planned from there.
        if (ordinal < nextGapAt)
            return 0;
        nextGapAt = ordinal + static_cast<uint32_t>(rng.Range(minEvery, maxEvery));
        return rng.Range(1, maxSlots);
    }
};

// Gap slots add bytes but no records, so a kind's length stays (records + gapSlots) * recordSize
// and every record starts on a slot boundary.
void AppendErased(StoredKind &k, int count)
{
    k.bytes.insert(k.bytes.end(), static_cast<size_t>(count) * k.recordSize, kErasedByte);
    k.gapSlots += static_cast<uint32_t>(count);
}

// Returns the new zero-filled slot for the caller to encode into. The pointer holds only until the
// next append to the same kind, since growing the vector may move its bytes.
uint8_t *AppendRecord(StoredKind &k, uint32_t time)
{
    const size_t at = k.bytes.size();
    k.bytes.resize(at + k.recordSize);
    // Tested before the count goes up, so only the first record sets firstTime.
    if (k.records == 0)
        k.firstTime = time;
    k.lastTime = time;
    ++k.records;
    return k.bytes.data() + at;
}

void AppendRas(StoredKind &ras, uint32_t time, uint8_t flag, uint16_t code)
{
    uint8_t *p = AppendRecord(ras, time);
    Put<uint32_t>(p, time);
    p[4] = flag;
    Put<uint16_t>(p + 5, code);
    p[7] = 0;
}

// RAS event codes the simulated firmware logs.
enum RasCode : uint16_t {
    kRasPowerOn = 0x0001,
    kRasBatteryReport = 0x0102,
    kRasBatteryLow = 0x0103,
    kRasBleConnect = 0x0201,
    kRasBleDisconnect = 0x0202,
    kRasHeatAlert = 0x0301,
    kRasSensorRetry = 0x0402,
};

} // namespace

StoredData GenerateStoredData(const GeneratorSettings &settings)
{
    StoredData d;
    d.settings = settings;
    for (int i = 0; i < kKindCount; ++i) {
        d.kinds[i].code = kKindCodes[i];
        d.kinds[i].recordSize = kKindRecordSizes[i];
    }
    d.ras.code = kRasKindCode;
    d.ras.recordSize = kRasRecordSize;

    // The upper limit also keeps the millisecond counters below in range: 1000 hours are
    // 3,600,000,000 ms, which still fits in 32 bits.
    const double hours = std::clamp(settings.hours, 0.0, 1000.0);
    const uint32_t seconds = static_cast<uint32_t>(std::llround(hours * 3600.0));
    // One byte more than the 40 of a reading leaves room for the erased slots.
    d.kinds[0].bytes.reserve(static_cast<size_t>(seconds) * 41);
    d.kinds[1].bytes.reserve(static_cast<size_t>(seconds) * 52 * 10 / 28);

    WorkShift shift(settings.seed, settings.startTime, settings.startBattery, settings.edgeValues);
    d.endBattery = settings.startBattery;
    // Each planner and the log's generator get their own seed derived from the shared one, so
    // changing the gaps of one kind leaves the readings and the other kinds' gaps as they were.
    GapPlanner gaps1s(settings.seed ^ 0x1111, 2700, 5400, 30);
    GapPlanner gapsMotion(settings.seed ^ 0x2222, 9000, 19000, 50);
    GapPlanner gaps1m(settings.seed ^ 0x3333, 200, 300, 2);
    Rng rasRng(settings.seed ^ 0x4444);

    // A band of the edge values has just passed 65535 when the shift starts.
    uint16_t sequence = settings.edgeValues ? 65530 : 0;
    // Kept apart from the 16-bit sequence, which wraps to 0 after 65535 (about 5.2 hours of
    // records from 0), while the gap planner needs a number that keeps rising.
    uint32_t motionOrdinal = 0;
    uint32_t motionClockMs = 0; // 288 ms per motion record
    uint32_t motionDueMs = 0;
    // Minute aggregation for the 1-minute kind.
    long long sumPulse = 0, sumTemp = 0, sumHum = 0, sumBlood = 0, sumBma = 0;
    int inMinute = 0;
    uint8_t lastHeat = 0;
    bool batteryLowLogged = false;
    uint8_t *rec = nullptr;

    // A shift of zero seconds stays entirely empty, without even a power-on event.
    if (seconds > 0)
        AppendRas(d.ras, settings.startTime, 1, kRasPowerOn);

    for (uint32_t s = 0; s < seconds; ++s) {
        const Reading r = shift.NextSecond();

        // 1-second kind.
        if (const int gap = gaps1s.Before(d.kinds[0].records))
            AppendErased(d.kinds[0], gap);
        rec = AppendRecord(d.kinds[0], r.time);
        EncodeReading(r, false, rec);

        // 96-millisecond kind: motion records every 288 ms of the second.
        motionClockMs += 1000;
        // 288 ms does not divide a second, so the count varies: records due at 0, 288, 576 and 864
        // fall in the first second, those at 1152, 1440 and 1728 in the next. They all carry that
        // second's time stamp, and the sequence number tells them apart.
        while (motionDueMs < motionClockMs) {
            MotionSample m[3];
            shift.NextMotion(m);
            if (const int gap = gapsMotion.Before(motionOrdinal))
                AppendErased(d.kinds[1], gap);
            rec = AppendRecord(d.kinds[1], r.time);
            EncodeMotionRecord(r.time, sequence++, m, r.deltaH, rec);
            ++motionOrdinal;
            motionDueMs += 288;
        }

        // 1-minute kind: the minute's averages, stamped at its first second.
        sumPulse += r.pulse;
        sumTemp += r.temperature;
        sumHum += r.humidity;
        sumBlood += r.bloodIndex;
        sumBma += r.bma;
        if (++inMinute == 60) {
            // Only the five summed fields become averages; heat levels, battery, position and the
            // rest are those of the minute's last second. A minute cut off by the end of the shift
            // yields no record.
            Reading m = r;
            // The first minute covers start + 1 to start + 60 and is stamped start + 1.
            m.time = r.time - 59;
            m.pulse = static_cast<uint8_t>(sumPulse / 60);
            m.temperature = static_cast<int16_t>(sumTemp / 60);
            m.humidity = static_cast<uint16_t>(sumHum / 60);
            m.bloodIndex = static_cast<int16_t>(sumBlood / 60);
            m.bma = static_cast<uint16_t>(sumBma / 60);
            if (const int gap = gaps1m.Before(d.kinds[2].records))
                AppendErased(d.kinds[2], gap);
            rec = AppendRecord(d.kinds[2], m.time);
            EncodeReading(m, false, rec);
            sumPulse = sumTemp = sumHum = sumBlood = sumBma = 0;
            inMinute = 0;
        }

        // User kind: the heat stress level every ten minutes.
        if ((s + 1) % 600 == 0) {
            rec = AppendRecord(d.kinds[3], r.time);
            Put<uint32_t>(rec, r.time);
            rec[4] = r.heatIndex;
            rec[5] = 0;
            rec[6] = 0;
            rec[7] = 0;
        }

        // System log: hourly battery reports and the events of the day.
        if ((s + 1) % 3600 == 0)
            AppendRas(d.ras, r.time, 0, kRasBatteryReport);
        // Logged only on a rise to level 3 or above: 2, 3, 4, 3 gives one alert, and falling to 2
        // and rising again gives another.
        if (r.heatIndex >= 3 && lastHeat < 3)
            AppendRas(d.ras, r.time, 2, kRasHeatAlert);
        if (r.battery <= 15 && !batteryLowLogged) {
            AppendRas(d.ras, r.time, 2, kRasBatteryLow);
            batteryLowLogged = true;
        }
        // About one connection every 40 minutes on average, each logged with its disconnection a
        // second later.
        if (rasRng.Range(0, 2399) == 0) {
            AppendRas(d.ras, r.time, 1, kRasBleConnect);
            AppendRas(d.ras, r.time + 1, 1, kRasBleDisconnect);
        }
        if (rasRng.Range(0, 9999) == 0)
            AppendRas(d.ras, r.time, 3, kRasSensorRetry);
        lastHeat = r.heatIndex;
        d.endBattery = r.battery;
    }
    return d;
}

// The byte sum modulo 65536: 300 bytes of 0xFF add up to 76500 and give 10964. Should the 32-bit
// sum wrap, its low 16 bits are still right.
uint16_t DataTotal(const std::vector<uint8_t> &bytes)
{
    uint32_t sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return static_cast<uint16_t>(sum);
}

// Raises a chunk size that would need more than 65535 chunks, and treats 0 as 1. For 200000 bytes
// with a chunk of 1 the least size is 4, which makes 50000 chunks.
uint32_t EffectiveChunk(uint32_t length, uint32_t chunk)
{
    chunk = std::max<uint32_t>(chunk, 1);
    const uint32_t least = (length + 65534) / 65535; // keeps the count within 16 bits
    return std::max(chunk, least);
}

// Rounds up, so a shorter last chunk counts too: 5000 bytes in chunks of 2048 make 3. The division
// must use the effective size, or the count could overflow 16 bits.
uint16_t ChunkCount(uint32_t length, uint32_t chunk)
{
    if (length == 0)
        return 0;
    const uint32_t c = EffectiveChunk(length, chunk);
    return static_cast<uint16_t>((length + c - 1) / c);
}

// ---------------------------------------------------------------- summary

namespace {

// Reads the offsets EncodeReading writes, so the two must change together.
QJsonObject DecodeReading(const uint8_t *p)
{
    QJsonObject o;
    // Widened because a time stamp above 2147483647 does not fit an int.
    o[QStringLiteral("Time_stamp")] = static_cast<qint64>(Get<uint32_t>(p + 1));
    o[QStringLiteral("Average_pulse")] = p[5];
    o[QStringLiteral("Status_value")] = p[6];
    o[QStringLiteral("Status_level")] = p[7];
    o[QStringLiteral("Temperature")] = Get<int16_t>(p + 8);
    o[QStringLiteral("Humidity")] = Get<uint16_t>(p + 10);
    o[QStringLiteral("Heat_index")] = p[12];
    o[QStringLiteral("Drop_flag")] = static_cast<int8_t>(p[13]);
    o[QStringLiteral("Max_heat_index")] = p[14];
    o[QStringLiteral("Battery_remain")] = p[15];
    o[QStringLiteral("Blood_index")] = Get<int16_t>(p + 16);
    o[QStringLiteral("BMA")] = Get<uint16_t>(p + 18);
    o[QStringLiteral("Latitude")] = Get<int32_t>(p + 20);
    o[QStringLiteral("Longitude")] = Get<int32_t>(p + 24);
    o[QStringLiteral("Delta_h")] = Get<int16_t>(p + 28);
    o[QStringLiteral("PPI_1")] = Get<uint16_t>(p + 30);
    o[QStringLiteral("PPI_2")] = Get<uint16_t>(p + 32);
    o[QStringLiteral("PPI_3")] = Get<uint16_t>(p + 34);
    return o;
}

QJsonObject DecodeMotion(const uint8_t *p)
{
    QJsonObject o;
    o[QStringLiteral("Time_stamp")] = static_cast<qint64>(Get<uint32_t>(p + 1));
    o[QStringLiteral("Sequence")] = Get<uint16_t>(p + 5);
    QJsonArray samples;
    for (int s = 0; s < 3; ++s) {
        const uint8_t *q = p + 7 + 12 * s;
        QJsonArray v;
        for (int a = 0; a < 6; ++a)
            v.append(Get<int16_t>(q + 2 * a));
        samples.append(v);
    }
    o[QStringLiteral("samples")] = samples; // AcclX, AcclY, AcclZ, GyroX, GyroY, GyroZ each
    o[QStringLiteral("delta_h")] = Get<int16_t>(p + 43);
    return o;
}

// User records have no marker byte, so the time is at offset 0.
QJsonObject DecodeUser(const uint8_t *p)
{
    QJsonObject o;
    o[QStringLiteral("Time_stamp")] = static_cast<qint64>(Get<uint32_t>(p));
    o[QStringLiteral("heat-index")] = p[4];
    o[QStringLiteral("reserved1")] = p[5];
    o[QStringLiteral("reserved2")] = p[6];
    return o;
}

QJsonObject DecodeRas(const uint8_t *p)
{
    QJsonObject o;
    o[QStringLiteral("Time_stamp")] = static_cast<qint64>(Get<uint32_t>(p));
    o[QStringLiteral("flag")] = p[4];
    o[QStringLiteral("code_no")] = Get<uint16_t>(p + 5);
    return o;
}

// A negative index leaves the "index" entry out, as for the system log.
QJsonObject KindJson(const StoredKind &k, int index, const char *name, uint32_t chunk)
{
    QJsonObject o;
    if (index >= 0)
        o[QStringLiteral("index")] = index;
    o[QStringLiteral("kind_code")] = k.code;
    o[QStringLiteral("name")] = QString::fromLatin1(name);
    o[QStringLiteral("record_size")] = k.recordSize;
    o[QStringLiteral("length")] = static_cast<qint64>(k.bytes.size());
    o[QStringLiteral("records")] = static_cast<qint64>(k.records);
    o[QStringLiteral("gap_slots")] = static_cast<qint64>(k.gapSlots);
    const uint32_t len = static_cast<uint32_t>(k.bytes.size());
    // The size actually used, which may be larger than the one asked for; an empty kind shows the
    // requested size.
    o[QStringLiteral("chunk")] = static_cast<qint64>(len ? EffectiveChunk(len, chunk) : chunk);
    o[QStringLiteral("chunk_count")] = ChunkCount(len, chunk);
    o[QStringLiteral("data_total")] = DataTotal(k.bytes);
    o[QStringLiteral("first_time")] = static_cast<qint64>(k.firstTime);
    o[QStringLiteral("last_time")] = static_cast<qint64>(k.lastTime);

    // First and last slots that hold a record.
    const uint8_t *first = nullptr, *last = nullptr;
    const size_t n = k.bytes.size() / k.recordSize;
    // Erased slots are told apart by their first byte, 0xFF instead of the marker. User and log
    // records have no marker, and no gaps are generated for them, so each of their slots counts.
    auto holds = [&](size_t i) {
        const uint8_t m = k.bytes[i * k.recordSize];
        if (k.code == 0 || k.code == 2)
            return m == kMarker1s;
        if (k.code == 1)
            return m == kMarkerMotion;
        return true;
    };
    for (size_t i = 0; i < n && !first; ++i)
        if (holds(i))
            first = k.bytes.data() + i * k.recordSize;
    // i stays one above the slot looked at, because an unsigned counter could not go below 0 to
    // end the loop.
    for (size_t i = n; i > 0 && !last; --i)
        if (holds(i - 1))
            last = k.bytes.data() + (i - 1) * k.recordSize;
    auto decode = [&](const uint8_t *p) {
        if (k.code == 0 || k.code == 2)
            return DecodeReading(p);
        if (k.code == 1)
            return DecodeMotion(p);
        if (k.code == 4)
            return DecodeUser(p);
        return DecodeRas(p);
    };
    // When the forward search found a record the backward one did too, at worst the same one, so
    // last needs no test.
    if (first) {
        o[QStringLiteral("first_record")] = decode(first);
        o[QStringLiteral("last_record")] = decode(last);
    }
    return o;
}

} // namespace

QJsonObject SummaryJson(const StoredData &data, uint32_t chunk, const QString &serial)
{
    // Must follow the order of StoredData's kinds, as names are matched by index.
    static const char *const names[kKindCount] = {"1s", "96ms", "1m", "user"};
    QJsonObject o;
    o[QStringLiteral("serial")] = serial;
    // Written as text because JSON readers commonly keep numbers as doubles, which lose digits of
    // a 64-bit seed above 2^53.
    o[QStringLiteral("seed")] = QString::number(data.settings.seed);
    o[QStringLiteral("hours")] = data.settings.hours;
    o[QStringLiteral("start_time")] = static_cast<qint64>(data.settings.startTime);
    o[QStringLiteral("start_battery")] = data.settings.startBattery;
    o[QStringLiteral("end_battery")] = data.endBattery;
    QJsonArray kinds;
    qint64 total = 0;
    for (int i = 0; i < kKindCount; ++i) {
        kinds.append(KindJson(data.kinds[i], i, names[i], chunk));
        total += static_cast<qint64>(data.kinds[i].bytes.size());
    }
    o[QStringLiteral("kinds")] = kinds;
    o[QStringLiteral("ras")] = KindJson(data.ras, -1, "ras", chunk);
    o[QStringLiteral("total_bytes")] = total + static_cast<qint64>(data.ras.bytes.size());
    return o;
}

} // namespace wd::sim
