/*
 * Draws a line graph in two layers: a cached image of everything that stays still, and the curve
 * on top. A setter changes one part of the state, marks the image stale if it shows that part, and
 * asks for a repaint. The image is rebuilt in paintEvent, so several changes in a row cost one
 * rebuild. Both layers take their geometry from ComputeGraphGeometry for the current size, which
 * keeps the curve lined up with the axes.
 */
#include "sensing/data_show.h"

#include "sensing/graph_geometry.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

using namespace wd::sensing;

namespace {
const QColor kWindowBack(0, 100, 100);
const QColor kPlotBack(0, 0, 0);
const QColor kAxis(255, 255, 0);
const QColor kGrid(0, 255, 255);
const QColor kLabel(255, 255, 255);
constexpr int kXDivisions = 30;
constexpr int kYDivisions = 10;
constexpr int kArrow = 6;
} // namespace

CDataShow::CDataShow(QWidget *parent) : QWidget(parent)
{
    // The cached image covers the whole widget, so Qt need not erase it before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 120);
    SetCurveColour(Qt::red);
}

void CDataShow::SetTitle(const QString &title)
{
    if (title == m_strTitle)
        return;
    m_strTitle = title;
    setAccessibleName(title);
    m_bBackgroundValid = false;
    update();
}

void CDataShow::RangeChanged()
{
    // The range fields are public and plain: writing them moves the curve at the next paint, but
    // the axis labels keep the old range until the image is marked stale here.
    m_bBackgroundValid = false;
    update();
}

void CDataShow::SetData(const double *x, const float *y, int n)
{
    // Clamped before the copies, so a negative n clears the curve. Both vectors get the same
    // length, which CurvePoints relies on when it indexes m_Y by the size of m_X.
    n = std::clamp(n, 0, kMaxPoints);
    m_X.assign(x, x + n);
    m_Y.assign(y, y + n);
    update();
}

void CDataShow::SetCurveColour(const QColor &colour)
{
    m_CurvePen = QPen(colour, 2);
    m_TitleColour = colour;
    // The title in the cached image is drawn in the curve's colour, so the image is stale too.
    m_bBackgroundValid = false;
    update();
}

void CDataShow::SetLabelDecimals(int flag)
{
    m_nLabelDecimals = flag;
    m_bBackgroundValid = false;
    update();
}

void CDataShow::SetGrid(bool on)
{
    m_bGrid = on;
    m_bBackgroundValid = false;
    update();
}

void CDataShow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_bBackgroundValid = false;
}

QString CDataShow::YLabel(int d) const
{
    // With a range of -10 to 50, division 5 gives -10 + 60 * 5 / 10 = 20.
    const double v = m_fYMin + double(m_fYMax - m_fYMin) * d / kYDivisions;
    return QString::asprintf(m_nLabelDecimals == 2 ? "%.2f" : "%.0f", v).left(6);
}

