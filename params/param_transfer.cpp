/*
 * Moves parameter values between a set view, the CSV files and the band's record. The templates
 * Export, Import and Save each hold one flow for every kind; the public overloads only supply the
 * record type and the CSV reader or writer. Values on their way out must pass ParamValuesPass
 * before they are encoded, and values read from a file are decoded through SetViewValues. Sending
 * a saved record is left to the caller.
 */
#include "params/param_transfer.h"

UserParamValues SetViewValues(const UserParamRecord &r) { return DecodeUserParam(r); }
PwiParamValues SetViewValues(const PwiParamRecord &r) { return DecodePwiParam(r); }
// The entry count limits the list index: a beacon mode whose index is not below it decodes to -1,
// no selection.
SysParamValues SetViewValues(const SysParamRecord &r) { return DecodeSysParam(r, kSysSetBeaconEntries); }
ModeParamValues SetViewValues(const ModeParamRecord &r) { return DecodeModeParam(r); }
CalDataValues SetViewValues(const CalDataRecord &r) { return DecodeCalData(r); }

bool ParamValuesPass(const UserParamValues &v) { return CheckUserParam(v) == UserField::None; }
bool ParamValuesPass(const PwiParamValues &v) { return CheckPwiParam(v) == PwiField::None; }
bool ParamValuesPass(const SysParamValues &v) { return CheckSysParam(v) == SysField::None; }
// The mode view has only a list and a check box: nothing to refuse.
bool ParamValuesPass(const ModeParamValues &) { return true; }
bool ParamValuesPass(const CalDataValues &v) { return CheckCalData(v) == CalField::None; }

namespace {

// One name for the encoders lets the templates pick by argument type. These overloads must stay
// above the templates: argument-dependent lookup does not search an unnamed namespace, so one
// declared later would not be found.
void Encode(const UserParamValues &v, UserParamRecord &r) { EncodeUserParam(v, r); }
void Encode(const PwiParamValues &v, PwiParamRecord &r) { EncodePwiParam(v, r); }
void Encode(const SysParamValues &v, SysParamRecord &r) { EncodeSysParam(v, r); }
void Encode(const ModeParamValues &v, ModeParamRecord &r) { EncodeModeParam(v, r); }
void Encode(const CalDataValues &v, CalDataRecord &r) { EncodeCalData(v, r); }

template <typename Record, typename Values, typename Writer>
ParamExportResult Export(const QStringList &ids, const QString &path, const Values &values, Writer write)
{
    // Checked before the writer runs, so refused values never touch a file already at that path.
    if (!ParamValuesPass(values))
        return ParamExportResult::Refused;
    Record record{};
    Encode(values, record);
    return write(ids, path, record) ? ParamExportResult::Written : ParamExportResult::WriteFailed;
}

// No range check is made here; Save and Export make it when the values are used.
template <typename Record, typename Values, typename Reader>
int Import(const QString &path, Values &values, Reader read)
{
    Record record{};
    QStringList ids;
    const int result = read(path, record, ids);
    // Whatever a failed read left in the record is dropped, and the reader's code goes back
    // unchanged.
    if (result == kParamReadOk)
        values = SetViewValues(record);
    return result;
}

template <typename Record, typename Values>
bool Save(const Values &values, Record &bandRecord)
{
    if (!ParamValuesPass(values))
        return false;
    // Encode sets only the decoded fields: a height of 170.3 puts 1703 in Height.
    Encode(values, bandRecord);
    return true;
}

} // namespace

ParamExportResult ExportParamFile(const QStringList &ids, const QString &path, const UserParamValues &v)
{
    // The record type is named because no argument of Export lets the compiler deduce it.
    return Export<UserParamRecord>(ids, path, v, WriteUserParamCsv);
}
ParamExportResult ExportParamFile(const QStringList &ids, const QString &path, const PwiParamValues &v)
{
    return Export<PwiParamRecord>(ids, path, v, WritePwiParamCsv);
}
ParamExportResult ExportParamFile(const QStringList &ids, const QString &path, const SysParamValues &v)
{
    return Export<SysParamRecord>(ids, path, v, WriteSysParamCsv);
}
ParamExportResult ExportParamFile(const QStringList &ids, const QString &path, const ModeParamValues &v)
{
    return Export<ModeParamRecord>(ids, path, v, WriteModeParamCsv);
}
ParamExportResult ExportParamFile(const QStringList &ids, const QString &path, const CalDataValues &v)
{
    return Export<CalDataRecord>(ids, path, v, WriteCalDataCsv);
}

int ImportParamFile(const QString &path, UserParamValues &v)
{
    return Import<UserParamRecord>(path, v, ReadUserParamCsv);
}
int ImportParamFile(const QString &path, PwiParamValues &v) { return Import<PwiParamRecord>(path, v, ReadPwiParamCsv); }
int ImportParamFile(const QString &path, SysParamValues &v) { return Import<SysParamRecord>(path, v, ReadSysParamCsv); }
int ImportParamFile(const QString &path, ModeParamValues &v)
{
    return Import<ModeParamRecord>(path, v, ReadModeParamCsv);
}
int ImportParamFile(const QString &path, CalDataValues &v) { return Import<CalDataRecord>(path, v, ReadCalDataCsv); }

// Here the caller's record is itself an argument, so both types are deduced.
bool SaveParamValues(const UserParamValues &v, UserParamRecord &r) { return Save(v, r); }
bool SaveParamValues(const PwiParamValues &v, PwiParamRecord &r) { return Save(v, r); }
bool SaveParamValues(const SysParamValues &v, SysParamRecord &r) { return Save(v, r); }
bool SaveParamValues(const ModeParamValues &v, ModeParamRecord &r) { return Save(v, r); }
bool SaveParamValues(const CalDataValues &v, CalDataRecord &r) { return Save(v, r); }
