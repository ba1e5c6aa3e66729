#pragma once
// CDlgModeSelect ("Mode Select", test menu): choose Boot, FTM, User or DFU
// and ask the band to change mode. Closes when the band acknowledges.
#include <QDialog>

class COperationEngine;
class QButtonGroup;
class QPushButton;

class CDlgModeSelect : public QDialog {
    Q_OBJECT
public:
    CDlgModeSelect(COperationEngine &engine, QWidget *parent = nullptr);

    // WM_MODE_CHANGED (queued): the band answered; close with OK.
    void PostModeChanged();

    QButtonGroup *Modes() const { return m_pModes; }
    QPushButton *SelectButton() const { return m_pSelect; }

    // Runs the dialog modally, awaiting the engine's modeChanged().
    static int Run(COperationEngine &engine, QWidget *parent);

private:
    void OnSelect();

    COperationEngine &m_Engine;
    QButtonGroup *m_pModes = nullptr;
    QPushButton *m_pSelect = nullptr;
};
