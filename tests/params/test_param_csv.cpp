// Parameter CSV files: readers, writers, the line-counting writer and the
// start-up load, all on real files in a temporary directory.
#include "app/app_core.h"
#include "params/csv_file.h"
#include "params/param_csv.h"
#include "params/recent_params.h"
#include "tests/support/scripted_message_box.h"
#include "params/param_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>

namespace {

// Gives each test its own temporary directory, which QTemporaryDir deletes with the fixture, so
// file names can repeat between tests. Tests put exact bytes on disk with Write, call the reader
// or writer under test, and compare raw bytes through Read.
class ParamCsvTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString &name) const { return dir.filePath(name); }
    // Opened without QIODevice::Text, so "\r\n" and "\n" reach the disk exactly as given, which
    // the line-end cases depend on. The local QFile flushes and closes as the function returns, so
    // the caller gets the path of a complete file.
    QString Write(const QString &name, const QByteArray &content)
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return Path(name);
    }
    // A file that cannot be opened and an empty file both come back as an empty array. Tests that
    // need to tell them apart ask QFile::exists instead.
    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Header lines carry their own line end, so a case is built by plain concatenation: header, value
// line, kIdLine.
const QByteArray kUserHead = "Height,Weight,Age,Practice,History\r\n";
const QByteArray kSysHead = "sending_flag,SIMode,beacon_mode,record_mode,sending_interval,Threshold,BeltWarning\r\n";
// Third line of a parameter file: four comma-separated fields. The reader hands them out as a
// list, with the asterisk still part of the first one.
const QByteArray kIdLine = "*serial number,WR2-0001,timestamp,2026-12-14 12:00:00\r\n";

// One file content and the return code expected for it. In these tests 0 means accepted, 1 means
// there was nothing to read (missing file, null path, empty file) and 2 means the content breaks a
// format or range rule.
struct ReadCase {
    const char *name;
    char kind; // 'u' user, 's' system, 'c' calibration
    QByteArray content;
    int result;
};

// Reduces the typed readers to one signature so that a single table can drive them. A kind other
// than 'u' or 's' falls through to calibration. Record and identification fields are dropped here,
// since the table judges the return code alone.
int ReadKind(char kind, const QString &path)
{
    QStringList ids;
    if (kind == 'u') {
        UserParamRecord r{};
        return ReadUserParamCsv(path, r, ids);
    }
    if (kind == 's') {
        SysParamRecord r{};
        return ReadSysParamCsv(path, r, ids);
    }
    CalDataRecord r{};
    return ReadCalDataCsv(path, r, ids);
}

