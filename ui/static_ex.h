#pragma once
// CStaticEx: the spinning busy indicator of the progress and reconnecting
// dialogs: 12 spokes of rising transparency, advanced every 100 ms.
#include <QColor>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <array>

class CStaticEx : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpokes = 12;
    static constexpr int kPeriodMs = 100;
    static constexpr int kPenWidth = 3;

    explicit CStaticEx(QWidget *parent = nullptr);

    // Sizes the spinner from the client rectangle and starts turning.
    // Nothing is painted before the first start.
    void Start();
    void Stop();
    bool IsRunning() const { return m_bRunning; }

    int OuterRadius() const { return m_nOuterRadius; }
    int InnerRadius() const { return m_nInnerRadius; }
    QPoint Centre() const { return m_ptCentre; }
    int CurrentSpoke() const { return m_nCurrent; }
    const std::array<QColor, kSpokes> &SpokeColours() const { return m_Colours; }

    // Advances one spoke (the timer's step).
    void Advance();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_bRunning = false;
    bool m_bStarted = false;
    QTimer m_Timer;
    int m_nCurrent = 0;
    int m_nInnerRadius = 0;
    int m_nOuterRadius = 0;
    QPoint m_ptCentre;
    std::array<QColor, kSpokes> m_Colours{};
    QColor m_crBackground;
};
