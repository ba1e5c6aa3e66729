#pragma once
// The five parameter CSV files: one header line, one data line, one line of
// identification fields ("*serial number,<sn>,timestamp,<time>").
//
// Readers return 0 on success, 1 when the file cannot be opened or holds no
// line at all, 2 on a format error (header text, field count, a value out of
// range, a missing line). They write only the interpreted fields of the
// record, so the caller's kept bytes survive; after a non-zero result the
// record may be partly filled and must be discarded.
//
// Writers need exactly four identification fields ("serial number", <sn>,
// "timestamp", <time>); they return false, creating nothing, otherwise, and
// false when the file cannot be created (CCSVFile has then told the user).
#include "params/param_records.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class CWrenDeskCore;

enum class ParamKind { User, System, WorkIntensity, Mode, Calibration };

enum ParamReadResult : int { kParamReadOk = 0, kParamReadNoFile = 1, kParamReadFormatError = 2 };

int ReadUserParamCsv(const QString &path, UserParamRecord &record, QStringList &idFields);
int ReadSysParamCsv(const QString &path, SysParamRecord &record, QStringList &idFields);
int ReadPwiParamCsv(const QString &path, PwiParamRecord &record, QStringList &idFields);
int ReadModeParamCsv(const QString &path, ModeParamRecord &record, QStringList &idFields);
int ReadCalDataCsv(const QString &path, CalDataRecord &record, QStringList &idFields);

bool WriteUserParamCsv(const QStringList &idFields, const QString &path, UserParamRecord record);
bool WriteSysParamCsv(const QStringList &idFields, const QString &path, SysParamRecord record);
bool WritePwiParamCsv(const QStringList &idFields, const QString &path, PwiParamRecord record);
bool WriteModeParamCsv(const QStringList &idFields, const QString &path, ModeParamRecord record);
bool WriteCalDataCsv(const QStringList &idFields, const QString &path, CalDataRecord record);

// The kind's header line, "\n" included.
const char *ParamCsvHeader(ParamKind kind);

// The name the export dialog proposes: <workDir>/Param_<sn>.csv and so on.
QString DefaultParamFileName(ParamKind kind, const QString &workDir, const QString &serialNo);

// The application's recent path of the kind ("ParamFile", ...).
QString &RecentParamPath(CWrenDeskCore &core, ParamKind kind);

// {"serial number", serialNo, "timestamp", "yyyy-MM-dd HH:mm:ss" of `now`}.
QStringList MakeIdentificationFields(const QString &serialNo, const QDateTime &now);

// The C library's decimal string-to-integer conversion as the readers use it:
// leading white space and one sign allowed, stops at the first non-digit, no
// digits gives 0, and results beyond 32 bits saturate.
int32_t CsvFieldToInt(const QByteArray &field);
