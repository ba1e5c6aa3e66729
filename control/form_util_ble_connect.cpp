/*
 * Lists the bands inside the utility view and lets a click on a row's button select that device in
 * the session. The table gets its columns on the first show and, on the two interfaces tested
 * there, its first rows too; later fills arrive through the IDeviceListView calls. Filling drops
 * the mark, so marking has to follow it. m_bRescan ties the parts together: a Bluetooth fill or an
 * unmark sets it, a mark clears it, and the double-click filter obeys it.
 */
#include "control/form_util_ble_connect.h"

#include <QEvent>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "control/band_session.h"
#include "control/control_texts.h"
#include "ui/list_ctrl_ex.h"

using namespace wd::control;

CFormUtilBleConnect::CFormUtilBleConnect(CBandSession &session, QWidget *parent)
    : QWidget(parent), m_Session(session)
{
    setObjectName(QStringLiteral("CFormUtilBleConnect"));
    auto *layout = new QVBoxLayout(this);
    m_pList = new CListCtrlEx(this);
    m_pList->setObjectName(QStringLiteral("bleList"));
    m_pList->setAccessibleName(QStringLiteral("Bluetooth device list"));
    layout->addWidget(m_pList);
    // Mouse events of a scrolling table arrive at its viewport, so a filter on the list itself
    // would not see the double click.
    m_pList->viewport()->installEventFilter(this);
    connect(m_pList, &CListCtrlEx::listActionClick, this, [this](int row, int) { m_Session.PostSelectDevice(row); });
}

void CFormUtilBleConnect::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again. Without this flag a later show would
    // set the columns and refill the list, losing the current rows.
    if (m_bShownOnce)
        return;
    m_bShownOnce = true;
    m_pList->SetColumns({{QStringLiteral("Index"), 15, -3},
                         {QStringLiteral("Device Info"), 55},
                         {QStringLiteral("Action"), 10},
                         {QStringLiteral("Device SN"), 20}});
    const int iface = theCore().m_nInterface;
    if (iface == kSelectDongle || iface == kSelectAgent) {
        FillFromBle();
        // Needs the rows from FillFromBle: with an empty list or an index outside it, the call
        // returns early and rescanning stays allowed.
        MarkRowInUse(m_Session.BleIndex(), m_Session.SerialNo());
    }
}

void CFormUtilBleConnect::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A list 510 high gives rows of 510 / 17 = 30; one under 17 high would give 0, so 1 is the
    // floor.
    m_pList->SetRowHeight(std::max(1, m_pList->height() / kRowsPerPage));
}

void CFormUtilBleConnect::FillFromBle()
{
    m_pList->ClearRows();
    m_strSerialNo.clear();
    m_nRowInUse = -1;
    // Rows keep the order of this list, so row 0, shown as "No. 1", is device 0 for
    // PostSelectDevice.
    const QList<BleDeviceInfo> devices = m_Session.BleDevices();
    for (int i = 0; i < devices.size(); ++i) {
        const int row = m_pList->AppendRow({QStringLiteral("No. %1").arg(i + 1),
                                            QStringLiteral("[%1] %2").arg(devices[i].strAddress, devices[i].strName),
                                            QString(), QString()});
        m_pList->AddButtonCell(row, Text(kStrConnect));
    }
    m_bRescan = true; // an empty list leaves it set too
}

void CFormUtilBleConnect::vUpdateDeviceList()
{
    m_pList->ClearRows();
    m_strSerialNo.clear();
    m_nRowInUse = -1;
    const QStringList names = m_Session.UsbDevices();
    for (int i = 0; i < names.size(); ++i) {
        const int row = m_pList->AppendRow({QString::number(i + 1), names[i], QString(), QString()});
        m_pList->AddButtonCell(row, Text(kStrConnect));
    }
}

void CFormUtilBleConnect::vUpdateDeviceScanList() { FillFromBle(); }

void CFormUtilBleConnect::MarkRowInUse(int index, const QString &sn)
{
    // Checked before anything is stored, so a refused index leaves m_bRescan as it was.
    if (index < 0 || index >= m_pList->rowCount())
        return;
    m_strSerialNo = sn;
    m_nRowInUse = index;
    if (QTableWidgetItem *item = m_pList->item(index, CListCtrlEx::kSerialColumn))
        item->setText(sn);
    m_pList->SetRowInUse(index);
    m_bRescan = false;
}

void CFormUtilBleConnect::UnmarkRow(int index)
{
    if (index < 0 || index >= m_pList->rowCount())
        return;
    m_strSerialNo.clear();
    m_nRowInUse = -1;
    if (QTableWidgetItem *item = m_pList->item(index, CListCtrlEx::kSerialColumn))
        item->setText(QString());
    m_pList->SetRowInUse(-1);
    // Reached only for a valid row; from here a double click may start a scan again.
    m_bRescan = true;
}

bool CFormUtilBleConnect::eventFilter(QObject *watched, QEvent *event)
{
    // Other events, and double clicks while m_bRescan is false, go on to the default handling.
    if (watched == m_pList->viewport() && event->type() == QEvent::MouseButtonDblClick && m_bRescan) {
        m_pList->ClearRows();
        m_nRowInUse = -1;
        m_strSerialNo.clear();
        m_Session.Rescan();
        // Returning true ends the event here, so the table does not also handle the double click
        // on rows just removed.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
