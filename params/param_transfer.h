#pragma once
// The set views' Import, Export and Save, without the widgets. The views and
// wrendesk-cli run the same routines, so a file written by `params get -o` is
// the file the view's Export writes for the same band, and `params set` sends
// what Import followed by Save sends.
//
// - What a set view shows for a band's record: the record decoded as the set
//   view decodes it (an advertising mode the set view's list does not have, or
//   a period beyond its list, leaves the list without a selection). Decoded
//   values need no trip through the edit texts: a record holds at most five
//   digits and one decimal, which the view's six significant digits keep.
// - Export: the shown values pass the view's range check (else nothing is
//   written) and are encoded into an empty record, whose kept bytes are zero.
// - Import: the file is read into an empty record and decoded as above.
// - Save: the values pass the range check and are encoded into the band's
//   record, whose kept bytes are those of the band's last reply.
#include "params/param_csv.h"
#include "params/param_values.h"

#include <QString>
#include <QStringList>

enum class ParamExportResult { Written, Refused, WriteFailed };

UserParamValues SetViewValues(const UserParamRecord &record);
PwiParamValues SetViewValues(const PwiParamRecord &record);
SysParamValues SetViewValues(const SysParamRecord &record);
ModeParamValues SetViewValues(const ModeParamRecord &record);
CalDataValues SetViewValues(const CalDataRecord &record);

// True when the set view's range check lets the values through.
bool ParamValuesPass(const UserParamValues &values);
bool ParamValuesPass(const PwiParamValues &values);
bool ParamValuesPass(const SysParamValues &values);
bool ParamValuesPass(const ModeParamValues &values);
bool ParamValuesPass(const CalDataValues &values);

ParamExportResult ExportParamFile(const QStringList &idFields, const QString &path, const UserParamValues &values);
ParamExportResult ExportParamFile(const QStringList &idFields, const QString &path, const PwiParamValues &values);
ParamExportResult ExportParamFile(const QStringList &idFields, const QString &path, const SysParamValues &values);
ParamExportResult ExportParamFile(const QStringList &idFields, const QString &path, const ModeParamValues &values);
ParamExportResult ExportParamFile(const QStringList &idFields, const QString &path, const CalDataValues &values);

// A ParamReadResult; `values` changes only on kParamReadOk.
int ImportParamFile(const QString &path, UserParamValues &values);
int ImportParamFile(const QString &path, PwiParamValues &values);
int ImportParamFile(const QString &path, SysParamValues &values);
int ImportParamFile(const QString &path, ModeParamValues &values);
int ImportParamFile(const QString &path, CalDataValues &values);

// False (record untouched) when the range check refuses the values.
bool SaveParamValues(const UserParamValues &values, UserParamRecord &bandRecord);
bool SaveParamValues(const PwiParamValues &values, PwiParamRecord &bandRecord);
bool SaveParamValues(const SysParamValues &values, SysParamRecord &bandRecord);
bool SaveParamValues(const ModeParamValues &values, ModeParamRecord &bandRecord);
bool SaveParamValues(const CalDataValues &values, CalDataRecord &bandRecord);