TEST_F(ParamCsvTest, ReaderResultsFollowTheFormatRules)
{
    // "Humidity" stands in this header twice, as column 10 and as column 16, so the columns cannot
    // be told apart by name. The second one belongs to the record's HumidityOffset.
    const QByteArray calHead =
        "AccelerationX,AccelerationY,AccelerationZ,GeomagneX,GeomagneY,GeomagneZ,GyroX,GyroY,"
        "GyroZ,Humidity,Optical,Pressure,Temp,WBGT,Temperature,Humidity,PulseGain,PulseOffset\r\n";
    // Numbers are narrowed to the field's width first and range-checked afterwards. Height 65537
    // becomes 1 and passes, while -1 becomes 65535 and exceeds 2500. Age 377 is 256 + 121, so 121
    // is checked and refused, and 256 becomes 0 and passes. Acceleration 63488 is 63488 - 65536 =
    // -2048, just inside the limit. An empty field counts as 0, which is refused where 0 is out of
    // range, as for BeltWarning and PulseGain.
    const ReadCase cases[] = {
        {"valid", 'u', kUserHead + "1705,650,30,2,1\r\n" + kIdLine, 0},
        {"LF only", 'u', "Height,Weight,Age,Practice,History\n1705,650,30,2,1\n*serial number,x,timestamp,y\n", 0},
        {"no final line end", 'u', kUserHead + "1705,650,30,2,1\r\n*a,b,c,d", 0},
        {"lines after the third ignored", 'u', kUserHead + "1,2,3,3,10\r\n" + kIdLine + "garbage,,,\r\nmore\r\n", 0},
        {"header with trailing blank", 'u', "Height,Weight,Age,Practice,History \r\n1,2,3,0,0\r\n" + kIdLine, 2},
        {"header in other case", 'u', "height,Weight,Age,Practice,History\r\n1,2,3,0,0\r\n" + kIdLine, 2},
        {"header missing a column", 'u', "Height,Weight,Age,Practice\r\n1,2,3,0\r\n" + kIdLine, 2},
        {"header of another kind", 'u', kSysHead + "0,0,0,0,0,0,3\r\n" + kIdLine, 2},
        {"one line", 'u', kUserHead, 2},
        {"two lines", 'u', kUserHead + "1705,650,30,2,1\r\n", 2},
        {"empty file", 'u', "", 1},
        {"blank first line", 'u', "\r\n", 2},
        {"trailing comma", 'u', kUserHead + "1705,650,30,2,1,\r\n" + kIdLine, 2},
        {"too few fields", 'u', kUserHead + "1705,650,30,2\r\n" + kIdLine, 2},
        {"empty field reads 0", 'u', kUserHead + "1705,,30,2,1\r\n" + kIdLine, 0},
        {"height -1 is 65535", 'u', kUserHead + "-1,650,30,2,1\r\n" + kIdLine, 2},
        {"height 65537 is 1", 'u', kUserHead + "65537,650,30,2,1\r\n" + kIdLine, 0},
        {"height 2501", 'u', kUserHead + "2501,650,30,2,1\r\n" + kIdLine, 2},
        {"age 121", 'u', kUserHead + "1705,650,121,2,1\r\n" + kIdLine, 2},
        {"age 377 keeps the low byte 121", 'u', kUserHead + "1705,650,377,2,1\r\n" + kIdLine, 2},
        {"age 256 keeps the low byte 0", 'u', kUserHead + "1705,650,256,2,1\r\n" + kIdLine, 0},
        {"leading blank and trailing text", 'u', kUserHead + " 1705,650x,+30,2,1\r\n" + kIdLine, 0},
        {"third line of three fields", 'u', kUserHead + "1,2,3,0,0\r\n*serial number,x,timestamp\r\n", 2},
        {"third line of five fields", 'u', kUserHead + "1,2,3,0,0\r\n*serial number,x,y,timestamp,z\r\n", 2},
        {"any four fields", 'u', kUserHead + "1,2,3,0,0\r\n,,,\r\n", 0},
        {"beacon 80", 's', kSysHead + "0,0,80,0,0,0,3\r\n" + kIdLine, 0},
        {"beacon 4", 's', kSysHead + "0,0,4,0,0,0,3\r\n" + kIdLine, 2},
        {"beacon 79", 's', kSysHead + "0,0,79,0,0,0,3\r\n" + kIdLine, 2},
        {"sending_flag 1", 's', kSysHead + "1,0,3,0,0,0,3\r\n" + kIdLine, 0},
        {"sending_flag 3", 's', kSysHead + "3,0,3,0,0,0,3\r\n" + kIdLine, 2},
        {"belt warning empty", 's', kSysHead + "0,0,0,0,0,0,\r\n" + kIdLine, 2},
        {"belt warning 30", 's', kSysHead + "0,0,0,0,0,0,30\r\n" + kIdLine, 0},
        {"belt warning 31", 's', kSysHead + "0,0,0,0,0,0,31\r\n" + kIdLine, 2},
        {"calibration valid", 'c',
         calHead + "-2048,2048,0,-3200,3200,0,1,2,3,-100,-1000,10000,100,200,-1000,1000,1,1000000\r\n" + kIdLine, 0},
        {"calibration pulse gain empty", 'c', calHead + "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,0\r\n" + kIdLine, 2},
        {"calibration pulse offset -1", 'c', calHead + "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,-1\r\n" + kIdLine, 2},
        {"calibration WBGT 201", 'c', calHead + "0,0,0,0,0,0,0,0,0,0,0,0,0,201,0,0,1,0\r\n" + kIdLine, 2},
        {"calibration accel 63488 is -2048", 'c', calHead + "63488,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0\r\n" + kIdLine, 0},
        {"calibration accel -2049", 'c', calHead + "-2049,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0\r\n" + kIdLine, 2},
    };
    int i = 0;
    for (const ReadCase &c : cases) {
        // The running index gives every case a file of its own, so no case can see bytes left by
        // an earlier one.
        const QString path = Write(QStringLiteral("case%1.csv").arg(i++), c.content);
        EXPECT_EQ(ReadKind(c.kind, path), c.result) << c.name;
    }
    // A missing file and a null path give the same code as the empty file in the table, so callers
    // cannot tell these three apart by the result.
    EXPECT_EQ(ReadKind('u', Path("missing.csv")), 1);
    EXPECT_EQ(ReadKind('u', QString()), 1);
}

