/*
 * Turns a control's size into a plot layout, and a data point into a screen position in two steps:
 * scaling to pixels from the origin, then flipping and clamping.
 */
#include "sensing/graph_geometry.h"

#include <algorithm>
#include <cmath>

namespace wd::sensing {

namespace {
constexpr double kFrameInset = 5.0;
constexpr double kOriginOffset = 25.0;
constexpr double kAxisEndGap = 15.0;
} // namespace

GraphGeometry ComputeGraphGeometry(QSize control)
{
    GraphGeometry g;
    g.frame = QRectF(kFrameInset, kFrameInset, std::max(0.0, control.width() - 2 * kFrameInset),
                     std::max(0.0, control.height() - 2 * kFrameInset));
    // A 400 x 300 control gets its origin at (30, 270) and axes 350 and 250 pixels long; tiny
    // controls still get axes of length 1.
    g.origin = QPointF(g.frame.left() + kOriginOffset, g.frame.bottom() - kOriginOffset);
    g.xAxisLen = std::max(1.0, g.frame.right() - kAxisEndGap - g.origin.x());
    g.yAxisLen = std::max(1.0, g.origin.y() - (g.frame.top() + kAxisEndGap));
    return g;
}

QPointF ScaleGraphPoint(double x, double y, double xMax, double yMin, double yMax, const GraphGeometry &g)
{
    const double span = std::fabs(yMax - yMin);
    // A zero maximum puts the point at the origin's x instead of dividing by zero.
    const double px = xMax != 0.0 ? x * (g.xAxisLen / xMax) : 0.0;
    const double py = span != 0.0 ? std::fabs(y) * (g.yAxisLen / span) : 0.0;
    return QPointF(px, py);
}

QPointF GraphScreenPoint(QPointF scaled, const GraphGeometry &g)
{
    // Screen y grows downwards, hence the subtraction. The frame's height is never negative, so
    // the clamp limits stay in order.
    const double y = std::clamp(g.origin.y() - scaled.y(), g.frame.top(), g.frame.bottom());
    return QPointF(g.origin.x() + scaled.x(), y);
}

} // namespace wd::sensing
