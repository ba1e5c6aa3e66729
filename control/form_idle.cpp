/*
 * Shows the found bands as table rows and turns clicks on their buttons into session requests. A
 * fill empties the table, appends one row per device in the session's order, and then sets the
 * text line from the row count. A row number therefore doubles as the session's device index, and
 * the click handler passes it back unchanged. The row in use and its serial number are set
 * together when a row is marked and reset together when it is unmarked, the list is cleared or a
 * scan starts.
 */
#include "control/form_idle.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/log.h"
#include "control/band_session.h"
#include "control/control_texts.h"
#include "control/main_menu.h"
#include "control/view_switcher.h"
#include "ui/list_ctrl_ex.h"

using namespace wd::control;

namespace {
// A band waiting in its bootloader: its row says so, and its button updates it.
QString BootloaderRowText(const QString &device)
{
    // The two-string arg() fills both places in one pass, so a device name that itself contains
    // "%2" is left as it is.
    return QStringLiteral("%1 - %2").arg(device, QCoreApplication::translate("WrenDesk", "ブートローダーで待機中"));
}
QString FwUpdateText() { return QCoreApplication::translate("WrenDesk", "FWアップデート"); }
} // namespace

CFormIdle::CFormIdle(CBandSession &session, QWidget *parent) : QWidget(parent), m_Session(session)
{
    setObjectName(QStringLiteral("CFormIdle"));
    auto *layout = new QVBoxLayout(this);
    m_pText = new QLabel(QCoreApplication::translate("WrenDesk", "デバイスが見つかりません。"), this);
    m_pText->setObjectName(QStringLiteral("deviceText"));
    m_pList = new CListCtrlEx(this);
    m_pList->setObjectName(QStringLiteral("deviceList"));
    m_pList->setAccessibleName(QStringLiteral("Device list"));
    m_pList->SetColumns({{QStringLiteral("Index"), 10, -3},
                         {QStringLiteral("Device Info"), 60},
                         {QStringLiteral("Action"), 10},
                         {QStringLiteral("Device SN"), 20}});
    m_pScan = new QPushButton(Text(kStrScan), this);
    m_pScan->setObjectName(QStringLiteral("scanButton"));
    m_pScan->setAccessibleName(Text(kStrScan));
    // Hidden until vUpdateDeviceScanList shows it; vUpdateDeviceList hides it again.
    m_pScan->hide();
    layout->addWidget(m_pText);
    layout->addWidget(m_pList, 1);
    layout->addWidget(m_pScan, 0, Qt::AlignRight);

    connect(m_pList, &CListCtrlEx::listActionClick, this, [this](int row, int) {
        if (m_Session.IsBootloaderRow(row))
            OnUpdateBootloader(row);
        else
            m_Session.PostSelectDevice(row);
    });
    connect(m_pScan, &QPushButton::clicked, this, &CFormIdle::OnScan);
}

void CFormIdle::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Integer division: a list 450 high gives rows of 450 / 15 = 30. Below 15 the quotient is 0,
    // which max() raises to 1.
    m_pList->SetRowHeight(std::max(1, m_pList->height() / kRowsPerPage));
}

void CFormIdle::ClearRows()
{
    m_pList->ClearRows();
    m_pScan->setEnabled(true);
    m_strSerialNo.clear();
    m_nRowInUse = -1;
}

void CFormIdle::ShowRowCountText()
{
    const QString text = Text(m_pList->rowCount() > 0 ? kStrSelectDevice : kStrNoDevice);
    m_pText->setText(text);
    m_pText->setAccessibleName(text);
}