TEST_F(ParamCsvTest, ReaderFillsInterpretedFieldsAndIdentification)
{
    // Height 65537 is accepted and must arrive as 1, which shows that the narrowed value is what
    // gets stored, not merely what gets checked.
    const QString path = Write("u.csv", kUserHead + "65537,650,30,2,1\r\n" + kIdLine);
    UserParamRecord r{};
    // The CSV has no column for Kept. Filling it with a pattern shows that the reader leaves those
    // bytes of the caller's record alone; a reader that cleared the whole record first would fail
    // here.
    std::memset(r.Kept, 0xAB, sizeof r.Kept);
    // A leftover entry shows that the reader replaces the list. Appending would give five entries
    // and fail the comparison below.
    QStringList ids{"stale"};
    ASSERT_EQ(ReadUserParamCsv(path, r, ids), 0);
    // The unary plus passes an int copy of the field to the macro, which otherwise takes its
    // arguments by reference.
    EXPECT_EQ(+r.Height, 1);
    EXPECT_EQ(+r.Weight, 650);
    EXPECT_EQ(r.Age, 30);
    EXPECT_EQ(r.Practice, 2);
    EXPECT_EQ(r.History, 1);
    for (uint8_t b : r.Kept)
        EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(ids, (QStringList{"*serial number", "WR2-0001", "timestamp", "2026-12-14 12:00:00"}));
}

TEST_F(ParamCsvTest, WriterProducesExactBytesWithCrLf)
{
    UserParamRecord r{};
    r.Height = 1705;
    r.Weight = 650;
    r.Age = 30;
    r.Practice = 2;
    r.History = 1;
    // Hour, minute and second are single digits on purpose: the expected text has 09:05:07, so
    // each part must be padded to two digits.
    const QStringList ids = MakeIdentificationFields("WR2-0001", QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7)));
    const QString path = Path("Param_WR2-0001.csv");
    ASSERT_TRUE(WriteUserParamCsv(ids, path, r));
    // Comparing the whole file pins down the header text, the comma placement, the CRLF after the
    // last line and the absence of anything behind it.
    EXPECT_EQ(Read(path), kUserHead + "1705,650,30,2,1\r\n*serial number,WR2-0001,timestamp,2026-12-14 09:05:07\r\n");

    CalDataRecord c{};
    c.AccelerationX = -5;
    // 255 lies above the 200 that the reader accepts. The writer still writes it as it is, so an
    // export can succeed and yet be refused on import.
    c.WBGT = 255;
    c.PulseGain = 1;
    c.PulseOffset = 1000000;
    c.HumidityOffset = -1000;
    ASSERT_TRUE(WriteCalDataCsv(ids, Path("cal.csv"), c));
    // WBGT is column 14 and HumidityOffset column 16. Fields left at zero are written as "0"
    // rather than as empty fields.
    EXPECT_TRUE(Read(Path("cal.csv")).contains("\r\n-5,0,0,0,0,0,0,0,0,0,0,0,0,255,0,-1000,1,1000000\r\n"));
}

