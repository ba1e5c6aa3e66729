/*
 * Declares a shared base that holds the values and the fields, with an editable and a read-only
 * view on top. Only the editable view overrides the button actions.
 */
#pragma once
// The work-intensity parameter views: CFormParamSetEx (main view 3) and
// CFormParamGetEx (main view 4), filled by the 0x78 reply to 0x38.
#include "params/param_form.h"
#include "params/param_values.h"

class CFormParamPwiBase : public CParamForm {
    Q_OBJECT
public:
    enum ControlId : int { kIdJobGrade = 1017, kIdPulseDelta = 1009, kIdBloodDelta = 1010 };

    void OnRecordUpdated(uint32_t code) override; // 0x78
    // The values last decoded, imported, cleared or read from the fields. Text typed since then
    // shows up here only after a save or export has run ReadControls.
    const PwiParamValues &Values() const { return m_Values; }

protected:
    CFormParamPwiBase(CWrenDeskCore &core, CBandState &band, CommandPoster post, bool editable, QWidget *parent);
    void UpdateControls();
    void ReadControls();
    PwiParamValues m_Values;
};

class CFormParamSetEx : public CFormParamPwiBase {
    Q_OBJECT
public:
    CFormParamSetEx(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent = nullptr);

protected:
    void OnSave() override;
    void OnClear() override;
    void OnImport() override;
    void OnExport() override;

private:
    bool ReadAndCheck();
};

class CFormParamGetEx : public CFormParamPwiBase {
    Q_OBJECT
public:
    CFormParamGetEx(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent = nullptr);
};
