// The configuration file reader/writer against real files.
#include "app/ini_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using wd::CIniFile;

namespace {

// Stores the bytes unchanged under a fixed name in dir and returns the path. Buffered data reaches
// the disk when f closes at the end of the scope, so a caller can build a CIniFile from the result
// at once. EXPECT_TRUE stands in for ASSERT_TRUE because ASSERT macros need a function returning
// void.
QString WriteFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("WrenDesk.ini"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Opens without QIODevice::Text, so "\r\n" and byte-order marks come back as stored and the tests
// can compare exact bytes.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Each odd line feeds a case in ReadsWithPrivateProfileRules. LogFlag stands twice in one section
// and flaginfo comes back as FLAGINFO, so changing the order of the lines changes the expected
// results.
const QByteArray kSample = "; WrenDesk settings\r\n"
                           "[SystemInfo]\r\n"
                           "  PassWord = Secret Word  \r\n"
                           "DevicePID=521a\r\n"
                           "Quoted=\"  spaced  \"\r\n"
                           "Empty=\r\n"
                           "\r\n"
                           "[flaginfo]\r\n"
                           "LogFlag=1\r\n"
                           "EraseAllFlag=0\r\n"
                           "Port=5000abc\r\n"
                           "Neg=-3\r\n"
                           "Text=abc\r\n"
                           "Huge=99999999999\r\n"
                           "LogFlag=7\r\n"
                           "[ValueRange]\r\n"
                           "TemperatureMin=-5.5\r\n"
                           "TemperatureMax=4.5e1xyz\r\n"
                           "HumidityMax=abc\r\n"
                           "[FLAGINFO]\r\n"
                           "Later=1\r\n";

} // namespace

TEST(IniFile, ReadsWithPrivateProfileRules)
{
    QTemporaryDir dir;
    // dir is declared first and so outlives ini, which keeps the file in place for all the reads
    // below.
    const CIniFile ini(WriteFile(dir, kSample));
    ASSERT_TRUE(ini.Exists());

    struct StringCase {
        const char *section, *key, *def, *expected;
    };
    const StringCase strings[] = {
        {"SystemInfo", "PassWord", "x", "Secret Word"}, // trimmed both sides
        {"SYSTEMINFO", "password", "x", "Secret Word"}, // names ignore case
        {"SystemInfo", "DevicePID", "x", "521a"},       // value case kept
        {"SystemInfo", "Quoted", "x", "  spaced  "},    // one pair of quotes removed
        {"SystemInfo", "Empty", "x", ""},               // present but empty: not the default
        {"SystemInfo", "Missing", "dflt", "dflt"},
        {"NoSuchSection", "PassWord", "dflt", "dflt"},
        {"SystemInfo", "LogFlag", "dflt", "dflt"}, // keys belong to their own section
    };
    for (const auto &c : strings)
        EXPECT_EQ(ini.GetString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QString::fromLatin1(c.def)),
                  QString::fromLatin1(c.expected))
            << c.section << "/" << c.key;

    struct IntCase {
        const char *key;
        int def;
        int expected;
    };
    const IntCase ints[] = {
        {"LogFlag", 5, 1},                               // first of two equal keys wins
        {"EraseAllFlag", 1, 0}, {"Port", 0, 5000},       // leading digits only
        {"Neg", 9, 0},                                   // no digit first: 0
        {"Text", 9, 0},         {"Huge", 0, 2147483647}, // saturates instead of wrapping
        {"Missing", 42, 42},    {"Later", 3, 3},         // only the first section of a name counts
    };
    // The lookup says FlagInfo while the sample has [flaginfo] and [FLAGINFO]. Both match when
    // case is ignored, yet Later, which stands in the second, still gives its default 3.
    for (const auto &c : ints)
        EXPECT_EQ(ini.GetInt(QStringLiteral("FlagInfo"), QString::fromLatin1(c.key), c.def), c.expected) << c.key;

    EXPECT_FLOAT_EQ(ini.GetFloat(QStringLiteral("ValueRange"), QStringLiteral("TemperatureMin"), QStringLiteral("0.0")),
                    -5.5f);
    // The longest numeric start counts, exponent included: "4.5e1xyz" reads as 4.5e1, which is 45.
    EXPECT_FLOAT_EQ(
        ini.GetFloat(QStringLiteral("ValueRange"), QStringLiteral("TemperatureMax"), QStringLiteral("10.0")), 45.0f);
    // A key that is present but holds no number gives 0, not the default 10. The default is for
    // missing keys, as PPIMax shows below.
    EXPECT_FLOAT_EQ(ini.GetFloat(QStringLiteral("ValueRange"), QStringLiteral("HumidityMax"), QStringLiteral("10.0")),
                    0.0f);
    EXPECT_FLOAT_EQ(ini.GetFloat(QStringLiteral("ValueRange"), QStringLiteral("HumidityMin"), QStringLiteral("0.0")),
                    0.0f);
    EXPECT_FLOAT_EQ(ini.GetFloat(QStringLiteral("ValueRange"), QStringLiteral("PPIMax"), QStringLiteral("10.0")),
                    10.0f);
}