TEST_F(ParamCsvTest, WriterNeedsExactlyFourIdentificationFields)
{
    // Must exist before the writer runs, because it records the boxes that the calls below raise.
    ScriptedMessageBox boxes;
    // Three identification fields are refused and no file is left behind. The next call has the
    // required four but names a directory that does not exist, so there it is the file that fails.
    EXPECT_FALSE(WriteModeParamCsv({"serial number", "x", "timestamp"}, Path("m.csv"), ModeParamRecord{}));
    EXPECT_FALSE(QFile::exists(Path("m.csv")));
    EXPECT_FALSE(
        WriteModeParamCsv({"serial number", "x", "timestamp", "t"}, Path("no/such/dir/m.csv"), ModeParamRecord{}));
    // One box for two failing calls: one of the two failures is reported through the return value
    // alone.
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Operation Failed. [ErrorCode=2]"));
    // The mask 0xF0 picks the icon bits out of the message box style, so the choice of buttons
    // does not matter here.
    EXPECT_EQ(boxes.shown[0].style & 0xF0, wd::MB_ICONSTOP);
}

// Writes each record kind, reads it back into a zeroed record and compares the bytes. Many values
// sit on the edge of the accepted range, so a limit that is too tight by one fails the import.
TEST_F(ParamCsvTest, ExportImportRoundTripForEachKind)
{
    const QStringList ids = MakeIdentificationFields("", QDateTime::currentDateTime());
    QStringList back;

    UserParamRecord u{};
    u.Height = 2500;
    u.Weight = 1;
    u.Age = 120;
    u.Practice = 3;
    u.History = 10;
    UserParamRecord u2{};
    ASSERT_TRUE(WriteUserParamCsv(ids, Path("u.csv"), u));
    ASSERT_EQ(ReadUserParamCsv(Path("u.csv"), u2, back), 0);
    // 7 bytes are the five user columns: Height and Weight with two bytes each, then Age, Practice
    // and History with one each. The comparison stops in front of Kept, which the file does not
    // carry.
    EXPECT_EQ(std::memcmp(&u, &u2, 7), 0);
    EXPECT_EQ(back[0], "*serial number");
    EXPECT_EQ(back[1], ""); // no band connected: empty serial number field
    EXPECT_TRUE(Read(Path("u.csv")).contains("\r\n*serial number,,timestamp,"));

    SysParamRecord s{};
    s.sending_flag = 2;
    s.SIMode = 1;
    // 80 is accepted although 4 and 79 are not, so the beacon range has a gap that a plain upper
    // limit would miss.
    s.beacon_mode = 80;
    s.record_mode = 1;
    s.sending_interval = 2;
    s.Threshold = 4;
    s.BeltWarning = 30;
    SysParamRecord s2{};
    ASSERT_TRUE(WriteSysParamCsv(ids, Path("s.csv"), s));
    ASSERT_EQ(ReadSysParamCsv(Path("s.csv"), s2, back), 0);
    // The length again covers the columns of the file and stops before the bytes that are not
    // exported.
    EXPECT_EQ(std::memcmp(&s, &s2, 8), 0);

    PwiParamRecord p{};
    // Three different values, so two columns swapped in either direction would show.
    p.job_grade = 4;
    p.pulse_delta = 2;
    p.blood_delta = 1;
    PwiParamRecord p2{};
    ASSERT_TRUE(WritePwiParamCsv(ids, Path("p.csv"), p));
    ASSERT_EQ(ReadPwiParamCsv(Path("p.csv"), p2, back), 0);
    EXPECT_EQ(std::memcmp(&p, &p2, 3), 0);

    ModeParamRecord m{};
    m.compatible_flag = 4;
    m.job_intensity = 1;
    ModeParamRecord m2{};
    ASSERT_TRUE(WriteModeParamCsv(ids, Path("m.csv"), m));
    ASSERT_EQ(ReadModeParamCsv(Path("m.csv"), m2, back), 0);
    EXPECT_EQ(std::memcmp(&m, &m2, 2), 0);

    // Opposite signs and limits in neighbouring columns expose swapped fields as well as a lost
    // sign.
    CalDataRecord c{};
    c.AccelerationX = -2048;
    c.AccelerationY = 2048;
    c.AccelerationZ = 7;
    c.GeomagneX = -3200;
    c.GeomagneY = 3200;
    c.GeomagneZ = -1;
    c.GyroX = 1;
    c.GyroY = -2;
    c.GyroZ = 3;
    c.Humidity = -100;
    c.Optical = 1000;
    c.Pressure = -10000;
    c.Temp = 100;
    c.WBGT = 200;
    c.Temperature = -1000;
    c.HumidityOffset = 1000;
    c.PulseGain = 1000;
    c.PulseOffset = 1000000;
    CalDataRecord c2{};
    ASSERT_TRUE(WriteCalDataCsv(ids, Path("c.csv"), c));
    ASSERT_EQ(ReadCalDataCsv(Path("c.csv"), c2, back), 0);
    // 37 bytes span the eighteen calibration columns: sixteen two-byte fields, the one-byte WBGT
    // and the four-byte PulseOffset add up to 32 + 1 + 4.
    EXPECT_EQ(std::memcmp(&c, &c2, 37), 0);
}

