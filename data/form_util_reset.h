#pragma once
// CFormUtilReset (utility sub-view 3): software reset of the band followed by
// the erase of everything it stores. Opening the view asks for the storage
// table (0x23); the engine then posts the reset with its question.
#include "data/form_data_views.h"
#include "data/reset_eraser.h"

namespace wd::data {

class CFormUtilReset : public CDataViewBase {
    Q_OBJECT
public:
    enum ControlId : int { kIdElapsed = 1024, kIdProgress = 1014, kIdStatus = 1015 };

    explicit CFormUtilReset(COperationEngine &engine, QWidget *parent = nullptr);
    CResetEraser &Eraser() { return m_Eraser; }
    CStoredDataOperation &Operation() override { return m_Eraser; }
    QLabel *ElapsedLabel() const { return m_pElapsed; }

private:
    CResetEraser m_Eraser;
};

} // namespace wd::data
