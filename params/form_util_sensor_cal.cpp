/*
 * Lays out eighteen calibration values as edits and carries them between the form, a file and the
 * band's calibration record. m_Values sits between both sides: replies, imports and clears write
 * it and UpdateControls shows it, while ReadControls fills it from the edits before a save or an
 * export. The same fields therefore appear in several parallel lists (rows, show, read, focus
 * table), and a new field needs a place in each of them.
 */
#include "params/form_util_sensor_cal.h"

#include "app/app_core.h"
#include "params/param_transfer.h"
#include "params/edit_ex.h"
#include "params/param_kinds.h"
#include "params/param_store.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {
constexpr uint32_t kAckGetCalData = ParamKindOf(ParamKind::Calibration).getReply;

// One set serves several rows: kL4Minus is used for the optical, acceleration, geomagnetic and
// gyro edits, kL5Tenths for four temperature and humidity edits. Changing a set changes all its
// rows. The sets hold no numeric limits; those are passed in ReadControls.
const EditExSettings kL4Minus{4, true, 0, false};
const EditExSettings kL5Minus{5, true, 0, false};
const EditExSettings kL5Tenths{5, true, 1, true};
const EditExSettings kL4TenthsUnsigned{4, false, 1, true};
const EditExSettings kL3{3, false, 0, false};
const EditExSettings kL6{6, false, 0, false};

using F = CFormUtilSensorCal;
} // namespace

CFormUtilSensorCal::CFormUtilSensorCal(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent)
    : CParamForm(core, band, std::move(post), parent)
{
    // Counts the grid rows as they are added. The two single edits take rows 0 and 1, the three
    // axis rows 2 to 4, the next four edits 5 to 8, and the group box ends up in row 9.
    int row = 0;
    AddEditRow(m_pGrid, row++, F::kIdOptical, QCoreApplication::translate("WrenDesk", "光学センサ："),
               QCoreApplication::translate("WrenDesk", "( -1000 ～ 1000 )"), &kL4Minus);
    AddEditRow(m_pGrid, row++, F::kIdPressure, QCoreApplication::translate("WrenDesk", "気圧センサ："),
               QCoreApplication::translate("WrenDesk", "( -10000 ～ 10000 Pa )"), &kL5Minus);

    // The X, Y and Z edits of one sensor stand in one row.
    auto addAxes = [&](const QString &label, const QString &range, int x, int y, int z, const EditExSettings &s) {
        // The row counter is captured by reference and stays the same for the label and the edits;
        // only the range text at the end moves it on, so one call uses exactly one row.
        AddLabel(m_pGrid, row, 0, label);
        auto *axes = new QHBoxLayout;
        const char *names[] = {"X", "Y", "Z"};
        const int ids[] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            auto *edit = new CEditEx(this);
            edit->SetSettings(s);
            // The three edits share one visible label, so each gets its axis letter added to its
            // accessible name to tell them apart.
            edit->setAccessibleName(label + QLatin1String(names[i]));
            edit->setAccessibleDescription(range);
            axes->addWidget(edit);
            // The edits are made by hand here instead of through AddEditRow, so they have to be
            // registered under their ids before UpdateControls can show values in them.
            Register(ids[i], edit);
        }
        m_pGrid->addLayout(axes, row, 1);
        AddLabel(m_pGrid, row++, 2, range);
    };
    addAxes(QCoreApplication::translate("WrenDesk", "加速度センサ："),
            QCoreApplication::translate("WrenDesk", "( -2048 ～ 2048 )"), kIdAccelX, kIdAccelY, kIdAccelZ, kL4Minus);
    addAxes(QCoreApplication::translate("WrenDesk", "地磁気センサ："),
            QCoreApplication::translate("WrenDesk", "( -3200 ～ 3200 )"), kIdGeoX, kIdGeoY, kIdGeoZ, kL4Minus);
    addAxes(QCoreApplication::translate("WrenDesk", "角速度（ジャイロ）センサ："),
            QCoreApplication::translate("WrenDesk", "( -2048 ～ 2048 )"), kIdGyroX, kIdGyroY, kIdGyroZ, kL4Minus);

    AddEditRow(m_pGrid, row++, kIdTemp, QCoreApplication::translate("WrenDesk", "温度センサ："),
               QCoreApplication::translate("WrenDesk", "( -10.0～10.0 ℃ )"), &kL5Tenths);
    AddEditRow(m_pGrid, row++, kIdHumidity, QCoreApplication::translate("WrenDesk", "湿度センサ："),
               QCoreApplication::translate("WrenDesk", "( -10.0～10.0 ％ )"), &kL5Tenths);
    AddEditRow(m_pGrid, row++, kIdPulseGain, QCoreApplication::translate("WrenDesk", "パルスゲイン："),
               QCoreApplication::translate("WrenDesk", "( 1～1000 )"), &kL3);
    AddEditRow(m_pGrid, row++, kIdPulseOffset, QCoreApplication::translate("WrenDesk", "パルスオフセット："),
               QCoreApplication::translate("WrenDesk", "( 0～1000000 )"), &kL6);

    // The box has a grid of its own, which is why its rows start again at 0 while the box itself
    // takes one row of the outer grid.
    auto *heatBox = new QGroupBox(QCoreApplication::translate("WrenDesk", "・暑さ指標調整値"), this);
    auto *heatGrid = new QGridLayout(heatBox);
    AddEditRow(heatGrid, 0, kIdWbgt, QCoreApplication::translate("WrenDesk", "- WBGTオフセット："),
               QCoreApplication::translate("WrenDesk", "( 0～20.0℃ )"), &kL4TenthsUnsigned);
    AddEditRow(heatGrid, 1, kIdTempOffset, QCoreApplication::translate("WrenDesk", "- 温度オフセット："),
               QCoreApplication::translate("WrenDesk", "( -100.0～100.0℃ )"), &kL5Tenths);
    AddEditRow(heatGrid, 2, kIdHumOffset, QCoreApplication::translate("WrenDesk", "- 湿度オフセット："),
               QCoreApplication::translate("WrenDesk", "( -100.0～100.0％ )"), &kL5Tenths);
    m_pGrid->addWidget(heatBox, row++, 0, 1, 5);

    AddButtons();
    // Needs every edit above to exist, so it stays at the end.
    UpdateControls();
}

