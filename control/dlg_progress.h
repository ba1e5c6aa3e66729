#pragma once
// The small untitled box the device manager shows while a Bluetooth scan,
// connect or disconnect runs ("スキャン中...", "接続中...", "中断中...").
// Message 0x564 closes it: 0 completed, anything else not completed with that
// value recorded (1 = timed out, 2 = the wait ended otherwise). The user
// stops waiting with "キャンセル" or Esc (not completed, nothing recorded).
#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

class CDlgProgress : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 326;
    static constexpr int IDC_STATIC_TEXT = 1015;
    static constexpr int IDC_ANIMATION = 1036;

    explicit CDlgProgress(const QString &text = QString(), QWidget *parent = nullptr);

    void SetText(const QString &text);
    QString Text() const;
    QPushButton *CancelButton() const { return m_pCancel; }

    // Message 0x564, queued like any posted message: the box
    // closes when the event loop reaches it.
    void PostClose(int wParam);
    // The handler of 0x564.
    void OnCloseProgress(int wParam);

    // After exec(): true when closed with 0, else the recorded value.
    bool Completed() const { return result() == QDialog::Accepted; }
    int RecordedValue() const { return m_nRecorded; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_pText = nullptr;
    QProgressBar *m_pIndicator = nullptr;
    QPushButton *m_pCancel = nullptr;
    QTimer m_Repaint;
    int m_nRecorded = 0;
};