TEST(IniFile, LongStringsKeepAtMost259Characters)
{
    QTemporaryDir dir;
    const QByteArray longValue(400, 'p');
    // The lines end in a bare "\n" here, so this also covers reading a file without carriage
    // returns.
    const CIniFile ini(WriteFile(dir, "[RecentFile]\nParamFile=" + longValue + "\n"));
    const QString v = ini.GetString(QStringLiteral("RecentFile"), QStringLiteral("ParamFile"), QString());
    EXPECT_EQ(v.size(), 259);
    EXPECT_EQ(v, QString(259, u'p'));
    // The limit applies to the default too: 300 characters go in and 259 come back.
    EXPECT_EQ(ini.GetString(QStringLiteral("RecentFile"), QStringLiteral("Missing"), QString(300, u'd')).size(), 259);
}

TEST(IniFile, MissingFileGivesDefaultsAndWritingCreatesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("WrenDesk.ini"));
    CIniFile ini(path);
    EXPECT_FALSE(ini.Exists());
    EXPECT_EQ(ini.GetInt(QStringLiteral("FlagInfo"), QStringLiteral("EraseAllFlag"), 1), 1);

    // An empty value still writes the key, as "ParamFile=", rather than leaving it out or removing
    // it.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("RecentFile"), QStringLiteral("ParamFile"), QString()));
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("RecentFile"), QStringLiteral("CalDataFile"), QStringLiteral("/x/Cal.csv")));
    // A newly created file gets "\r\n" line ends, and the second key joins the section that the
    // first write made.
    EXPECT_EQ(ReadFile(path), QByteArray("[RecentFile]\r\nParamFile=\r\nCalDataFile=/x/Cal.csv\r\n"));
}

TEST(IniFile, WritingUpdatesInPlaceAndKeepsTheRest)
{
    QTemporaryDir dir;
    const QByteArray before = "; comment kept\r\n"
                              "[RecentFile]\r\n"
                              "paramfile = old.csv\r\n"
                              "ParamSysFile=sys.csv\r\n"
                              "\r\n"
                              "[FlagInfo]\r\n"
                              "LogFlag=1\r\n";
    const QString path = WriteFile(dir, before);
    CIniFile ini(path);

    // Someone edits the file after it was read: the write must keep that.
    QFile f(path);
    // The appended line falls into [FlagInfo], the last section of the file, while ini already
    // exists.
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("DebugWinFlag=1\r\n");
    // Closing flushes the line to disk. Without it the next write could work from a file that
    // lacks DebugWinFlag.
    f.close();

    // ParamFile matches the existing "paramfile" whatever its case. The name keeps its spelling
    // and the blank before "=", while everything after "=" is replaced, so "paramfile = old.csv"
    // becomes "paramfile =" plus the new name.
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("RecentFile"), QStringLiteral("ParamFile"), QStringLiteral("新しい.csv")));
    // A new key goes after the last entry of its section and before the blank line that separates
    // it from [FlagInfo].
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("RecentFile"), QStringLiteral("FwFilePathName"), QStringLiteral("fw.zip")));
    // A missing section is added at the end of the file. The line break in the value becomes a
    // blank, since otherwise "b" would turn into a line of its own.
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("GPSDownloadFiles"), QStringLiteral("bootFile"), QStringLiteral("a\nb")));
    EXPECT_EQ(ReadFile(path),
              QByteArray("; comment kept\r\n"
                         "[RecentFile]\r\n"
                         "paramfile =") +
                  QStringLiteral("新しい.csv").toUtf8() +
                  "\r\n"
                  "ParamSysFile=sys.csv\r\n"
                  "FwFilePathName=fw.zip\r\n"
                  "\r\n"
                  "[FlagInfo]\r\n"
                  "LogFlag=1\r\n"
                  "DebugWinFlag=1\r\n"
                  "[GPSDownloadFiles]\r\n"
                  "bootFile=a b\r\n");
    // A fresh object has to get the value from the disk, which proves that the UTF-8 text survives
    // a round trip.
    const CIniFile again(path);
    EXPECT_EQ(again.GetString(QStringLiteral("RecentFile"), QStringLiteral("ParamFile"), QString()),
              QStringLiteral("新しい.csv"));
}

TEST(IniFile, KeepsEncodingAndLineEnds)
{
    QTemporaryDir dir;
    // UTF-16 with a byte-order mark and LF line ends, as some editors save it.
    const QString text = QStringLiteral("[SystemInfo]\nBleAgentApp=エージェント.exe\n");
    QByteArray utf16("\xFF\xFE");
    // Writes each UTF-16 unit low byte first, to match the FF FE mark: "[" (U+005B) becomes 5B 00.
    for (QChar c : text) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    const QString path = WriteFile(dir, utf16);
    CIniFile ini(path);
    EXPECT_EQ(ini.GetString(QStringLiteral("SystemInfo"), QStringLiteral("BleAgentApp"), QString()),
              QStringLiteral("エージェント.exe"));
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("SystemInfo"), QStringLiteral("BleServerIp"), QStringLiteral("127.0.0.1")));
    const QByteArray after = ReadFile(path);
    ASSERT_TRUE(after.startsWith("\xFF\xFE"));
    // Skips the two bytes of the mark and halves the rest, because the length is counted in 16-bit
    // units.
    const QString decoded =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(after.constData() + 2), (after.size() - 2) / 2);
    // The added line takes over the file's "\n" and its UTF-16 encoding. A "\r\n" or UTF-8 bytes
    // here would leave a file of mixed format.
    EXPECT_EQ(decoded, text + QStringLiteral("BleServerIp=127.0.0.1\n"));
}