void CFormUtilSensorCal::UpdateControls()
{
    const CalDataValues &v = m_Values;
    ShowInt(kIdOptical, v.nOptical);
    ShowInt(kIdPressure, v.nPressure);
    ShowInt(kIdAccelX, v.nAccelX);
    ShowInt(kIdAccelY, v.nAccelY);
    ShowInt(kIdAccelZ, v.nAccelZ);
    ShowInt(kIdGeoX, v.nGeoX);
    ShowInt(kIdGeoY, v.nGeoY);
    ShowInt(kIdGeoZ, v.nGeoZ);
    ShowInt(kIdGyroX, v.nGyroX);
    ShowInt(kIdGyroY, v.nGyroY);
    ShowInt(kIdGyroZ, v.nGyroZ);
    ShowFloat(kIdTemp, v.fTemp);
    ShowFloat(kIdHumidity, v.fHumidity);
    ShowInt(kIdPulseGain, v.nPulseGain);
    ShowInt(kIdPulseOffset, v.nPulseOffset);
    ShowFloat(kIdWbgt, v.fWbgt);
    ShowFloat(kIdTempOffset, v.fTempOffset);
    ShowFloat(kIdHumOffset, v.fHumOffset);
}

// The limits repeat the range texts of the constructor and must be changed with them. For the
// float fields they are in the units shown, not in tenths: the label's 20.0 is passed as 20.
void CFormUtilSensorCal::ReadControls()
{
    CalDataValues &v = m_Values;
    ReadInt(kIdOptical, v.nOptical, -1000, 1000);
    ReadInt(kIdPressure, v.nPressure, -10000, 10000);
    ReadInt(kIdAccelX, v.nAccelX, -2048, 2048);
    ReadInt(kIdAccelY, v.nAccelY, -2048, 2048);
    ReadInt(kIdAccelZ, v.nAccelZ, -2048, 2048);
    ReadInt(kIdGeoX, v.nGeoX, -3200, 3200);
    ReadInt(kIdGeoY, v.nGeoY, -3200, 3200);
    ReadInt(kIdGeoZ, v.nGeoZ, -3200, 3200);
    ReadInt(kIdGyroX, v.nGyroX, -2048, 2048);
    ReadInt(kIdGyroY, v.nGyroY, -2048, 2048);
    ReadInt(kIdGyroZ, v.nGyroZ, -2048, 2048);
    ReadFloat(kIdTemp, v.fTemp, -10, 10);
    ReadFloat(kIdHumidity, v.fHumidity, -10, 10);
    ReadInt16(kIdPulseGain, v.nPulseGain, 1, 1000);
    ReadInt(kIdPulseOffset, v.nPulseOffset, 0, 1000000);
    ReadFloat(kIdWbgt, v.fWbgt, 0, 20);
    ReadFloat(kIdTempOffset, v.fTempOffset, -100, 100);
    ReadFloat(kIdHumOffset, v.fHumOffset, -100, 100);
}

