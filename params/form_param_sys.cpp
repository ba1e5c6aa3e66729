/*
 * Shows and edits the system parameters as check boxes, lists and number fields. A stored record
 * is decoded into m_Values, which UpdateControls copies to the controls; ReadControls copies them
 * back before a save or export. The base class builds one layout for both views, but the list of
 * beacon entries depends on whether the view is editable. The set view adds checking, sending and
 * file transfer, and the get view only displays what the band reported.
 */
#include "params/form_param_sys.h"

#include "app/app_core.h"
#include "params/param_transfer.h"
#include "params/param_kinds.h"
#include "params/param_store.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {
constexpr uint32_t kAckGetSysParam = ParamKindOf(ParamKind::System).getReply;
} // namespace

// The same flag picks the entry count given to DecodeSysParam and the list filled further down, so
// a change to either beacon list must keep the count in step.
CFormParamSysBase::CFormParamSysBase(CWrenDeskCore &core, CBandState &band, CommandPoster post, bool editable, QWidget *parent)
    : CParamForm(core, band, std::move(post), parent),
      m_nBeaconEntries(editable ? kSysSetBeaconEntries : kSysGetBeaconEntries)
{
    AddTitle(editable ? QCoreApplication::translate("WrenDesk", "パラメータ設定")
                      : QCoreApplication::translate("WrenDesk", "パラメータ取得"));
    // Both helpers capture row by reference and advance it after placing their control, so the
    // order of the calls is the order on screen: the first check box lands in row 0 and the belt
    // warning in row 6.
    int row = 0;
    auto addCheck = [&](int id, const QString &heading, const QString &text) {
        AddLabel(m_pGrid, row, 0, heading);
        auto *box = new QCheckBox(text, this);
        box->setAccessibleName(text);
        m_pGrid->addWidget(box, row++, 1, 1, 3);
        Register(id, box);
    };
    auto addCombo = [&](int id, const QString &heading, const QStringList &entries) {
        QLabel *label = AddLabel(m_pGrid, row, 0, heading);
        auto *combo = new QComboBox(this);
        combo->addItems(entries);
        // A list has no caption of its own, so it takes the heading as its accessible name, where
        // a check box uses its own text.
        combo->setAccessibleName(heading);
        label->setBuddy(combo);
        m_pGrid->addWidget(combo, row++, 1, 1, 3);
        Register(id, combo);
    };

    addCheck(kIdStore96ms, QCoreApplication::translate("WrenDesk", "・蓄積設定"),
             QCoreApplication::translate("WrenDesk", "96ミリ秒毎にストレージへ蓄積 "));
    addCheck(kIdSiMode, QCoreApplication::translate("WrenDesk", "・状況指数モード"),
             QCoreApplication::translate("WrenDesk", "状況指数設定モード"));
    // The position in the list is the value kept in nBeaconIndex, so reordering entries changes
    // what a selection means.
    if (editable)
        addCombo(kIdBeacon, QCoreApplication::translate("WrenDesk", "・アドバタイズ設定"),
                 {QStringLiteral("OFF"), QStringLiteral("Beacon setting1"), QStringLiteral("Beacon setting2"),
                  QStringLiteral("Beacon setting3")});
    else
        addCombo(kIdBeacon, QCoreApplication::translate("WrenDesk", "・アドバタイズ設定"),
                 {QStringLiteral("OFF"), QStringLiteral("iBeacon type1"), QStringLiteral("iBeacon type2"),
                  QStringLiteral("iBeacon type3"), QStringLiteral("WR2")});
    addCheck(kIdRecordMode, QCoreApplication::translate("WrenDesk", "・記録設定"),
             QCoreApplication::translate("WrenDesk", "連続記録モード"));
    addCombo(kIdInterval, QCoreApplication::translate("WrenDesk", "・詳細データ周期"),
             {QCoreApplication::translate("WrenDesk", "１秒毎に送信しストレージへ蓄積"),
              QCoreApplication::translate("WrenDesk", "３０秒毎に送信しストレージへ蓄積"),
              QCoreApplication::translate("WrenDesk", "１分毎に送信しストレージへ蓄積")});
    AddEditRow(m_pGrid, row++, kIdThreshold, QCoreApplication::translate("WrenDesk", "・通知閾値"),
               QCoreApplication::translate("WrenDesk", "( 0～4 )"), nullptr);
    AddEditRow(m_pGrid, row++, kIdBeltWarning, QCoreApplication::translate("WrenDesk", "・ベルトを締め直す警告"),
               QCoreApplication::translate("WrenDesk", "( 3～30分 )"), nullptr);
}

