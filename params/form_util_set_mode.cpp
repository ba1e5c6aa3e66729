/*
 * Edits two mode settings through a combo box and a check box. Unlike the forms with an m_Values
 * member, this one keeps no copy of the values: Show writes a set into the controls and Read
 * builds one from them, so the controls are the state. Replies, clears and imports end in Show;
 * saves and exports begin with Read.
 */
#include "params/form_util_set_mode.h"

#include "app/app_core.h"
#include "params/param_transfer.h"
#include "params/param_kinds.h"
#include "params/param_store.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

namespace {
constexpr uint32_t kAckGetModeParam = ParamKindOf(ParamKind::Mode).getReply;
} // namespace

CFormUtilSetMode::CFormUtilSetMode(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent)
    : CParamForm(core, band, std::move(post), parent)
{
    // The serial number is put into the text once, when the form is built.
    QLabel *serial =
        AddLabel(m_pGrid, 0, 0, QCoreApplication::translate("WrenDesk", "シリアル番号：%1").arg(band.m_strSerialNo));
    Register(kIdSerialLabel, serial);

    QLabel *compatLabel = AddLabel(m_pGrid, 1, 0, QCoreApplication::translate("WrenDesk", "WR2/WR1互換設定 ："));
    m_pCompat = new QComboBox(this);
    // The position in the list is the value itself, and the digit in each text repeats it: index 3
    // is " 3:V1.2.1". Inserting or reordering items would change the meaning of stored values.
    m_pCompat->addItems({QStringLiteral(" 0:OFF"), QStringLiteral(" 1:V1.0.8"), QStringLiteral(" 2:V1.0.9"),
                         QStringLiteral(" 3:V1.2.1"), QStringLiteral(" 4:V2.0.1")});
    m_pCompat->setAccessibleName(compatLabel->text());
    compatLabel->setBuddy(m_pCompat);
    m_pGrid->addWidget(m_pCompat, 1, 1);
    Register(kIdCompat, m_pCompat);

    QLabel *jobLabel =
        AddLabel(m_pGrid, 2, 0, QCoreApplication::translate("WrenDesk", "暑さストレスレベル身体作業強度使用設定 ："));
    m_pJobIntensity = new QCheckBox(QStringLiteral(" ON"), this);
    // The box's own text is just ON, so the row label is used as its accessible name.
    m_pJobIntensity->setAccessibleName(jobLabel->text());
    m_pGrid->addWidget(m_pJobIntensity, 2, 1);
    Register(kIdJobIntensity, m_pJobIntensity);

    AddButtons();
    Show(ModeParamValues{});
}

void CFormUtilSetMode::Show(const ModeParamValues &v)
{
    // An index outside the list becomes -1, which leaves the combo box with nothing selected. With
    // the five items above, 4 selects the last one and 5 gives -1.
    m_pCompat->setCurrentIndex(v.nCompatIndex >= 0 && v.nCompatIndex < m_pCompat->count() ? v.nCompatIndex : -1);
    m_pJobIntensity->setChecked(v.bJobIntensity);
}

// The index is -1 while nothing is selected in the combo box.
ModeParamValues CFormUtilSetMode::Read() const { return {m_pCompat->currentIndex(), m_pJobIntensity->isChecked()}; }

void CFormUtilSetMode::OnRecordUpdated(uint32_t code)
{
    if (code == kAckGetModeParam)
        Show(DecodeModeParam(ParamRecords(m_band).m_ModeParam));
}

void CFormUtilSetMode::OnSave()
{
    // Works on a copy of the stored record, so only what SaveParamValues sets differs from what
    // the band reported.
    ModeParamRecord record = ParamRecords(m_band).m_ModeParam;
    SaveParamValues(Read(), record);
    SendParams(ParamKind::Mode, RecordBytes(record));
}

void CFormUtilSetMode::OnClear() { Show(ModeParamValues{}); }

void CFormUtilSetMode::OnImport()
{
    const QString path = AskImportPath();
    if (path.isEmpty())
        return;
    // A local set, so a failed import leaves the controls as they were.
    ModeParamValues values;
    if (!ImportDone(ParamKind::Mode, path, ImportParamFile(path, values)))
        return;
    Show(values);
}

void CFormUtilSetMode::OnExport()
{
    const QString path = AskExportPath(ParamKind::Mode);
    if (path.isEmpty())
        return;
    ExportDone(ParamKind::Mode, path,
               ExportParamFile(IdentificationFields(), path, Read()) == ParamExportResult::Written);
}