void CDataShow::RenderBackground()
{
    const qreal dpr = devicePixelRatioF();
    // The image is sized in device pixels but painted in widget coordinates: at a ratio of 1.5, a
    // 200 x 120 control gets a 300 x 180 image.
    m_Background = QImage(size() * dpr, QImage::Format_RGB32);
    m_Background.setDevicePixelRatio(dpr);
    m_Background.fill(kWindowBack);
    QPainter p(&m_Background);
    p.setRenderHint(QPainter::Antialiasing, false);
    const GraphGeometry g = ComputeGraphGeometry(size());
    p.fillRect(g.frame, kPlotBack);

    const QPointF o = g.origin;
    const double xStep = g.xAxisLen / kXDivisions;
    const double yStep = g.yAxisLen / kYDivisions;
    if (m_bGrid) {
        p.setPen(QPen(kGrid, 1, Qt::DotLine));
        for (int h = 1; h <= 2 * kXDivisions; ++h)
            p.drawLine(QPointF(o.x() + h * xStep / 2, o.y()), QPointF(o.x() + h * xStep / 2, o.y() - g.yAxisLen));
        for (int h = 1; h <= 2 * kYDivisions; ++h)
            p.drawLine(QPointF(o.x(), o.y() - h * yStep / 2), QPointF(o.x() + g.xAxisLen, o.y() - h * yStep / 2));
    }

    // Axes with arrowheads, ticks at half divisions (long at whole ones).
    p.setPen(QPen(kAxis, 1));
    const QPointF xEnd(o.x() + g.xAxisLen, o.y());
    const QPointF yEnd(o.x(), o.y() - g.yAxisLen);
    p.drawLine(o, xEnd);
    p.drawLine(o, yEnd);
    p.setBrush(kAxis);
    p.drawPolygon(QPolygonF({xEnd, xEnd + QPointF(-kArrow, -kArrow / 2), xEnd + QPointF(-kArrow, kArrow / 2)}));
    p.drawPolygon(QPolygonF({yEnd, yEnd + QPointF(-kArrow / 2, kArrow), yEnd + QPointF(kArrow / 2, kArrow)}));
    for (int h = 0; h <= 2 * kXDivisions; ++h) {
        const double x = o.x() + h * xStep / 2;
        p.drawLine(QPointF(x, o.y()), QPointF(x, o.y() + (h % 2 ? 2 : 4)));
    }
    for (int h = 0; h <= 2 * kYDivisions; ++h) {
        const double y = o.y() - h * yStep / 2;
        p.drawLine(QPointF(o.x(), y), QPointF(o.x() - (h % 2 ? 2 : 4), y));
    }

    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    p.setPen(kLabel);
    // The x axis is 50 pixels shorter than the control, so below a control width of 470 (420 / 30
    // = 14 pixels a division) only every fifth number is drawn.
    const int xLabelEvery = g.xAxisLen / kXDivisions < 14 ? 5 : 1; // keep narrow graphs legible
    for (int d = 0; d <= kXDivisions; d += xLabelEvery)
        p.drawText(QRectF(o.x() + d * xStep - 10, o.y() + 4, 20, 11), Qt::AlignCenter, QString::asprintf("%d", d));
    for (int d : {0, 5, 10}) {
        // Each label moves and turns the painter, so the state is restored before the next one;
        // otherwise the shifts would add up.
        p.save();
        p.translate(o.x() - 14, o.y() - d * yStep);
        p.rotate(-90);
        p.drawText(QRectF(-20, -6, 40, 11), Qt::AlignCenter, YLabel(d));
        p.restore();
    }

    // Title centred at the top on a filled box.
    QFont tf = font();
    tf.setPixelSize(12);
    tf.setBold(true);
    p.setFont(tf);
    const QFontMetrics fm(tf);
    const int w = fm.horizontalAdvance(m_strTitle) + 12;
    const QRectF box(g.frame.center().x() - w / 2.0, g.frame.top() + 1, w, fm.height() + 2);
    p.fillRect(box, kWindowBack);
    p.setPen(m_TitleColour);
    p.drawText(box, Qt::AlignCenter, m_strTitle);
    m_bBackgroundValid = true;
}

std::vector<QPointF> CDataShow::CurvePoints() const
{
    const GraphGeometry g = ComputeGraphGeometry(size());
    std::vector<QPointF> pts;
    pts.reserve(m_X.size());
    for (size_t i = 0; i < m_X.size(); ++i)
        pts.push_back(GraphScreenPoint(ScaleGraphPoint(m_X[i], m_Y[i], m_dXMax, m_fYMin, m_fYMax, g), g));
    return pts;
}

void CDataShow::paintEvent(QPaintEvent *)
{
    ++m_nPaints;
    // The size test also catches a changed device pixel ratio, which alters the image size needed
    // even when the widget keeps its own size.
    if (!m_bBackgroundValid || m_Background.size() != size() * devicePixelRatioF())
        RenderBackground();
    QPainter p(this);
    p.drawImage(0, 0, m_Background);
    const std::vector<QPointF> pts = CurvePoints();
    if (pts.size() >= 2) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(m_CurvePen);
        p.drawPolyline(pts.data(), int(pts.size()));
    }
}
