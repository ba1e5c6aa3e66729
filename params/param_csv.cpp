/*
 * Reads and writes CSV files that each hold one parameter record, all five kinds through one
 * shared reader and one shared writer. A table of ColumnDef entries gives each column's offset,
 * type and range, and ReadParamCsv and WriteParamCsv walk that table over the record's raw bytes.
 * The public typed functions just pair a record type with its header and table. Reading takes the
 * header, the values and the identification line in that order and stops at the first mismatch.
 * The remaining functions supply the number conversion, file names, recent paths and
 * identification fields used around this.
 */
#include "params/param_csv.h"

#include "app/app_core.h"
#include "params/csv_file.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

// Width and signedness of a field inside the record; StoreField and LoadField must both handle
// each value.
enum class FieldType { U8, U16, I16, U32 };

// One CSV column. The type has to match the member at `offset`, since the bytes are copied without
// any further check: too wide a type would overwrite the neighbouring member.
struct ColumnDef {
    size_t offset;
    FieldType type;
    int64_t min;
    int64_t max;
    // A negative value means there is no extra value, so only extras from 0 up can be expressed.
    int64_t alsoAllowed = -1; // one extra accepted value outside [min, max]
    bool writeSigned = false; // printed as a signed 32-bit value
};

// These headers are compared byte for byte on reading, so a changed letter makes files written
// earlier unreadable. The number and order of names must match the table of the same kind.
constexpr char kUserHeader[] = "Height,Weight,Age,Practice,History\n";
constexpr char kSysHeader[] = "sending_flag,SIMode,beacon_mode,record_mode,sending_interval,Threshold,BeltWarning\n";
constexpr char kPwiHeader[] = "job_grade,pulse_delta,blood_delta\n";
constexpr char kModeHeader[] = "compatible_flag,job_intensity\n";
// "Humidity" stands here twice. Columns are matched by position, not by name: the tenth goes to
// the Humidity member and the sixteenth to HumidityOffset.
constexpr char kCalHeader[] = "AccelerationX,AccelerationY,AccelerationZ,GeomagneX,GeomagneY,GeomagneZ,GyroX,GyroY,"
                              "GyroZ,Humidity,Optical,Pressure,Temp,WBGT,Temperature,Humidity,PulseGain,PulseOffset\n";

// Columns in header order.
const ColumnDef kUserFields[] = {
    {offsetof(UserParamRecord, Height), FieldType::U16, 0, 2500},
    {offsetof(UserParamRecord, Weight), FieldType::U16, 0, 2500},
    {offsetof(UserParamRecord, Age), FieldType::U8, 0, 120},
    {offsetof(UserParamRecord, Practice), FieldType::U8, 0, 3},
    {offsetof(UserParamRecord, History), FieldType::U8, 0, 10},
};
// beacon_mode shows the extra value at work: 0 to 3 and 80 are accepted, 4 to 79 are not.
const ColumnDef kSysFields[] = {
    {offsetof(SysParamRecord, sending_flag), FieldType::U8, 0, 2},
    {offsetof(SysParamRecord, SIMode), FieldType::U8, 0, 1},
    {offsetof(SysParamRecord, beacon_mode), FieldType::U8, 0, 3, 80},
    {offsetof(SysParamRecord, record_mode), FieldType::U8, 0, 1},
    {offsetof(SysParamRecord, sending_interval), FieldType::U8, 0, 2},
    {offsetof(SysParamRecord, Threshold), FieldType::U8, 0, 4},
    {offsetof(SysParamRecord, BeltWarning), FieldType::U16, 3, 30},
};
const ColumnDef kPwiFields[] = {
    {offsetof(PwiParamRecord, job_grade), FieldType::U8, 0, 4},
    {offsetof(PwiParamRecord, pulse_delta), FieldType::U8, 0, 2},
    {offsetof(PwiParamRecord, blood_delta), FieldType::U8, 0, 2},
};
const ColumnDef kModeFields[] = {
    {offsetof(ModeParamRecord, compatible_flag), FieldType::U8, 0, 4},
    {offsetof(ModeParamRecord, job_intensity), FieldType::U8, 0, 1},
};
// PulseOffset is an unsigned member that is printed as signed. Its -1 is the "no extra value"
// mark, not an accepted input: "-1" in a file is loaded back as 4294967295 and fails the upper
// limit of 1000000.
const ColumnDef kCalFields[] = {
    {offsetof(CalDataRecord, AccelerationX), FieldType::I16, -2048, 2048},
    {offsetof(CalDataRecord, AccelerationY), FieldType::I16, -2048, 2048},
    {offsetof(CalDataRecord, AccelerationZ), FieldType::I16, -2048, 2048},
    {offsetof(CalDataRecord, GeomagneX), FieldType::I16, -3200, 3200},
    {offsetof(CalDataRecord, GeomagneY), FieldType::I16, -3200, 3200},
    {offsetof(CalDataRecord, GeomagneZ), FieldType::I16, -3200, 3200},
    {offsetof(CalDataRecord, GyroX), FieldType::I16, -2048, 2048},
    {offsetof(CalDataRecord, GyroY), FieldType::I16, -2048, 2048},
    {offsetof(CalDataRecord, GyroZ), FieldType::I16, -2048, 2048},
    {offsetof(CalDataRecord, Humidity), FieldType::I16, -100, 100},
    {offsetof(CalDataRecord, Optical), FieldType::I16, -1000, 1000},
    {offsetof(CalDataRecord, Pressure), FieldType::I16, -10000, 10000},
    {offsetof(CalDataRecord, Temp), FieldType::I16, -100, 100},
    {offsetof(CalDataRecord, WBGT), FieldType::U8, 0, 200},
    {offsetof(CalDataRecord, Temperature), FieldType::I16, -1000, 1000},
    {offsetof(CalDataRecord, HumidityOffset), FieldType::I16, -1000, 1000},
    {offsetof(CalDataRecord, PulseGain), FieldType::I16, 1, 1000},
    {offsetof(CalDataRecord, PulseOffset), FieldType::U32, 0, 1000000, -1, true},
};

