#pragma once
// CFormUtilBleConnect: the utility sub-view "Bluetooth接続／切断". One list
// of the bands found, the band in use marked; a double click rescans while
// no band is in use.
#include <QWidget>

#include "control/view_router.h"

class CListCtrlEx;
class CBandSession;

class CFormUtilBleConnect : public QWidget, public IDeviceListView {
    Q_OBJECT
public:
    static constexpr int kRowsPerPage = 17;

    CFormUtilBleConnect(CBandSession &session, QWidget *parent = nullptr);

    // IDeviceListView: event 1 fills from the USB device names, event 2
    // from the BLE devices, event 7 unmarks the lost row.
    void vUpdateDeviceList() override;
    void vUpdateDeviceScanList() override;
    void MarkRowInUse(int index, const QString &sn) override;
    void UnmarkRow(int index) override;

    CListCtrlEx *List() const { return m_pList; }
    bool RescanAllowed() const { return m_bRescan; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FillFromBle();

    CBandSession &m_Session;
    CListCtrlEx *m_pList = nullptr;
    QString m_strSerialNo;
    int m_nRowInUse = -1;
    bool m_bRescan = false;
    bool m_bShownOnce = false;
};