// Gives null when the id belongs to another kind of widget. The callers use the result directly,
// so each id must stay registered with the type asked for here.
QCheckBox *CFormParamSysBase::Check(int id) const { return qobject_cast<QCheckBox *>(Control(id)); }
QComboBox *CFormParamSysBase::Combo(int id) const { return qobject_cast<QComboBox *>(Control(id)); }

// Replaces all of m_Values, including anything not yet saved, and then refreshes the controls.
// Both a reply from the band and the clear action come through here.
void CFormParamSysBase::Decode(const SysParamRecord &record)
{
    m_Values = DecodeSysParam(record, m_nBeaconEntries);
    UpdateControls();
}

void CFormParamSysBase::UpdateControls()
{
    Check(kIdStore96ms)->setChecked(m_Values.bStore96ms);
    Check(kIdSiMode)->setChecked(m_Values.bSiMode);
    Check(kIdRecordMode)->setChecked(m_Values.bRecordMode);
    // An index the list does not have leaves it without a selection.
    auto select = [](QComboBox *combo, int index) {
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    };
    // An index of 4 selects WR2 in the get view, which has five entries; the set view has four, so
    // 4 fails the count test and the list shows no selection.
    select(Combo(kIdBeacon), m_Values.nBeaconIndex);
    select(Combo(kIdInterval), m_Values.nIntervalIndex);
    ShowInt(kIdThreshold, m_Values.nThreshold);
    ShowInt(kIdBeltWarning, m_Values.nBeltWarning);
}

void CFormParamSysBase::ReadControls()
{
    m_Values.bStore96ms = Check(kIdStore96ms)->isChecked();
    m_Values.bSiMode = Check(kIdSiMode)->isChecked();
    m_Values.bRecordMode = Check(kIdRecordMode)->isChecked();
    // A list without a selection gives -1 here.
    m_Values.nBeaconIndex = Combo(kIdBeacon)->currentIndex();
    m_Values.nIntervalIndex = Combo(kIdInterval)->currentIndex();
    // These bounds repeat the ranges shown beside the fields, 0 to 4 and 3 to 30, and have to
    // change with them.
    ReadInt(kIdThreshold, m_Values.nThreshold, 0, 4);
    ReadInt(kIdBeltWarning, m_Values.nBeltWarning, 3, 30);
}

void CFormParamSysBase::OnRecordUpdated(uint32_t code)
{
    if (code == kAckGetSysParam)
        Decode(ParamRecords(m_band).m_SysParam);
}

// ---- set view ----

CFormParamSetSys::CFormParamSetSys(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent)
    : CFormParamSysBase(core, band, std::move(post), true, parent)
{
    AddButtons();
    // Starts the belt warning at 3, the lowest value its field allows. It is set before
    // UpdateControls so that the field shows it; the base constructor does not fill the controls
    // itself.
    m_Values.nBeltWarning = 3;
    UpdateControls();
}

bool CFormParamSetSys::ReadAndCheck()
{
    // The controls are read first, so the check, and the save or export after it, work on what is
    // on screen and not on the values last decoded.
    ReadControls();
    switch (CheckSysParam(m_Values)) {
    case SysField::None: return true;
    case SysField::Threshold: FocusControl(kIdThreshold); break;
    case SysField::BeltWarning: FocusControl(kIdBeltWarning); break;
    }
    return false;
}

void CFormParamSetSys::OnSave()
{
    if (!ReadAndCheck())
        return;
    // Starts from the band's current record and not from an empty one, then puts the form's values
    // into this local copy.
    SysParamRecord record = ParamRecords(m_band).m_SysParam;
    SaveParamValues(m_Values, record);
    SendParams(ParamKind::System, RecordBytes(record));
}

// Clearing shows what a default-constructed record decodes to and does not go back to the
// constructor's start values. Nothing is sent.
void CFormParamSetSys::OnClear() { Decode(SysParamRecord{}); }

void CFormParamSetSys::OnImport()
{
    const QString path = AskImportPath();
    if (path.isEmpty())
        return;
    // When the import is not reported as done, the controls keep what they showed before.
    if (!ImportDone(ParamKind::System, path, ImportParamFile(path, m_Values)))
        return;
    UpdateControls();
}

void CFormParamSetSys::OnExport()
{
    // Checked before the path is asked for, so the user does not pick a file for values that would
    // then be refused.
    if (!ReadAndCheck())
        return;
    const QString path = AskExportPath(ParamKind::System);
    if (path.isEmpty())
        return;
    ExportDone(ParamKind::System, path,
               ExportParamFile(IdentificationFields(), path, m_Values) == ParamExportResult::Written);
}

// ---- get view ----

CFormParamGetSys::CFormParamGetSys(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent)
    : CFormParamSysBase(core, band, std::move(post), false, parent)
{
    // Fills the controls from the initial m_Values, so the view has a defined display before the
    // first reply arrives.
    UpdateControls();
    MakeReadOnly();
}
