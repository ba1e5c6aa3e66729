#pragma once
// The user parameter views: CFormParamSet (edit, import, export, save; main
// view 1) and CFormParamGet (display only; main view 2). Both are filled by
// the 0x62 reply to the 0x22 the main window sends when the view is chosen.
#include "params/param_form.h"
#include "params/param_values.h"

class CFormParamUserBase : public CParamForm {
    Q_OBJECT
public:
    enum ControlId : int { kIdHeight = 1015, kIdWeight = 1016, kIdAge = 1017, kIdPractice = 1010, kIdHistory = 1011 };

    void OnRecordUpdated(uint32_t code) override; // 0x62
    const UserParamValues &Values() const { return m_Values; }

protected:
    CFormParamUserBase(CWrenDeskCore &core, CBandState &band, CommandPoster post, bool editable, QWidget *parent);
    void UpdateControls(); // values -> controls
    void ReadControls();   // controls -> values, with the prompts
    UserParamValues m_Values;
};

class CFormParamSet : public CFormParamUserBase {
    Q_OBJECT
public:
    CFormParamSet(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent = nullptr);

protected:
    void OnSave() override;
    void OnClear() override;
    void OnImport() override;
    void OnExport() override;

private:
    bool ReadAndCheck(); // false: focus is on the failing field
};

class CFormParamGet : public CFormParamUserBase {
    Q_OBJECT
public:
    CFormParamGet(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent = nullptr);
};
