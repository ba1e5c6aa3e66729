/*
 * Draws a ring of fading spokes and turns it with a timer. Start fixes the geometry and colours
 * and sets the timer going; each tick moves the starting spoke on by one and requests a repaint.
 */
#include "ui/static_ex.h"

#include <QPainter>
#include <QtMath>

CStaticEx::CStaticEx(QWidget *parent) : QWidget(parent)
{
    m_Timer.setInterval(kPeriodMs);
    connect(&m_Timer, &QTimer::timeout, this, &CStaticEx::Advance);
    setAccessibleName(QStringLiteral("busy"));
}

void CStaticEx::Start()
{
    const QRect r = rect();
    m_ptCentre = r.center();
    const int half = std::min(r.width() / 2, r.height() / 2);
    // The lower limits keep the spokes visible in a small widget: 60 by 40 gives half 20 and radii
    // 17 and 7, while half 10 gives radii 10 and 5.
    m_nOuterRadius = half < 13 ? 10 : half - 3;
    m_nInnerRadius = half < 18 ? 5 : half - 13;
    for (int i = 0; i < kSpokes; ++i)
        m_Colours[i] = QColor(0, 0, 255, i * (255 / kSpokes));
    m_crBackground = palette().color(QPalette::Button);
    m_bStarted = true;
    m_bRunning = true;
    m_Timer.start();
    update();
}

void CStaticEx::Stop()
{
    // m_bStarted stays set, so the last frame is still painted after stopping.
    m_bRunning = false;
    m_Timer.stop();
}

void CStaticEx::Advance()
{
    m_nCurrent = (m_nCurrent + 1) % kSpokes;
    update();
}

void CStaticEx::paintEvent(QPaintEvent *)
{
    if (!m_bStarted)
        return;
    QPainter p(this);
    // The indicator sits over its dialog with constant alpha 120 of 255.
    p.setOpacity(120.0 / 255.0);
    p.fillRect(rect(), m_crBackground);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < kSpokes; ++i) {
        const double angle = qDegreesToRadians(double((m_nCurrent + i) * 30));
        const QPointF dir(std::cos(angle), std::sin(angle));
        QPen pen(m_Colours[i], kPenWidth);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(m_ptCentre) + dir * m_nInnerRadius, QPointF(m_ptCentre) + dir * m_nOuterRadius);
    }
}