// Stores the low bits of `value` that fit the field.
void StoreField(uint8_t *record, const ColumnDef &f, int32_t value)
{
    // Conversion to unsigned is defined for negative numbers and keeps their two's complement
    // bits, so one 16-bit case serves both signednesses: -5 is stored as 0xFFFB, and LoadField
    // reads it as -5 for I16 and 65531 for U16.
    const uint32_t bits = static_cast<uint32_t>(value);
    switch (f.type) {
    case FieldType::U8: {
        const uint8_t v = static_cast<uint8_t>(bits);
        std::memcpy(record + f.offset, &v, 1);
        break;
    }
    case FieldType::U16:
    case FieldType::I16: {
        const uint16_t v = static_cast<uint16_t>(bits);
        std::memcpy(record + f.offset, &v, 2);
        break;
    }
    case FieldType::U32: std::memcpy(record + f.offset, &bits, 4); break;
    }
}

// The stored value, read with the field's own signedness.
int64_t LoadField(const uint8_t *record, const ColumnDef &f)
{
    // The result is 64 bits wide so that a full U32 and a negative I16 can be compared with the
    // same int64_t limits. memcpy avoids an unaligned access if a member does not lie on its
    // natural boundary.
    switch (f.type) {
    case FieldType::U8: return record[f.offset];
    case FieldType::U16: {
        uint16_t v;
        std::memcpy(&v, record + f.offset, 2);
        return v;
    }
    case FieldType::I16: {
        int16_t v;
        std::memcpy(&v, record + f.offset, 2);
        return v;
    }
    case FieldType::U32: {
        uint32_t v;
        std::memcpy(&v, record + f.offset, 4);
        return v;
    }
    }
    return 0;
}

bool InRange(const ColumnDef &f, int64_t v)
{
    return (v >= f.min && v <= f.max) || (f.alsoAllowed >= 0 && v == f.alsoAllowed);
}

// One line without its end; LF-only and CR LF files read the same.
bool ReadOneLine(QFile &file, QByteArray &line)
{
    // False means the end of the file only. A blank line gives true with an empty `line`, which
    // the callers then refuse by its content or field count. A last line without a line end is
    // read normally.
    if (file.atEnd())
        return false;
    line = file.readLine();
    if (line.endsWith("\r\n"))
        line.chop(2);
    else if (line.endsWith('\n'))
        line.chop(1);
    return true;
}

