#pragma once
// CFormUtilSetTime (utility sub-view 0): sets the band's clock from the PC's
// time or from an entered date and time (second 0), with the PC's bias.
#include "params/param_form.h"

#include <QDateTime>
#include <functional>

class CBandSession;
class QDateEdit;

class CFormUtilSetTime : public CParamForm {
    Q_OBJECT
public:
    enum ControlId : int {
        kIdPcTime = 1001,
        kIdEntered = 1002,
        kIdHour = 1006,
        kIdMinute = 1007,
        kIdSecond = 1008,
        kIdDate = 1013
    };

    CFormUtilSetTime(CWrenDeskCore &core, CBandSession &session, CommandPoster post, QWidget *parent = nullptr);

    // The PC's local time (tests put the PC on another day).
    static void SetPcClock(std::function<QDateTime()> clock);

    void OnPcTime();
    void OnEnteredTime();

private:
    void ShowRangeError();
    CBandSession &m_Session;
    QDateEdit *m_pDate = nullptr;
};
