/*
 * Declares a form that keeps one decoded set of calibration values and copies it to and from its
 * edits.
 */
#pragma once
// CFormUtilSensorCal (utility sub-view 2): the band's sensor calibration
// values, filled by the 0x70 reply to 0x30 and written with 0x2F.
#include "params/param_form.h"
#include "params/param_values.h"

class CFormUtilSensorCal : public CParamForm {
    Q_OBJECT
public:
    // The numbers are distinct within this form but follow no row order, and other forms reuse
    // some: 1015 is the Z acceleration here and the height in CFormParamUserBase.
    enum ControlId : int {
        kIdOptical = 1007,
        kIdPressure = 1009,
        kIdAccelX = 1008,
        kIdAccelY = 1013,
        kIdAccelZ = 1015,
        kIdGeoX = 1010,
        kIdGeoY = 1016,
        kIdGeoZ = 1017,
        kIdGyroX = 1011,
        kIdGyroY = 1018,
        kIdGyroZ = 1019,
        kIdTemp = 1012,
        kIdHumidity = 1014,
        kIdPulseGain = 1023,
        kIdPulseOffset = 1029,
        kIdWbgt = 1020,
        kIdTempOffset = 1021,
        kIdHumOffset = 1022,
    };

    CFormUtilSensorCal(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent = nullptr);
    void OnRecordUpdated(uint32_t code) override; // 0x70
    // Text typed since the last read is not in these values until a save or an export reads the
    // edits.
    const CalDataValues &Values() const { return m_Values; }

protected:
    void OnSave() override;
    void OnClear() override;
    void OnImport() override;
    void OnExport() override;

private:
    void UpdateControls();
    void ReadControls();
    bool ReadAndCheck();
    CalDataValues m_Values;
};