bool CFormUtilSensorCal::ReadAndCheck()
{
    ReadControls();
    // Indexed by the number of the failing CalField, so the order must match that enumeration
    // exactly: index 0 is the optical edit, 2 the X acceleration, 11 the temperature and 17 the
    // humidity offset. A field inserted in one and not the other would put the focus on the wrong
    // edit.
    static const int kFieldControl[] = {
        kIdOptical,  kIdPressure,  kIdAccelX,      kIdAccelY, kIdAccelZ,     kIdGeoX,
        kIdGeoY,     kIdGeoZ,      kIdGyroX,       kIdGyroY,  kIdGyroZ,      kIdTemp,
        kIdHumidity, kIdPulseGain, kIdPulseOffset, kIdWbgt,   kIdTempOffset, kIdHumOffset,
    };
    const CalField failed = CheckCalData(m_Values);
    // None has no entry in the table and must be dealt with before the lookup.
    if (failed == CalField::None)
        return true;
    FocusControl(kFieldControl[static_cast<int>(failed)]);
    return false;
}

void CFormUtilSensorCal::OnRecordUpdated(uint32_t code)
{
    if (code != kAckGetCalData)
        return;
    // Reads the record the band state holds at this moment, so it has to be stored before the
    // call. Unsaved entries in the edits are overwritten.
    m_Values = DecodeCalData(ParamRecords(m_band).m_CalData);
    UpdateControls();
}

void CFormUtilSensorCal::OnSave()
{
    if (!ReadAndCheck())
        return;
    // Starts from a copy of the stored record, so parts that SaveParamValues does not set are sent
    // back as they were held.
    CalDataRecord record = ParamRecords(m_band).m_CalData;
    SaveParamValues(m_Values, record);
    SendParams(ParamKind::Calibration, RecordBytes(record));
}

void CFormUtilSensorCal::OnClear()
{
    // The cleared values are those that a value-initialised record decodes to, so they pass
    // through the same conversion as a reply from the band. Only the form changes; nothing is
    // sent.
    m_Values = DecodeCalData(CalDataRecord{});
    UpdateControls();
}

void CFormUtilSensorCal::OnImport()
{
    const QString path = AskImportPath();
    if (path.isEmpty())
        return;
    // The file is read straight into m_Values, but the edits follow only when ImportDone returns
    // true.
    if (!ImportDone(ParamKind::Calibration, path, ImportParamFile(path, m_Values)))
        return;
    UpdateControls();
}

void CFormUtilSensorCal::OnExport()
{
    // Exports what is in the edits now, not the last record received, and stops at the first
    // failing field before a path is asked for.
    if (!ReadAndCheck())
        return;
    const QString path = AskExportPath(ParamKind::Calibration);
    if (path.isEmpty())
        return;
    // ExportDone is told of success for Written only; every other result counts as a failure.
    ExportDone(ParamKind::Calibration, path,
               ExportParamFile(IdentificationFields(), path, m_Values) == ParamExportResult::Written);
}