TEST_F(ParamCsvTest, SerialNumberWithCommaMakesTheExportUnreadable)
{
    // The writer neither quotes nor refuses the comma. The third line then splits into five
    // fields, "*serial number", "A", "B", "timestamp" and the time, and the reader insists on
    // four.
    const QStringList ids = MakeIdentificationFields("A,B", QDateTime::currentDateTime());
    ASSERT_TRUE(WritePwiParamCsv(ids, Path("p.csv"), PwiParamRecord{}));
    PwiParamRecord p{};
    QStringList back;
    EXPECT_EQ(ReadPwiParamCsv(Path("p.csv"), p, back), 2);
}

TEST_F(ParamCsvTest, CsvFileRemovesFilesOfTwoLinesOrFewer)
{
    // The header counts as a line: 0 or 1 extra lines make 1 or 2 in total and the file goes,
    // while 2 extra lines make 3 and it stays. Three is also the least that the parameter readers
    // accept.
    const struct {
        int extraLines;
        bool kept;
    } cases[] = {{0, false}, {1, false}, {2, true}, {5, true}};
    for (const auto &c : cases) {
        const QString path = Path(QStringLiteral("f%1.csv").arg(c.extraLines));
        {
            // The inner scope matters: whether the file stays is decided on closing, so the object
            // has to be gone before the existence check.
            CCSVFile f;
            // Open writes the header itself, which is why the count is already 1 before the first
            // WriteLine.
            ASSERT_TRUE(f.Open(path, "a,b\n"));
            EXPECT_EQ(f.LineCount(), 1u);
            for (int i = 0; i < c.extraLines; ++i)
                f.WriteLine(QStringLiteral("%1,x\n").arg(i));
            EXPECT_EQ(f.LineCount(), 1u + c.extraLines);
        } // destructor closes
        EXPECT_EQ(QFile::exists(path), c.kept) << c.extraLines;
    }
    // Callers pass "\n" and the file holds "\r\n". A caller that passed "\r\n" itself could not
    // rely on this result.
    EXPECT_EQ(Read(Path("f2.csv")), QByteArray("a,b\r\n0,x\r\n1,x\r\n"));
}

TEST_F(ParamCsvTest, CsvFileReopenAndWriteWhileClosed)
{
    CCSVFile f;
    f.WriteLine("ignored\n"); // not open: nothing counted
    EXPECT_EQ(f.LineCount(), 0u);
    // a.csv holds just its header at this point, so an ordinary close would delete it. That makes
    // it the right file to show that reopening behaves differently.
    ASSERT_TRUE(f.Open(Path("a.csv"), "h\n"));
    // Reopening keeps the first file as it is (no deletion rule).
    ASSERT_TRUE(f.Open(Path("b.csv"), QStringLiteral("h\n")));
    EXPECT_TRUE(QFile::exists(Path("a.csv")));
    EXPECT_EQ(f.FileName(), Path("b.csv"));
    f.Close();
    // b.csv is just as short as a.csv but was closed explicitly, so it is deleted. Close also
    // resets name and count, as the next two checks show.
    EXPECT_FALSE(QFile::exists(Path("b.csv")));
    EXPECT_TRUE(f.FileName().isEmpty());
    EXPECT_EQ(f.LineCount(), 0u);
}

