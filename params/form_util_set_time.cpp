/*
 * Builds a view that sets the band's clock either from the PC's time or from typed values. The
 * constructor fills the controls from one PC clock sample and ties the two buttons to OnPcTime and
 * OnEnteredTime. Both handlers turn their input into a ClockRecord with the identity_records
 * functions, which also check the range, and pass it to the session only when that succeeds. The
 * current time comes through PcClock, a process-wide function that SetPcClock can replace.
 */
#include "params/form_util_set_time.h"

#include "app/message_box.h"
#include "control/band_session.h"
#include "params/edit_ex.h"
#include "params/identity_records.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace wd::identity;

namespace {

// A function-local static is built at first use, whatever the order in which other static objects
// are initialised. The returned reference lets SetPcClock replace the one clock that all instances
// of the view share.
std::function<QDateTime()> &PcClock()
{
    static std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    return clock;
}
} // namespace

void CFormUtilSetTime::SetPcClock(std::function<QDateTime()> clock)
{
    // An empty function brings the system clock back. Stored as it is, it would throw
    // std::bad_function_call the next time the view asks for the time.
    PcClock() = clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); };
}

CFormUtilSetTime::CFormUtilSetTime(CWrenDeskCore &core, CBandSession &session, CommandPoster post, QWidget *parent)
    : CParamForm(core, session.Band(), std::move(post), parent), m_Session(session)
{
    setObjectName(QStringLiteral("CFormUtilSetTime"));
    setAccessibleName(QCoreApplication::translate("WrenDesk", "時刻設定"));

    auto *pcTime = new QPushButton(QCoreApplication::translate("WrenDesk", "パソコンの時刻でWrenletを設定する"), this);
    pcTime->setAccessibleName(pcTime->text());
    Register(kIdPcTime, pcTime);
    m_pGrid->addWidget(pcTime, 0, 0, 1, 4);

    QLabel *entryLabel = AddLabel(m_pGrid, 1, 0, QCoreApplication::translate("WrenDesk", "時刻入力"));
    m_pDate = new QDateEdit(this);
    m_pDate->setCalendarPopup(true);
    m_pDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    m_pDate->setDateRange(ClockRangeFirst().date(), ClockRangeLast().date());
    m_pDate->setAccessibleName(QCoreApplication::translate("WrenDesk", "時刻入力 日付"));
    entryLabel->setBuddy(m_pDate);
    Register(kIdDate, m_pDate);
    m_pGrid->addWidget(m_pDate, 1, 1);

    auto *timeRow = new QHBoxLayout;
    // Edits join the row in the order of the calls, so the calls below fix the on-screen order
    // hour, minute, second.
    auto makeEdit = [&](int id, const QString &name) {
        QLineEdit *e = MakeDigitsOnlyEdit(this);
        e->setMaxLength(2);
        e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 12);
        e->setAccessibleName(name);
        Register(id, e);
        timeRow->addWidget(e);
        return e;
    };
    QLineEdit *hour = makeEdit(kIdHour, QCoreApplication::translate("WrenDesk", "時"));
    timeRow->addWidget(new QLabel(QCoreApplication::translate("WrenDesk", "："), this));
    QLineEdit *minute = makeEdit(kIdMinute, QCoreApplication::translate("WrenDesk", "分"));
    auto *secondSep = new QLabel(QCoreApplication::translate("WrenDesk", "："), this);
    timeRow->addWidget(secondSep);
    QLineEdit *second = makeEdit(kIdSecond, QCoreApplication::translate("WrenDesk", "秒"));
    // Hidden, but still registered and filled below: OnEnteredTime reads this edit too, so it must
    // hold a number from 0 to 59, or the user would be prompted about a field that is not visible.
    secondSep->hide();
    second->hide();
    timeRow->addStretch(1);
    m_pGrid->addLayout(timeRow, 1, 2);

    auto *entered = new QPushButton(QCoreApplication::translate("WrenDesk", "Wrenletを設定する"), this);
    entered->setAccessibleName(entered->text());
    Register(kIdEntered, entered);
    m_pGrid->addWidget(entered, 2, 0, 1, 4);

    // One sample feeds all four controls. Separate readings around 10:59:59 could combine hour 10
    // with minute 0.
    const QDateTime now = PcClock()();
    hour->setText(QString::number(now.time().hour()));
    minute->setText(QString::number(now.time().minute()));
    second->setText(QString::number(now.time().second()));
    // The range set above bounds this date as well, so a PC date of 2023/05/01 is shown as
    // 2024/01/01.
    m_pDate->setDate(now.date());

    connect(pcTime, &QPushButton::clicked, this, &CFormUtilSetTime::OnPcTime);
    connect(entered, &QPushButton::clicked, this, &CFormUtilSetTime::OnEnteredTime);
}

void CFormUtilSetTime::ShowRangeError() { MessageBoxText(ClockRangeText(), wd::MB_OK | wd::MB_ICONSTOP); }

void CFormUtilSetTime::OnPcTime()
{
    ClockRecord record{};
    if (!ClockRecordFromPcTime(PcClock()(), record)) {
        ShowRangeError();
        return;
    }
    m_Session.SetClock(record);
}

void CFormUtilSetTime::OnEnteredTime()
{
    int32_t hour = 0, minute = 0, second = 0;
    // ReadInt prompts for a number outside the limits but still stores it: 24 stays 24,
    // ClockRecordFromEntry answers BadHour, and the switch only has to move the focus. A negative
    // number would become a huge unsigned value and fail the same check.
    ReadInt(kIdHour, hour, 0, 23);
    ReadInt(kIdMinute, minute, 0, 59);
    ReadInt(kIdSecond, second, 0, 59);
    // A date the picker cannot give counts as 0-0-0, outside the range.
    const QDate date = m_pDate->date();
    ClockRecord record{};
    // The bias is the one in force at the PC clock's present moment, not on the entered date.
    const ClockEntryResult result = ClockRecordFromEntry(date, unsigned(hour), unsigned(minute), unsigned(second),
                                                         PcBiasMinutes(PcClock()()), record);
    switch (result) {
    case ClockEntryResult::BadHour: FocusControl(kIdHour); return;
    case ClockEntryResult::BadMinute: FocusControl(kIdMinute); return;
    case ClockEntryResult::BadSecond: FocusControl(kIdSecond); return;
    case ClockEntryResult::OutOfRange: ShowRangeError(); return;
    case ClockEntryResult::Ok: break;
    }
    m_Session.SetClock(record);
}
