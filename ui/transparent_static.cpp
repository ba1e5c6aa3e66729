/*
 * Replaces QLabel's painting with plain text drawing: the setters store colours and request a
 * repaint, and paintEvent draws the label's text with them, so the palette's text colour and
 * QLabel's own rich text or pixmap rendering play no part.
 */
#include "ui/transparent_static.h"

#include <QPainter>

CTransparentStatic::CTransparentStatic(QWidget *parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

CTransparentStatic::CTransparentStatic(const QString &text, QWidget *parent) : CTransparentStatic(parent)
{
    setText(text);
}

void CTransparentStatic::SetTextColor(const QColor &colour)
{
    m_crText = colour;
    update();
}

void CTransparentStatic::SetOutlineColor(const QColor &colour, bool outline)
{
    m_crOutline = colour;
    m_bOutline = outline;
    update();
}

void CTransparentStatic::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    const QRect r = contentsRect();
    // QPainter takes alignment and wrapping in one flag word, so both are merged here.
    const int flags = int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    if (m_bOutline) {
        // Up-left, in between and down-right, then the text on top.
        p.setPen(m_crOutline);
        for (const QPoint &d : {QPoint(-1, -1), QPoint(0, 0), QPoint(1, 1)})
            p.drawText(r.translated(d), flags, text());
    }
    p.setPen(m_crText);
    p.drawText(r, flags, text());
}
