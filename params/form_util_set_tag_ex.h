#pragma once
// CFormUtilSetTagEx (utility sub-view 6): the band's Advertise ID, and on
// request its UUID and transmit power (0x2C read on opening, 0x27 write after
// a question).
#include "params/form_util_set_sn_tag.h"

#include <QList>

class CEditEx;
class CEditUUID;
class QCheckBox;

class CFormUtilSetTagEx : public CIdentityForm {
    Q_OBJECT
public:
    enum ControlId : int { kIdIdLabel = 1020, kIdNewId = 1033, kIdPower = 1034, kIdFirstUuid = 1036, kIdChange = 1058 };

    CFormUtilSetTagEx(CWrenDeskCore &core, CBandSession &session, CommandPoster post, QWidget *parent = nullptr);
    void OnRecordUpdated(uint32_t code) override; // 0x6C, 0x67

    QCheckBox *ChangeBox() const { return m_pChange; }
    CEditUUID *UuidEdit(int i) const { return m_Uuid.value(i); }

protected:
    void OnSave() override;
    void OnClear() override;

private:
    void ShowIdLabel();
    void EnableUuidAndPower(bool enabled);
    int32_t m_nId = 0;
    int32_t m_nPower = 0;
    QLabel *m_pIdLabel = nullptr;
    QCheckBox *m_pChange = nullptr;
    QList<CEditUUID *> m_Uuid;
};