int ReadParamCsv(const QString &path, const char *header, std::span<const ColumnDef> fields, uint8_t *record,
                 QStringList &idFields)
{
    // Emptied first and filled only at the very end, so after a failure the list is empty and
    // never holds fields from an earlier file.
    idFields.clear();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return kParamReadNoFile;

    QByteArray line;
    if (!ReadOneLine(file, line))
        return kParamReadNoFile;
    // The line end is put back because the header constants include it; this way a CR LF file
    // matches too.
    if (line + '\n' != QByteArray(header))
        return kParamReadFormatError;

    if (!ReadOneLine(file, line))
        return kParamReadFormatError;
    const QList<QByteArray> values = line.split(',');
    // The count must be exact: a trailing comma adds an empty field and makes the line a format
    // error.
    if (values.size() != static_cast<qsizetype>(fields.size()))
        return kParamReadFormatError;
    // All columns are stored before any is checked, because the ranges apply to the values as the
    // record holds them. A weight of -1 becomes 65535 in its U16 member and fails the limit of
    // 2500. On failure the caller's record has therefore already been changed.
    for (size_t i = 0; i < fields.size(); ++i)
        StoreField(record, fields[i], CsvFieldToInt(values[static_cast<qsizetype>(i)]));
    for (const ColumnDef &f : fields)
        if (!InRange(f, LoadField(record, f)))
            return kParamReadFormatError;

    if (!ReadOneLine(file, line))
        return kParamReadFormatError;
    const QList<QByteArray> ids = line.split(',');
    // The four texts are returned as they stand, with the leading "*" of the first one that the
    // writer puts there. A comma inside the serial number would give five fields and be refused.
    // Lines after this one are not read.
    if (ids.size() != 4)
        return kParamReadFormatError;
    for (const QByteArray &id : ids)
        idFields.append(QString::fromLocal8Bit(id));
    return kParamReadOk;
}

bool WriteParamCsv(const QStringList &idFields, const QString &path, const char *header,
                   std::span<const ColumnDef> fields, const uint8_t *record)
{
    // Tested before the file is opened, so a wrong list cannot create or replace a file.
    if (idFields.size() != 4)
        return false;
    CCSVFile csv;
    if (!csv.Open(path, QByteArray(header)))
        return false;
    QByteArray data;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            data += ',';
        const int64_t v = LoadField(record, fields[i]);
        // A stored 0xFFFFFFFF is printed as -1 when writeSigned is set and as 4294967295
        // otherwise. Values are written as the record holds them, without a range check.
        data += fields[i].writeSigned ? QByteArray::number(static_cast<int32_t>(v)) : QByteArray::number(v);
    }
    data += '\n';
    csv.WriteLine(data);
    // Only entries 1 and 3 are used; the labels are fixed text. The two-argument form of arg
    // replaces both places in one pass, so a "%2" inside the serial number is not taken for a
    // placeholder.
    csv.WriteLine(QStringLiteral("*serial number,%1,timestamp,%2\n").arg(idFields[1], idFields[3]));
    if (!csv.Close()) {
        // Never "保存完了!" for a file that is not on disk as written.
        ShowWriteFailure(path, csv.ErrorCode());
        return false;
    }
    return true;
}

// Gives the shared reader and writer byte access to any record type. The offsets in the tables
// count from this address, so the record passed in must be of the type the table was written for.
template <typename R>
uint8_t *Bytes(R &r)
{
    return reinterpret_cast<uint8_t *>(&r);
}
template <typename R>
const uint8_t *Bytes(const R &r)
{
    return reinterpret_cast<const uint8_t *>(&r);
}

} // namespace

