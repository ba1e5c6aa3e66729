/*
 * Shows and edits the three work-intensity parameters. Values travel from the band's stored record
 * through DecodePwiParam into m_Values and on into the fields; a save goes the other way, from the
 * fields through a check into a record whose bytes are sent. Import and export exchange m_Values
 * with a file. The base class builds the fields and takes in new records, the set view adds the
 * actions, and the get view makes the same fields read-only.
 */
#include "params/form_param_pwi.h"

#include "app/app_core.h"
#include "params/param_transfer.h"
#include "params/param_kinds.h"
#include "params/param_store.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {
constexpr uint32_t kAckGetPwiParam = ParamKindOf(ParamKind::WorkIntensity).getReply;
} // namespace

CFormParamPwiBase::CFormParamPwiBase(CWrenDeskCore &core, CBandState &band, CommandPoster post, bool editable, QWidget *parent)
    : CParamForm(core, band, std::move(post), parent)
{
    AddTitle(editable ? QCoreApplication::translate("WrenDesk", "パラメータ設定")
                      : QCoreApplication::translate("WrenDesk", "パラメータ取得"));
    // The legend beside each field names what every value means.
    AddEditRow(
        m_pGrid, 0, kIdJobGrade, QCoreApplication::translate("WrenDesk", "- 身体作業強度："),
        QCoreApplication::translate("WrenDesk", "0：安静　1：軽作業　2：中程度の作業　3：重作業　4：非常に重い作業"),
        nullptr);
    AddEditRow(m_pGrid, 1, kIdPulseDelta, QCoreApplication::translate("WrenDesk", "- 脈拍数の閾値の補正値："),
               QCoreApplication::translate("WrenDesk", "0：補正なし　1：閾値 -5　2：閾値 -10"), nullptr);
    AddEditRow(m_pGrid, 2, kIdBloodDelta, QCoreApplication::translate("WrenDesk", "- 血行指標の閾値："),
               QCoreApplication::translate("WrenDesk", "0：閾値 30　1：閾値 -1（閾値無効）　2：閾値 -5"), nullptr);
    UpdateControls();
}

void CFormParamPwiBase::UpdateControls()
{
    ShowInt(kIdJobGrade, m_Values.nJobGrade);
    ShowInt(kIdPulseDelta, m_Values.nPulseDelta);
    ShowInt(kIdBloodDelta, m_Values.nBloodDelta);
}

void CFormParamPwiBase::ReadControls()
{
    // The bounds follow the legends beside the fields: grades 0 to 4, and settings 0 to 2 for both
    // thresholds. A new choice needs its legend and its bound changed together.
    ReadInt(kIdJobGrade, m_Values.nJobGrade, 0, 4);
    ReadInt(kIdPulseDelta, m_Values.nPulseDelta, 0, 2);
    ReadInt(kIdBloodDelta, m_Values.nBloodDelta, 0, 2);
}

void CFormParamPwiBase::OnRecordUpdated(uint32_t code)
{
    // Other reply codes leave the form alone, so they cannot disturb values being typed. The
    // matching reply replaces whatever the fields hold.
    if (code != kAckGetPwiParam)
        return;
    m_Values = DecodePwiParam(ParamRecords(m_band).m_PwiParam);
    UpdateControls();
}

CFormParamSetEx::CFormParamSetEx(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent)
    : CFormParamPwiBase(core, band, std::move(post), true, parent)
{
    AddButtons();
}

bool CFormParamSetEx::ReadAndCheck()
{
    ReadControls();
    // The reported field gets the focus, and the false result stops a save or export before
    // anything is sent or written.
    switch (CheckPwiParam(m_Values)) {
    case PwiField::None: return true;
    case PwiField::JobGrade: FocusControl(kIdJobGrade); break;
    case PwiField::PulseDelta: FocusControl(kIdPulseDelta); break;
    case PwiField::BloodDelta: FocusControl(kIdBloodDelta); break;
    }
    return false;
}

void CFormParamSetEx::OnSave()
{
    if (!ReadAndCheck())
        return;
    // The form's values are put into a local copy of the band's record, and the bytes of that copy
    // are sent.
    PwiParamRecord record = ParamRecords(m_band).m_PwiParam;
    SaveParamValues(m_Values, record);
    SendParams(ParamKind::WorkIntensity, RecordBytes(record));
}

void CFormParamSetEx::OnClear()
{
    // Resets the form alone; nothing goes to the band until a save.
    m_Values = PwiParamValues{};
    UpdateControls();
}

void CFormParamSetEx::OnImport()
{
    const QString path = AskImportPath();
    if (path.isEmpty())
        return;
    if (!ImportDone(ParamKind::WorkIntensity, path, ImportParamFile(path, m_Values)))
        return;
    // The import fills m_Values, not the fields. Without this refresh the next save would read the
    // old field contents back over the imported values.
    UpdateControls();
}

void CFormParamSetEx::OnExport()
{
    if (!ReadAndCheck())
        return;
    const QString path = AskExportPath(ParamKind::WorkIntensity);
    if (path.isEmpty())
        return;
    ExportDone(ParamKind::WorkIntensity, path,
               ExportParamFile(IdentificationFields(), path, m_Values) == ParamExportResult::Written);
}

CFormParamGetEx::CFormParamGetEx(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent)
    : CFormParamPwiBase(core, band, std::move(post), false, parent)
{
    MakeReadOnly();
}
