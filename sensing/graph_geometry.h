#pragma once
// Where CDataShow puts its plot, axes and points, as plain arithmetic so the
// scaling rules can be checked without painting.
#include <QPointF>
#include <QRectF>
#include <QSize>

namespace wd::sensing {

struct GraphGeometry {
    QRectF frame;    // plot frame, 5 pixels inside the control
    QPointF origin;  // 25 pixels from the frame's left and bottom edges
    double xAxisLen; // origin to 15 pixels from the frame's right edge
    double yAxisLen; // origin to 15 pixels from the frame's top edge
};

GraphGeometry ComputeGraphGeometry(QSize control);

// A stored point in pixels from the origin (x to the right, y upwards). The
// height is the absolute value: a value below the range minimum is drawn at
// the height of its distance from the minimum.
QPointF ScaleGraphPoint(double x, double y, double xMax, double yMin, double yMax, const GraphGeometry &g);

// The screen position of a scaled point, clamped between the top and the
// bottom edge of the plot frame.
QPointF GraphScreenPoint(QPointF scaled, const GraphGeometry &g);

} // namespace wd::sensing