int32_t CsvFieldToInt(const QByteArray &field)
{
    const QByteArray z(field); // constData() is NUL-terminated
    errno = 0;
    // strtoll is used because long has only 32 bits on Windows, where the comparisons below could
    // never be true. "12.9" gives 12, an empty field 0, and 99999999999 is cut to 2147483647.
    const long long v = std::strtoll(z.constData(), nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Header, table and record type must belong to the same kind here and in the functions below. The
// compiler cannot notice a mix-up, since the record is passed on as bytes.
int ReadUserParamCsv(const QString &path, UserParamRecord &r, QStringList &ids)
{
    return ReadParamCsv(path, kUserHeader, kUserFields, Bytes(r), ids);
}
int ReadSysParamCsv(const QString &path, SysParamRecord &r, QStringList &ids)
{
    return ReadParamCsv(path, kSysHeader, kSysFields, Bytes(r), ids);
}
int ReadPwiParamCsv(const QString &path, PwiParamRecord &r, QStringList &ids)
{
    return ReadParamCsv(path, kPwiHeader, kPwiFields, Bytes(r), ids);
}
int ReadModeParamCsv(const QString &path, ModeParamRecord &r, QStringList &ids)
{
    return ReadParamCsv(path, kModeHeader, kModeFields, Bytes(r), ids);
}
int ReadCalDataCsv(const QString &path, CalDataRecord &r, QStringList &ids)
{
    return ReadParamCsv(path, kCalHeader, kCalFields, Bytes(r), ids);
}

bool WriteUserParamCsv(const QStringList &ids, const QString &path, UserParamRecord r)
{
    return WriteParamCsv(ids, path, kUserHeader, kUserFields, Bytes(r));
}
bool WriteSysParamCsv(const QStringList &ids, const QString &path, SysParamRecord r)
{
    return WriteParamCsv(ids, path, kSysHeader, kSysFields, Bytes(r));
}
bool WritePwiParamCsv(const QStringList &ids, const QString &path, PwiParamRecord r)
{
    return WriteParamCsv(ids, path, kPwiHeader, kPwiFields, Bytes(r));
}
bool WriteModeParamCsv(const QStringList &ids, const QString &path, ModeParamRecord r)
{
    return WriteParamCsv(ids, path, kModeHeader, kModeFields, Bytes(r));
}
bool WriteCalDataCsv(const QStringList &ids, const QString &path, CalDataRecord r)
{
    return WriteParamCsv(ids, path, kCalHeader, kCalFields, Bytes(r));
}

// Returns the same constants that the readers compare with. They are static, so the pointer stays
// valid and must not be freed.
const char *ParamCsvHeader(ParamKind kind)
{
    switch (kind) {
    case ParamKind::User: return kUserHeader;
    case ParamKind::System: return kSysHeader;
    case ParamKind::WorkIntensity: return kPwiHeader;
    case ParamKind::Mode: return kModeHeader;
    case ParamKind::Calibration: return kCalHeader;
    }
    return "";
}

// Kind and serial number make the name: User with serial "123" in C:/work gives
// C:\work\Param_123.csv on Windows. The serial number is inserted unchanged.
QString DefaultParamFileName(ParamKind kind, const QString &workDir, const QString &serialNo)
{
    const char *prefix = "";
    switch (kind) {
    case ParamKind::User: prefix = "Param_"; break;
    case ParamKind::System: prefix = "ParamSys_"; break;
    case ParamKind::WorkIntensity: prefix = "ParamPWI_"; break;
    case ParamKind::Mode: prefix = "Mode_"; break;
    case ParamKind::Calibration: prefix = "Cal_"; break;
    }
    return QDir::toNativeSeparators(workDir + QLatin1Char('/') + QLatin1String(prefix) + serialNo +
                                    QStringLiteral(".csv"));
}

// Returns a reference into `core`, so a caller can assign the new path through it; it must not be
// kept longer than `core` lives.
QString &RecentParamPath(CWrenDeskCore &core, ParamKind kind)
{
    switch (kind) {
    case ParamKind::User: return core.m_strParamFile;
    case ParamKind::System: return core.m_strParamSysFile;
    case ParamKind::WorkIntensity: return core.m_strParamPwiFile;
    case ParamKind::Mode: return core.m_strModeFile;
    case ParamKind::Calibration: break;
    }
    return core.m_strCalDataFile;
}

// The order matters: WriteParamCsv takes the serial number from index 1 and the time from index 3,
// and refuses a list that does not have four entries.
QStringList MakeIdentificationFields(const QString &serialNo, const QDateTime &now)
{
    return {QStringLiteral("serial number"), serialNo, QStringLiteral("timestamp"),
            now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
}
