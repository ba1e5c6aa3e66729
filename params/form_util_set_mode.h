#pragma once
// CFormUtilSetMode (utility sub-view 10): the WR2/WR1 compatibility setting
// and the use of the work intensity, filled by the 0x72 reply to 0x32.
#include "params/param_form.h"
#include "params/param_values.h"

class QCheckBox;
class QComboBox;

class CFormUtilSetMode : public CParamForm {
    Q_OBJECT
public:
    enum ControlId : int { kIdSerialLabel = 1020, kIdCompat = 1056, kIdJobIntensity = 1057 };

    CFormUtilSetMode(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent = nullptr);
    void OnRecordUpdated(uint32_t code) override; // 0x72

protected:
    void OnSave() override;
    void OnClear() override;
    void OnImport() override;
    void OnExport() override;

private:
    void Show(const ModeParamValues &values);
    ModeParamValues Read() const;
    QComboBox *m_pCompat = nullptr;
    QCheckBox *m_pJobIntensity = nullptr;
};
