#pragma once
// CFormIdle: the device list view, shown at startup and after every return
// to idle. It lists the bands the device manager found (USB: COM devices;
// Bluetooth: the last scan), marks the one in use, and asks the main window
// to connect, disconnect or switch when an Action cell is clicked. A band
// waiting in its bootloader is listed after the bands; its cell opens the
// firmware update for it.
#include <QWidget>

#include "control/view_router.h"

class CListCtrlEx;
class CBandSession;
class QLabel;
class QPushButton;

class CFormIdle : public QWidget, public IDeviceListView {
    Q_OBJECT
public:
    static constexpr int kRowsPerPage = 15;

    CFormIdle(CBandSession &session, QWidget *parent = nullptr);

    // IDeviceListView
    void vUpdateDeviceList() override;
    void vUpdateDeviceScanList() override;
    void MarkRowInUse(int index, const QString &sn) override;
    void UnmarkRow(int index) override;

    CListCtrlEx *List() const { return m_pList; }
    QLabel *TextLine() const { return m_pText; }
    QPushButton *ScanButton() const { return m_pScan; }
    QString SerialInUse() const { return m_strSerialNo; }
    int RowInUse() const { return m_nRowInUse; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void ClearRows();
    void OnScan();
    void ShowRowCountText();
    // "FWアップデート" on the row of a band waiting in its bootloader: the
    // firmware view for it, without a connection check.
    void OnUpdateBootloader(int row);

    CBandSession &m_Session;
    QLabel *m_pText = nullptr;      // id 1018
    CListCtrlEx *m_pList = nullptr; // id 1016
    QPushButton *m_pScan = nullptr; // id 1026
    QString m_strSerialNo;
    int m_nRowInUse = -1;
};