TEST_F(ParamCsvTest, DefaultNamesAndRecentPaths)
{
    // The expected names pass through toNativeSeparators, so the test holds with slashes as well
    // as with backslashes.
    EXPECT_EQ(DefaultParamFileName(ParamKind::User, "/w", "SN9"), QDir::toNativeSeparators("/w/Param_SN9.csv"));
    // Without a serial number the underscore stays and the name simply ends there.
    EXPECT_EQ(DefaultParamFileName(ParamKind::System, "/w", ""), QDir::toNativeSeparators("/w/ParamSys_.csv"));
    EXPECT_EQ(DefaultParamFileName(ParamKind::WorkIntensity, "/w", "S"), QDir::toNativeSeparators("/w/ParamPWI_S.csv"));
    EXPECT_EQ(DefaultParamFileName(ParamKind::Mode, "/w", "S"), QDir::toNativeSeparators("/w/Mode_S.csv"));
    EXPECT_EQ(DefaultParamFileName(ParamKind::Calibration, "/w", "S"), QDir::toNativeSeparators("/w/Cal_S.csv"));
    CWrenDeskCore core;
    // RecentParamPath returns a reference into the core, so assigning to it changes the member
    // that belongs to the kind. The checks below read those members directly.
    RecentParamPath(core, ParamKind::WorkIntensity) = "p";
    RecentParamPath(core, ParamKind::Calibration) = "c";
    EXPECT_EQ(core.m_strParamPwiFile, "p");
    EXPECT_EQ(core.m_strCalDataFile, "c");
}

TEST_F(ParamCsvTest, StartupLoadZeroesRecordsOfBadFiles)
{
    CWrenDeskCore core;
    // Non-zero patterns make the later comparison with zero meaningful; a record that was merely
    // left untouched would fail it.
    std::memset(&RecentParamRecords(core).m_SysParam, 0x11, sizeof RecentParamRecords(core).m_SysParam);
    std::memset(&RecentParamRecords(core).m_CalData, 0x22, sizeof RecentParamRecords(core).m_CalData);
    RecentParamRecords(core).m_SysParamLines = QStringList{"old"};
    core.m_strParamFile = Write("u.csv", kUserHead + "1705,650,30,2,1\r\n" + kIdLine);
    // One value out of range spoils the whole file: the other six columns are valid, and still
    // none of them may reach the record.
    core.m_strParamSysFile = Write("s.csv", kSysHead + "0,0,5,0,0,0,3\r\n" + kIdLine); // beacon 5
    core.m_strParamPwiFile = Write("p.csv", "");
    core.m_strModeFile = Write("m.csv", "compatible_flag,job_intensity\r\n3,1\r\n" + kIdLine);
    // An empty path is treated like an unreadable file, so the calibration record must be cleared
    // too.
    core.m_strCalDataFile.clear();

    LoadRecentParamFiles(core);

    // The good files still load although others in the same call fail; the mode check further down
    // confirms it.
    EXPECT_EQ(+RecentParamRecords(core).m_UserParam.Height, 1705);
    EXPECT_EQ(RecentParamRecords(core).m_UserParamLines.size(), 4);
    // Comparing with sizeof includes the Kept bytes, so the load has to clear the complete record,
    // not just the CSV columns.
    const SysParamRecord zeroSys{};
    EXPECT_EQ(std::memcmp(&RecentParamRecords(core).m_SysParam, &zeroSys, sizeof zeroSys), 0);
    EXPECT_TRUE(RecentParamRecords(core).m_SysParamLines.isEmpty());
    EXPECT_EQ(RecentParamRecords(core).m_ModeParam.compatible_flag, 3);
    const CalDataRecord zeroCal{};
    EXPECT_EQ(std::memcmp(&RecentParamRecords(core).m_CalData, &zeroCal, sizeof zeroCal), 0);
    EXPECT_TRUE(RecentParamRecords(core).m_CalDataLines.isEmpty());
}

