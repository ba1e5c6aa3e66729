#pragma once
// CFormUtilSetSn (utility sub-view 4): writes the band's serial number (0x0B).
// CFormUtilSetTag (utility sub-view 5): shows and writes the band's
// management symbol (0x2C read on opening, 0x2B write after a question).
#include "params/param_form.h"

class CBandSession;
class QLabel;

// The identity views: a parameter form with only the Save (1024) and Clear
// (1025) buttons, sending what they prepare through the band session.
class CIdentityForm : public CParamForm {
    Q_OBJECT
public:
    CIdentityForm(CWrenDeskCore &core, CBandSession &session, CommandPoster post, QWidget *parent);

protected:
    void AddSaveClearButtons();
    CBandSession &m_Session;
};

class CFormUtilSetSn : public CIdentityForm {
    Q_OBJECT
public:
    enum ControlId : int { kIdSerialLabel = 1020, kIdNewSerial = 1010 };

    CFormUtilSetSn(CWrenDeskCore &core, CBandSession &session, CommandPoster post, QWidget *parent = nullptr);
    void OnRecordUpdated(uint32_t code) override; // 0x4B

protected:
    void OnSave() override;
    void OnClear() override;

private:
    QLabel *m_pSerial = nullptr;
};

class CFormUtilSetTag : public CIdentityForm {
    Q_OBJECT
public:
    enum ControlId : int { kIdTagLabel = 1020, kIdNewTag = 1033 };

    CFormUtilSetTag(CWrenDeskCore &core, CBandSession &session, CommandPoster post, QWidget *parent = nullptr);
    void OnRecordUpdated(uint32_t code) override; // 0x6C, 0x6B

protected:
    void OnSave() override;
    void OnClear() override;

private:
    void ShowTag();
    QLabel *m_pTag = nullptr;
};
