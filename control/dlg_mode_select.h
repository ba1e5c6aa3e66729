#pragma once
// CDlgModeSelect ("Mode Select", test menu): choose Boot, FTM, User or DFU
// and ask the band to change mode. Closes when the band acknowledges.
#include <QDialog>

class CBandSession;
class QButtonGroup;
class QPushButton;

class CDlgModeSelect : public QDialog {
    Q_OBJECT
public:
    CDlgModeSelect(CBandSession &session, QWidget *parent = nullptr);

    // WM_MODE_CHANGED (queued): the band answered; close with OK.
    void PostModeChanged();

    QButtonGroup *Modes() const { return m_pModes; }
    QPushButton *SelectButton() const { return m_pSelect; }

    // Runs the dialog modally, awaiting the session's modeChanged().
    static int Run(CBandSession &session, QWidget *parent);

private:
    void OnSelect();

    CBandSession &m_Session;
    QButtonGroup *m_pModes = nullptr;
    QPushButton *m_pSelect = nullptr;
};