void CFormIdle::vUpdateDeviceList()
{
    m_pScan->hide();
    // An empty table has no mark to reset, since MarkRowInUse refuses an index without a row.
    if (m_pList->rowCount() > 0) {
        ClearRows();
        LogPrintf("vClearDeviceList\r\n");
    }
    const QStringList names = m_Session.UsbDevices();
    LogPrintf("New Item Count %d\r\n", int(names.size()));
    for (int i = 0; i < names.size(); ++i) {
        // The session is asked with the same zero-based index that a click later returns, while
        // the first column shows i + 1.
        const bool boot = m_Session.IsBootloaderRow(i);
        const int row =
            m_pList->AppendRow({QString::number(i + 1), boot ? BootloaderRowText(names[i]) : names[i], QString(), QString()});
        LogPrintf("InsertItem %d\r\n", i);
        m_pList->AddButtonCell(row, boot ? FwUpdateText() : Text(kStrConnect));
    }
    ShowRowCountText();
}

void CFormIdle::vUpdateDeviceScanList()
{
    ClearRows();
    const QList<BleDeviceInfo> devices = m_Session.BleDevices();
    for (int i = 0; i < devices.size(); ++i) {
        const bool boot = m_Session.IsBootloaderRow(i);
        const QString info = QStringLiteral("[%1] %2").arg(devices[i].strAddress, devices[i].strName);
        const int row = m_pList->AppendRow(
            {QStringLiteral("No. %1").arg(i + 1), boot ? BootloaderRowText(info) : info, QString(), QString()});
        m_pList->AddButtonCell(row, boot ? FwUpdateText() : Text(kStrConnect));
    }
    ShowRowCountText();
    m_pScan->setText(Text(kStrScan));
    m_pScan->show();
}

void CFormIdle::MarkRowInUse(int index, const QString &sn)
{
    // An index outside the filled rows, such as -1, changes nothing, so a band can only be marked
    // after the list is filled.
    if (index < 0 || index >= m_pList->rowCount())
        return;
    m_strSerialNo = sn;
    m_nRowInUse = index;
    // The text carries a printf-style "%s", which QString::arg would not fill, hence the replace.
    const QString text = Text(kStrConnectedTo).replace(QLatin1String("%s"), sn);
    m_pText->setText(text);
    m_pText->setAccessibleName(text);
    if (QTableWidgetItem *item = m_pList->item(index, CListCtrlEx::kSerialColumn))
        item->setText(sn);
    m_pList->SetRowInUse(index);
    // No scan can be started from the button while a band is in use; UnmarkRow and ClearRows
    // enable it again.
    m_pScan->setEnabled(false);
}

void CFormIdle::UnmarkRow(int index)
{
    // A row that is no longer in the list leaves text, mark and button as they are.
    if (index < 0 || index >= m_pList->rowCount())
        return;
    m_strSerialNo.clear();
    m_nRowInUse = -1;
    if (QTableWidgetItem *item = m_pList->item(index, CListCtrlEx::kSerialColumn))
        item->setText(QString());
    m_pList->SetRowInUse(-1);
    const QString text = Text(kStrSelectDevice);
    m_pText->setText(text);
    m_pText->setAccessibleName(text);
    m_pScan->setEnabled(true);
}

void CFormIdle::OnScan()
{
    // The rows and the mark go before the request, so whatever the rescan reports is put into an
    // empty list.
    m_pList->ClearRows();
    m_strSerialNo.clear();
    m_nRowInUse = -1;
    m_Session.Rescan();
}

void CFormIdle::OnUpdateBootloader(int row)
{
    // One link at a time: a band in use is disconnected first.
    if (m_nRowInUse >= 0) {
        LogPrintf("Select item error = %d \r\n", 1);
        return;
    }
    // The menu is looked up before the row is chosen, so without one the session's choice stays
    // untouched.
    CMainMenu *menu = CMainMenu::Of(window());
    if (!menu)
        return;
    LogPrintf("FW update on the bootloader of row %d\r\n", row);
    // The choice is made at once and the view switch is queued, so the session already knows the
    // row when the firmware view is created. The queued call captures the menu and not this view,
    // and Qt drops it if the menu is destroyed first.
    m_Session.ChooseBootloaderRow(row);
    // From the queue: the switch destroys this view.
    QMetaObject::invokeMethod(
        menu, [menu] { menu->Switcher().SwitchUtilView(kUtilFwUpdate); }, Qt::QueuedConnection);
}
