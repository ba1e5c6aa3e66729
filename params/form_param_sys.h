/*
 * Declares a base that owns the values and the controls of the system parameters, with an editable
 * and a read-only view derived from it. Both views share decoding and display; reading back,
 * checking and sending are used by the editable one.
 */
#pragma once
// The administrator (system) parameter views: CFormParamSetSys (main view 5)
// and CFormParamGetSys (main view 6), filled by the 0x6E reply to 0x2E.
#include "params/param_form.h"
#include "params/param_values.h"

class QCheckBox;
class QComboBox;

class CFormParamSysBase : public CParamForm {
    Q_OBJECT
public:
    // The ids link a control registered in the constructor to the code that later looks it up, so
    // they must differ within this form. Their numeric order has no bearing on the layout.
    enum ControlId : int {
        kIdStore96ms = 1034,
        kIdSiMode = 1042,
        kIdBeacon = 1051,
        kIdRecordMode = 1035,
        kIdInterval = 1052,
        kIdThreshold = 1009,
        kIdBeltWarning = 1028
    };

    void OnRecordUpdated(uint32_t code) override; // 0x6E
    const SysParamValues &Values() const { return m_Values; }

protected:
    CFormParamSysBase(CWrenDeskCore &core, CBandState &band, CommandPoster post, bool editable, QWidget *parent);
    void Decode(const SysParamRecord &record);
    void UpdateControls();
    void ReadControls();
    QCheckBox *Check(int id) const;
    QComboBox *Combo(int id) const;

    SysParamValues m_Values;
    // Set once in the constructor from the editable flag and passed to DecodeSysParam with each
    // record.
    int m_nBeaconEntries;
};

class CFormParamSetSys : public CFormParamSysBase {
    Q_OBJECT
public:
    CFormParamSetSys(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent = nullptr);

protected:
    void OnSave() override;
    void OnClear() override;
    void OnImport() override;
    void OnExport() override;

private:
    bool ReadAndCheck();
};

class CFormParamGetSys : public CFormParamSysBase {
    Q_OBJECT
public:
    CFormParamGetSys(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent = nullptr);
};
