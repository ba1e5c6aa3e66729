/*
 * Shows five user values in two group boxes and, in the editable view, moves them between the
 * edits, a file and the band. m_Values is the shared middle: a band reply, an import or a clear
 * fills it and UpdateControls shows it, while save and export first pull the edits back into it
 * through ReadControls. Reading must therefore come before checking, and checking before anything
 * is sent or written. The base class builds the rows; the two views differ only in what they add
 * after it.
 */
#include "params/form_param_user.h"

#include "app/app_core.h"
#include "params/param_transfer.h"
#include "params/edit_ex.h"
#include "params/param_kinds.h"
#include "params/param_store.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>

namespace {
constexpr uint32_t kAckGetUserParam = ParamKindOf(ParamKind::User).getReply;
// Height and weight: up to five digits (plus one), no sign, no point.
const EditExSettings kBodyEdit{5, false, 0, false};
} // namespace

// The poster is moved on to the base form, so post is empty of use in this body. The flag editable
// picks the title only; buttons or read-only state are added by the derived constructors.
CFormParamUserBase::CFormParamUserBase(CWrenDeskCore &core, CBandState &band, CommandPoster post, bool editable, QWidget *parent)
    : CParamForm(core, band, std::move(post), parent)
{
    AddTitle(editable ? QCoreApplication::translate("WrenDesk", "パラメータ設定")
                      : QCoreApplication::translate("WrenDesk", "パラメータ取得"));

    auto *userBox = new QGroupBox(QCoreApplication::translate("WrenDesk", " ・ユーザ情報"), this);
    auto *userGrid = new QGridLayout(userBox);
    AddEditRow(userGrid, 0, kIdHeight, QCoreApplication::translate("WrenDesk", "- 身長："),
               QCoreApplication::translate("WrenDesk", "( 0～250 cm )"), &kBodyEdit);
    AddEditRow(userGrid, 1, kIdWeight, QCoreApplication::translate("WrenDesk", "- 体重："),
               QCoreApplication::translate("WrenDesk", "( 0～250 kg )"), &kBodyEdit);
    AddEditRow(userGrid, 2, kIdAge, QCoreApplication::translate("WrenDesk", "- 年齢："),
               QCoreApplication::translate("WrenDesk", "( 0～120 才 )"), nullptr);
    m_pGrid->addWidget(userBox, 0, 0, 1, 5);

    auto *heatBox = new QGroupBox(QCoreApplication::translate("WrenDesk", "・暑さ指標パラメータ"), this);
    auto *heatGrid = new QGridLayout(heatBox);
    AddEditRow(heatGrid, 0, kIdPractice, QCoreApplication::translate("WrenDesk", "- 運動習慣："),
               QCoreApplication::translate("WrenDesk", "( 0～3 )"), nullptr);
    AddEditRow(heatGrid, 1, kIdHistory, QCoreApplication::translate("WrenDesk", "- 既往歴："),
               QCoreApplication::translate("WrenDesk", "( 0～10 )"), nullptr);
    m_pGrid->addWidget(heatBox, 1, 0, 1, 5);

    // Comes last because it writes to the edits that the rows above create.
    UpdateControls();
}

void CFormParamUserBase::UpdateControls()
{
    ShowFloat(kIdHeight, m_Values.fHeight);
    ShowFloat(kIdWeight, m_Values.fWeight);
    ShowInt(kIdAge, m_Values.nAge);
    ShowInt(kIdPractice, m_Values.nPractice);
    ShowInt(kIdHistory, m_Values.nHistory);
}

// The limits repeat the ranges in the row labels by hand, so change both together. No result is
// taken from the reads here: ReadAndCheck learns of a bad value from CheckUserParam afterwards.
void CFormParamUserBase::ReadControls()
{
    ReadFloat(kIdHeight, m_Values.fHeight, 0, 250);
    ReadFloat(kIdWeight, m_Values.fWeight, 0, 250);
    ReadInt(kIdAge, m_Values.nAge, 0, 120);
    ReadInt(kIdPractice, m_Values.nPractice, 0, 3);
    ReadInt(kIdHistory, m_Values.nHistory, 0, 10);
}

void CFormParamUserBase::OnRecordUpdated(uint32_t code)
{
    if (code != kAckGetUserParam)
        return;
    // The values come from the band's stored record, not from an argument, so the record must be
    // in place before this call. Entries typed but not yet saved are replaced.
    m_Values = DecodeUserParam(ParamRecords(m_band).m_UserParam);
    UpdateControls();
}

// ---- set view ----

CFormParamSet::CFormParamSet(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent)
    : CFormParamUserBase(core, band, std::move(post), true, parent)
{
    AddButtons();
}

bool CFormParamSet::ReadAndCheck()
{
    ReadControls();
    // Each failing field moves the focus to its own edit and then falls out of the switch to the
    // false below; None is the one way to true.
    switch (CheckUserParam(m_Values)) {
    case UserField::None: return true;
    case UserField::Height: FocusControl(kIdHeight); break;
    case UserField::Weight: FocusControl(kIdWeight); break;
    case UserField::Age: FocusControl(kIdAge); break;
    case UserField::Practice: FocusControl(kIdPractice); break;
    case UserField::History: FocusControl(kIdHistory); break;
    }
    return false;
}

void CFormParamSet::OnSave()
{
    if (!ReadAndCheck())
        return;
    // The values are put into a local copy that starts from the stored record, so whatever
    // SaveParamValues leaves alone goes out as the band last reported it, and the stored record is
    // not altered by this step.
    UserParamRecord record = ParamRecords(m_band).m_UserParam;
    SaveParamValues(m_Values, record);
    SendParams(ParamKind::User, RecordBytes(record));
}

void CFormParamSet::OnClear()
{
    m_Values = UserParamValues{};
    UpdateControls();
}

void CFormParamSet::OnImport()
{
    const QString path = AskImportPath();
    if (path.isEmpty())
        return;
    // ImportParamFile runs first, as an argument, and ImportDone gets its result. The edits are
    // refreshed only when ImportDone returns true.
    if (!ImportDone(ParamKind::User, path, ImportParamFile(path, m_Values)))
        return;
    UpdateControls();
}

void CFormParamSet::OnExport()
{
    // Checked before the path is asked for, so a bad entry ends the export without a file dialog.
    if (!ReadAndCheck())
        return;
    const QString path = AskExportPath(ParamKind::User);
    if (path.isEmpty())
        return;
    ExportDone(ParamKind::User, path,
               ExportParamFile(IdentificationFields(), path, m_Values) == ParamExportResult::Written);
}

// ---- get view ----

CFormParamGet::CFormParamGet(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent)
    : CFormParamUserBase(core, band, std::move(post), false, parent)
{
    MakeReadOnly();
}
