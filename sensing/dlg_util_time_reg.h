#pragma once
// CDlgUtilTimeReg: the notification list ("通知"). A top-level window of its
// own (not owned by the main window, so it can stand beside it), created by
// the first "通知" and destroyed by its close box or Esc. It lists the
// stored notifications when it opens, newest at the top, and adds each new
// one at the top while it is open. It never keeps the program running: the
// main window closing still ends the program, and the window's menu deletes
// the list with it.
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <cstdint>

class CBandSession;

class CDlgUtilTimeReg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdList = 1044;
    static constexpr int kIdClear = 1025;

    // `session`: the band whose notifications it lists (outlives the list).
    explicit CDlgUtilTimeReg(CBandSession &session, QWidget *parent = nullptr);
    ~CDlgUtilTimeReg() override;

    // The session's notifyMode(): WM_NOTIFY_MODE, queued.
    void PostNotifyMode(uint8_t modeByte);

    // One row at the top, numbered after the rows already shown.
    void AddNotificationRow(const uint8_t *record);
    // WM_NOTIFY_MODE: the list is emptied (the store is not) and column 2
    // retitled for the band's mode.
    void OnNotifyMode(uint8_t modeByte);
    // "リストクリア": the list and the store are emptied.
    void OnClearList();

    QTableWidget *List() const { return m_pList; }
    QPushButton *ClearButton() const { return m_pClear; }

public slots:
    void reject() override; // Esc destroys the window, as the close box does

private:
    static QString LevelColumnTitle(uint8_t modeByte);

    CBandSession &m_Session;
    QTableWidget *m_pList = nullptr;
    QPushButton *m_pClear = nullptr;
};
