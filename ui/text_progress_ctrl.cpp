/*
 * Keeps its own range and position, mirrors them into the base QProgressBar, and paints both bar
 * and text itself. Changes go through SetPos or SetRange and then Refresh, which requests a
 * repaint when the filled pixel width differs from the cached one. Painting computes that width
 * afresh instead of reading the cache.
 */
#include "ui/text_progress_ctrl.h"

#include <QPainter>

CTextProgressCtrl::CTextProgressCtrl(QWidget *parent) : QProgressBar(parent)
{
    const QPalette pal = palette();
    m_crBar = pal.color(QPalette::Highlight);
    m_crBackground = pal.color(QPalette::Base);
    m_crTextEmpty = pal.color(QPalette::Highlight);
    m_crTextFilled = pal.color(QPalette::Base);
    // The painting covers every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QProgressBar::setRange(m_nLower, m_nUpper);
    QProgressBar::setValue(m_nPos);
}

int CTextProgressCtrl::ComputeFilledWidth() const
{
    if (m_nUpper <= m_nLower)
        return 0;
    // Multiplying first, in 64 bits, keeps the fraction and avoids overflow: position 50 in 0 to
    // 200 at width 300 gives 50 * 300 / 200 = 75 pixels.
    return int(qint64(m_nPos - m_nLower) * width() / (m_nUpper - m_nLower));
}

void CTextProgressCtrl::Refresh()
{
    const int filled = ComputeFilledWidth();
    if (filled != m_nFilledWidth) {
        m_nFilledWidth = filled;
        update();
    }
}

void CTextProgressCtrl::SetRange(int lower, int upper)
{
    m_nLower = lower;
    m_nUpper = upper;
    m_nPos = std::clamp(m_nPos, lower, std::max(lower, upper));
    QProgressBar::setRange(lower, std::max(lower, upper));
    QProgressBar::setValue(m_nPos);
    // A real width is not -1, so Refresh stores the new width even when the pixel count stays the
    // same.
    m_nFilledWidth = -1;
    Refresh();
    update();
}

int CTextProgressCtrl::SetPos(int pos)
{
    const int previous = m_nPos;
    if (pos < m_nPos && pos != m_nLower)
        return previous; // never backwards, except back to the start
    if (pos > m_nUpper)
        pos = m_nUpper;
    m_nPos = pos;
    QProgressBar::setValue(std::clamp(m_nPos, minimum(), maximum()));
    Refresh();
    return previous;
}

// Goes through SetPos, so a step past the upper bound stops there.
int CTextProgressCtrl::StepIt() { return SetPos(m_nPos + m_nStep); }

void CTextProgressCtrl::SetText(const QString &text)
{
    if (text == m_strText)
        return;
    m_strText = text;
    setAccessibleName(ShownText());
    update();
}

void CTextProgressCtrl::ShowText(bool show)
{
    m_bShowText = show;
    update();
}

QString CTextProgressCtrl::ShownText() const
{
    if (!m_bShowText)
        return QString();
    if (!m_strText.isEmpty())
        return m_strText;
    if (m_nUpper <= m_nLower)
        return QStringLiteral("0%");
    // Integer division rounds down: position 2 in 0 to 3 shows 66%, and 100% appears only at the
    // upper bound.
    const qint64 percent = qint64(m_nPos - m_nLower) * 100 / (m_nUpper - m_nLower);
    return QStringLiteral("%1%").arg(percent);
}

void CTextProgressCtrl::resizeEvent(QResizeEvent *event)
{
    QProgressBar::resizeEvent(event);
    Refresh();
}

void CTextProgressCtrl::paintEvent(QPaintEvent *)
{
    // Qt's backing store already double-buffers the widget.
    QPainter p(this);
    const QRect r = rect();
    if (m_nLower >= m_nUpper) {
        // The whole widget is filled even without a usable range, because WA_OpaquePaintEvent
        // tells Qt not to clear it first.
        p.fillRect(r, m_crBackground);
        return;
    }
    const int filled = ComputeFilledWidth();
    const QRect filledRect(r.left(), r.top(), filled, r.height());
    const QRect emptyRect(r.left() + filled, r.top(), r.width() - filled, r.height());
    p.fillRect(filledRect, m_crBar);
    p.fillRect(emptyRect, m_crBackground);
    const QString text = ShownText();
    if (text.isEmpty())
        return;
    p.setFont(font());
    // The same text twice, each clipped to its part, so its colour changes
    // exactly where the bar passes under it.
    p.save();
    p.setClipRect(filledRect);
    p.setPen(m_crTextFilled);
    // Both passes lay the text out in the full rectangle r, so the glyphs line up where the clips
    // meet.
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
    p.restore();
    p.setClipRect(emptyRect);
    p.setPen(m_crTextEmpty);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
}
