#pragma once
// The interface selection dialog: "USB" or "Bluetooth". A choice sets the
// application's m_nInterface and closes the dialog with OK; closing it any
// other way changes nothing.
#include <QDialog>

class CWrenDeskCore;
class QPushButton;

class CDlgSelect : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDC_USB = 1000;
    static constexpr int IDC_BLUETOOTH = 1001;

    explicit CDlgSelect(CWrenDeskCore &core, QWidget *parent = nullptr);

    QPushButton *UsbButton() const { return m_pUsb; }
    QPushButton *BluetoothButton() const { return m_pBluetooth; }

    // The interface "Bluetooth" stands for with the configured transport:
    // 2 dongle, 3 agent, 1 none.
    static int BluetoothInterface(const CWrenDeskCore &core);

private:
    void OnUsb();
    void OnBluetooth();

    CWrenDeskCore &m_core;
    QPushButton *m_pUsb = nullptr;
    QPushButton *m_pBluetooth = nullptr;
};
