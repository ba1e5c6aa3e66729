#pragma once
// CDlgModeSelect ("Mode Select", test menu): choose Boot, FTM, User or DFU
// and ask the band to change mode. Closes when the band acknowledges.
#include <QDialog>

#include "control/operation_hooks.h"

class COperationEngine;
class QButtonGroup;
class QPushButton;

class CDlgModeSelect : public QDialog, public IModeDialogHook {
    Q_OBJECT
public:
    CDlgModeSelect(COperationEngine &engine, QWidget *parent = nullptr);

    // WM_MODE_CHANGED (queued): the band answered; close with OK.
    void PostModeChanged() override;

    QButtonGroup *Modes() const { return m_pModes; }
    QPushButton *SelectButton() const { return m_pSelect; }

    // Runs the dialog modally with the engine's mode dialog member set.
    static int Run(COperationEngine &engine, QWidget *parent);

private:
    void OnSelect();

    COperationEngine &m_Engine;
    QButtonGroup *m_pModes = nullptr;
    QPushButton *m_pSelect = nullptr;
};