TEST_F(ParamCsvTest, ConfigurationLoadUsesTheInstalledReader)
{
    const QString user = Write("u.csv", kUserHead + "1705,650,30,2,1\r\n" + kIdLine);
    const QString sys = Write("s.csv", kSysHead + "0,0,0,0,0,0,2\r\n" + kIdLine); // belt warning 2
    // Each value equals its column number, so the checks at the end read off directly which column
    // a field was filled from: 10 for Humidity, 16 for HumidityOffset, 18 for PulseOffset.
    const QString cal =
        Write("c.csv",
              QByteArray("AccelerationX,AccelerationY,AccelerationZ,GeomagneX,GeomagneY,GeomagneZ,GyroX,GyroY,"
                         "GyroZ,Humidity,Optical,Pressure,Temp,WBGT,Temperature,Humidity,PulseGain,PulseOffset\r\n"
                         "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18\r\n") +
                  kIdLine);
    // The section has no entry for a mode file, and the work intensity path leads to a file that
    // does not exist. This covers an absent path next to a failed read.
    Write("WrenDesk.ini",
          QStringLiteral("[RecentFile]\r\nParamFile=%1\r\nParamSysFile=%2\r\n"
                         "ParamPWIFile=%3\r\nCalDataFile=%4\r\n")
              .arg(user, sys, Path("missing.csv"), cal)
              .toUtf8());
    CWrenDeskCore core;
    // Has to come before LoadConfig, which reaches the CSV readers through what is installed here.
    InstallRecentParamReader(core);
    // Leftovers that a failed or empty load must clear.
    RecentParamRecords(core).m_SysParam.BeltWarning = 9;
    RecentParamRecords(core).m_SysParamLines = QStringList{QStringLiteral("stale")};
    RecentParamRecords(core).m_ModeParamLines = QStringList{QStringLiteral("stale")};
    core.m_nOsVersion = 17;
    core.LoadConfig(dir.path());
    EXPECT_EQ(core.m_strParamFile, user);
    EXPECT_EQ(+RecentParamRecords(core).m_UserParam.Height, 1705);
    EXPECT_EQ(RecentParamRecords(core).m_UserParamLines.value(1), "WR2-0001");
    EXPECT_EQ(core.m_strParamSysFile, sys); // the path is kept, the record is not
    EXPECT_EQ(+RecentParamRecords(core).m_SysParam.BeltWarning, 0);
    EXPECT_TRUE(RecentParamRecords(core).m_SysParamLines.isEmpty());
    EXPECT_EQ(RecentParamRecords(core).m_PwiParam.job_grade, 0);
    // No mode path was configured, yet the stale lines are gone: a kind without a file is cleared,
    // not skipped.
    EXPECT_TRUE(RecentParamRecords(core).m_ModeParamLines.isEmpty());
    EXPECT_EQ(+RecentParamRecords(core).m_CalData.PulseOffset, 18u);
    EXPECT_EQ(+RecentParamRecords(core).m_CalData.HumidityOffset, 16);
    EXPECT_EQ(+RecentParamRecords(core).m_CalData.Humidity, 10);
}

// Parsing skips leading blanks, takes a sign directly followed by digits and stops at the first
// other character. Text without a leading number gives 0, and values beyond 32 bits stop at the
// limit. 65537 comes through whole, so the wrap to 1 seen for Height happens later, when the value
// goes into its 16-bit field.
TEST(CsvFieldToInt, BehavesLikeTheCLibrary)
{
    const struct {
        const char *in;
        int32_t out;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"12abc", 12},
        {"  -7", -7},
        {"+3", 3},
        {"- 3", 0},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"65537", 65537},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CsvFieldToInt(c.in), c.out) << c.in;
}

} // namespace
