// Conversions between the records and what the parameter views show.
#include "app/app_core.h"
#include "params/param_values.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

TEST(Tenths, RoundTripAndRounding)
{
    // From tenths to the float shown and back.
    for (int t : {1705, 1703, 650, 0, 2500, 1, 999, 1234}) {
        EXPECT_EQ(RoundToTenths(TenthsToFloat(t)), t) << t;
    }
    // Halves round away from zero: 0.05 gives 1 and -0.05 gives -1, while 0.04 gives 0. Negative
    // zero must come out as a plain 0.
    const struct {
        float in;
        int32_t out;
    } cases[] = {
        {170.5f, 1705}, {170.3f, 1703}, {-12.3f, -123}, {12.3f, 123}, {-0.0f, 0}, {0.0f, 0},
        {20.0f, 200},   {20.1f, 201},   {0.05f, 1},     {-0.05f, -1}, {0.04f, 0}, {-100.0f, -1000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RoundToTenths(c.in), c.out) << c.in;
}

TEST(Tenths, DisplayHasSixSignificantDigitsAndNoTrailingZeros)
{
    // 1705 tenths show as 170.5, but 650 tenths as 65, without ".0". Beyond six digits the text
    // turns to exponent form and loses precision: 1234567 becomes 1.23457e+06.
    EXPECT_EQ(FormatViewFloat(TenthsToFloat(1705)), "170.5");
    EXPECT_EQ(FormatViewFloat(TenthsToFloat(650)), "65");
    EXPECT_EQ(FormatViewFloat(TenthsToFloat(1703)), "170.3");
    EXPECT_EQ(FormatViewFloat(TenthsToFloat(255)), "25.5");
    EXPECT_EQ(FormatViewFloat(0.0f), "0");
    EXPECT_EQ(FormatViewFloat(1234567.0f), "1.23457e+06");
}

TEST(ViewText, ParsingNumbers)
{
    float f = 7;
    // Blanks around the number are accepted, text behind it is not. The CSV conversion is looser
    // and reads "12abc" as 12.
    EXPECT_TRUE(ParseViewFloat(" 170.5 ", f));
    EXPECT_FLOAT_EQ(f, 170.5f);
    EXPECT_TRUE(ParseViewFloat("-0.0", f));
    EXPECT_EQ(RoundToTenths(f), 0);
    for (const char *bad : {"", "-", ".", "1.2.3", "12a", "abc"})
        EXPECT_FALSE(ParseViewFloat(bad, f)) << bad;
    int32_t n = 0;
    EXPECT_TRUE(ParseViewInt("121", n));
    EXPECT_EQ(n, 121);
    // Too large a number is refused here, whereas CsvFieldToInt stops at the 32-bit limit.
    for (const char *bad : {"", "1.5", "x", "99999999999"})
        EXPECT_FALSE(ParseViewInt(bad, n)) << bad;
    int16_t s = 0;
    EXPECT_TRUE(ParseViewInt16("1000", s));
    EXPECT_EQ(s, 1000);
    // 40000 does not fit into 16 bits. It is refused instead of wrapping to a negative value,
    // which is what the CSV reader's narrowing would produce.
    EXPECT_FALSE(ParseViewInt16("40000", s));
}

TEST(UserValues, SaveConversionKeepsKeptBytes)
{
    UserParamRecord r{};
    r.Height = 1705;
    r.Weight = 1703;
    r.Age = 30;
    r.Practice = 2;
    r.History = 10;
    // A different value in each kept byte, so overwriting or moving a single one shows.
    for (int i = 0; i < 14; ++i)
        r.Kept[i] = static_cast<uint8_t>(0xA0 + i);
    const UserParamRecord before = r;
    // Decode, check, encode into the same record is the path of a save without edits. The final
    // comparison covers the whole record, so neither rounding nor the kept bytes may change
    // anything.
    UserParamValues v = DecodeUserParam(r);
    EXPECT_EQ(CheckUserParam(v), UserField::None);
    EncodeUserParam(v, r);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

TEST(UserValues, RangeCheckOrderAndUnsignedIntegers)
{
    const struct {
        UserParamValues v;
        UserField f;
    } cases[] = {
        {{250.0f, 250.0f, 120, 3, 10}, UserField::None},
        {{250.1f, 251.0f, 121, 4, 11}, UserField::Height},
        {{-0.1f, 0, 0, 0, 0}, UserField::Height},
        {{0, 250.1f, 121, 0, 0}, UserField::Weight},
        {{0, 0, 121, 4, 0}, UserField::Age},
        {{0, 0, -1, 0, 0}, UserField::Age},
        {{0, 0, 0, 4, 11}, UserField::Practice},
        {{0, 0, 0, 0, 11}, UserField::History},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CheckUserParam(c.v), c.f);
}

TEST(PwiValues, CheckAndEncode)
{
    EXPECT_EQ(CheckPwiParam({4, 2, 2}), PwiField::None);
    // All three values are too large and JobGrade is reported, so it is checked before the other
    // two.
    EXPECT_EQ(CheckPwiParam({5, 3, 3}), PwiField::JobGrade);
    EXPECT_EQ(CheckPwiParam({0, -1, 0}), PwiField::PulseDelta);
    EXPECT_EQ(CheckPwiParam({0, 0, 3}), PwiField::BloodDelta);
    PwiParamRecord r{};
    // Encoding writes the three values into an existing record; this byte shows that the rest
    // stays as the band sent it.
    r.Kept[16] = 0x5A;
    EncodePwiParam({3, 1, 2}, r);
    EXPECT_EQ(r.job_grade, 3);
    EXPECT_EQ(r.pulse_delta, 1);
    EXPECT_EQ(r.blood_delta, 2);
    EXPECT_EQ(r.Kept[16], 0x5A);
}

TEST(SysValues, DecodeEncodeTable)
{
    // What the band reports, the list positions expected in the set view and the get view, and the
    // bytes a save then produces. An index of -1 means that no entry is selected.
    struct Case {
        const char *name;
        SysParamRecord band; // what the band reports
        int setBeacon, getBeacon, interval;
        bool store96;
        uint8_t sentBeacon, sentInterval, sentFlag; // what Save in the set view sends
    };
    auto rec = [](uint8_t flag, uint8_t beacon, uint8_t interval) {
        SysParamRecord r{};
        r.sending_flag = flag;
        r.beacon_mode = beacon;
        r.sending_interval = interval;
        r.Threshold = 2;
        r.BeltWarning = 10;
        return r;
    };
    // A save does not always return what was read. The set list has no entry for 80 or 5, so both
    // give -1 and are sent as 80, while the get list shows both at position 4. Interval 3 has no
    // entry and its -1 goes out as byte 255. sending_flag 1 counts as not storing and is sent as
    // 0; 2 is sent as 2.
    const Case cases[] = {
        {"beacon 80", rec(0, 80, 0), -1, 4, 0, false, 80, 0, 0},
        {"beacon 5", rec(0, 5, 0), -1, 4, 0, false, 80, 0, 0},
        {"beacon 3", rec(0, 3, 0), 3, 3, 0, false, 3, 0, 0},
        {"sending_flag 1", rec(1, 0, 0), 0, 0, 0, false, 0, 0, 0},
        {"sending_flag 2", rec(2, 0, 1), 0, 0, 1, true, 0, 1, 2},
        {"interval 3", rec(0, 1, 3), 1, 1, -1, false, 1, 255, 0},
    };
    for (const Case &c : cases) {
        const SysParamValues set = DecodeSysParam(c.band, kSysSetBeaconEntries);
        const SysParamValues get = DecodeSysParam(c.band, kSysGetBeaconEntries);
        EXPECT_EQ(set.nBeaconIndex, c.setBeacon) << c.name;
        EXPECT_EQ(get.nBeaconIndex, c.getBeacon) << c.name;
        EXPECT_EQ(set.nIntervalIndex, c.interval) << c.name;
        EXPECT_EQ(get.nIntervalIndex, c.interval) << c.name;
        EXPECT_EQ(set.bStore96ms, c.store96) << c.name;
        // Encoding into a fresh record makes sure the sent bytes come from the decoded values and
        // are not left over from the band's record.
        SysParamRecord out{};
        out.Kept[0] = 0x77;
        EncodeSysParam(set, out);
        EXPECT_EQ(out.beacon_mode, c.sentBeacon) << c.name;
        EXPECT_EQ(out.sending_interval, c.sentInterval) << c.name;
        EXPECT_EQ(out.sending_flag, c.sentFlag) << c.name;
        EXPECT_EQ(out.Threshold, 2);
        EXPECT_EQ(+out.BeltWarning, 10);
        EXPECT_EQ(out.Kept[0], 0x77);
    }
}

TEST(SysValues, RangeCheck)
{
    SysParamValues v;
    v.nBeltWarning = 3;
    EXPECT_EQ(CheckSysParam(v), SysField::None);
    v.nBeltWarning = 30;
    EXPECT_EQ(CheckSysParam(v), SysField::None);
    v.nBeltWarning = 2;
    EXPECT_EQ(CheckSysParam(v), SysField::BeltWarning);
    v.nBeltWarning = 31;
    EXPECT_EQ(CheckSysParam(v), SysField::BeltWarning);
    v.nBeltWarning = 0;
    EXPECT_EQ(CheckSysParam(v), SysField::BeltWarning); // after Clear
    // BeltWarning is still 0 and therefore bad too, so the result shows that Threshold is checked
    // first.
    v.nThreshold = 5;
    EXPECT_EQ(CheckSysParam(v), SysField::Threshold);
    v.nThreshold = -1;
    EXPECT_EQ(CheckSysParam(v), SysField::Threshold);
}

TEST(ModeValues, CompatibleFlagSevenHasNoSelectionAndSends255)
{
    ModeParamRecord r{};
    r.compatible_flag = 7;
    r.job_intensity = 2;
    r.Kept[3] = 9;
    // 7 matches no entry and gives -1, which becomes 255 when stored in a byte. A job_intensity of
    // 2 reads as true and is written back as 1, so that value is not preserved either.
    const ModeParamValues v = DecodeModeParam(r);
    EXPECT_EQ(v.nCompatIndex, -1);
    EXPECT_TRUE(v.bJobIntensity);
    EncodeModeParam(v, r);
    EXPECT_EQ(r.compatible_flag, 255);
    EXPECT_EQ(r.job_intensity, 1);
    EXPECT_EQ(r.Kept[3], 9);
}

TEST(CalValues, EncodeRoundsAndKeepsBytes)
{
    CalDataRecord r{};
    for (int i = 0; i < 16; ++i)
        r.Kept[i] = static_cast<uint8_t>(i + 1);
    CalDataValues v;
    v.fTempOffset = -0.0f;
    v.fHumOffset = -12.3f;
    v.fWbgt = 20.0f;
    v.fTemp = 10.0f;
    // 1.25 is exact in binary and gives exactly 12.5 tenths, a true half, which must round up to
    // 13.
    v.fHumidity = 1.25f;
    v.nPulseGain = 1000;
    v.nPulseOffset = 1000000;
    v.nAccelX = -2048;
    // Several values sit exactly on their limits, so this also shows that the limits belong to the
    // allowed range.
    ASSERT_EQ(CheckCalData(v), CalField::None);
    EncodeCalData(v, r);
    EXPECT_EQ(+r.Temperature, 0);
    EXPECT_EQ(+r.HumidityOffset, -123);
    EXPECT_EQ(r.WBGT, 200);
    EXPECT_EQ(+r.Temp, 100);
    EXPECT_EQ(+r.Humidity, 13);
    EXPECT_EQ(+r.PulseGain, 1000);
    EXPECT_EQ(+r.PulseOffset, 1000000u);
    EXPECT_EQ(+r.AccelerationX, -2048);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r.Kept[i], i + 1);
}

TEST(CalValues, DecodeWbgt255ShowsTwentyFivePointFiveAndFailsTheCheck)
{
    CalDataRecord r{};
    // Decoding neither clamps nor refuses: 255 tenths are shown as 25.5, and only the check before
    // a save objects, since the limit is 20.0.
    r.WBGT = 255;
    // A gain of 0 would fail the check by itself and hide the WBGT result.
    r.PulseGain = 5;
    r.Temperature = -123;
    const CalDataValues v = DecodeCalData(r);
    EXPECT_EQ(FormatViewFloat(v.fWbgt), "25.5");
    EXPECT_EQ(FormatViewFloat(v.fTempOffset), "-12.3");
    EXPECT_EQ(CheckCalData(v), CalField::Wbgt);
}

TEST(CalValues, RangeCheckVisitsFieldsInOrder)
{
    CalDataValues ok;
    // Default values fail because their gain is 0; setting it to 1 gives the valid base that each
    // case then spoils.
    ok.nPulseGain = 1;
    ASSERT_EQ(CheckCalData(ok), CalField::None);
    EXPECT_EQ(CheckCalData(CalDataValues{}), CalField::PulseGain); // after Clear
    struct Case {
        void (*bend)(CalDataValues &);
        CalField f;
    };
    // Rows that break two fields settle the order: Optical before Pressure, Pressure before
    // AccelX, Temp before Humidity. The other rows put one field just outside its limit, such as
    // 2049 or 100.1.
    const Case cases[] = {
        {[](CalDataValues &v) {
             v.nOptical = 1001;
             v.nPressure = 10001;
         },
         CalField::Optical},
        {[](CalDataValues &v) {
             v.nPressure = -10001;
             v.nAccelX = 5000;
         },
         CalField::Pressure},
        {[](CalDataValues &v) { v.nAccelZ = 2049; }, CalField::AccelZ},
        {[](CalDataValues &v) { v.nGeoY = -3201; }, CalField::GeoY},
        {[](CalDataValues &v) { v.nGyroX = 2049; }, CalField::GyroX},
        {[](CalDataValues &v) {
             v.fTemp = 10.1f;
             v.fHumidity = 11;
         },
         CalField::Temp},
        {[](CalDataValues &v) { v.fHumidity = -10.1f; }, CalField::Humidity},
        {[](CalDataValues &v) { v.nPulseGain = 1001; }, CalField::PulseGain},
        {[](CalDataValues &v) { v.nPulseOffset = -1; }, CalField::PulseOffset},
        {[](CalDataValues &v) { v.nPulseOffset = 1000001; }, CalField::PulseOffset},
        {[](CalDataValues &v) { v.fWbgt = 20.1f; }, CalField::Wbgt},
        {[](CalDataValues &v) { v.fWbgt = -0.1f; }, CalField::Wbgt},
        {[](CalDataValues &v) { v.fTempOffset = 100.1f; }, CalField::TempOffset},
        {[](CalDataValues &v) { v.fHumOffset = -100.1f; }, CalField::HumOffset},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case keeps the damage of one row from reaching the next.
        CalDataValues v = ok;
        c.bend(v);
        EXPECT_EQ(CheckCalData(v), c.f) << static_cast<int>(c.f);
    }
}

} // namespace
