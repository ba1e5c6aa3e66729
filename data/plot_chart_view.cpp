/*
 * Shows one chart in a widget and turns wheel, keys and mouse drags into changes of its time
 * range. The widget works on its own copy, which SetChart makes and ClearChart drops. Handlers
 * change the range of that copy and then call Changed, which schedules a repaint and reports the
 * new range. Positions are translated to times through CurrentLayout, which has to use the same
 * font and rectangle as paintEvent.
 */
#include "data/plot_chart_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWheelEvent>
#include <cmath>

namespace wd::data {

namespace {
constexpr double kZoomStep = 1.25;
constexpr double kPanStep = 0.1;
} // namespace

CPlotChartView::CPlotChartView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt then does not clear the background, so paintEvent has to cover the whole widget, with or
    // without a chart.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 240);
    m_pBand = new QRubberBand(QRubberBand::Rectangle, this);
    m_pBand->hide();
}

CPlotChartView::~CPlotChartView() = default;

void CPlotChartView::SetChart(const CPlotChart &chart)
{
    m_pChart = std::make_unique<CPlotChart>(chart);
    Changed();
}

void CPlotChartView::ClearChart()
{
    m_pChart.reset();
    update();
}

PlotLayout CPlotChartView::CurrentLayout() const
{
    if (!m_pChart)
        return {};
    // Works on a copy, so that asking for the layout leaves the chart's own font alone.
    CPlotChart probe = *m_pChart;
    probe.SetFont(font());
    return probe.Layout(QRectF(rect()));
}

// Signals after each request, even when the range was already at its limit and did not move.
void CPlotChartView::Changed()
{
    update();
    if (m_pChart)
        emit RangeChanged(m_pChart->From(), m_pChart->To());
}

double CPlotChartView::FractionAt(double x) const
{
    const QRectF axis = CurrentLayout().timeAxis;
    // Without a usable axis the zoom falls back to the middle.
    if (axis.width() <= 0)
        return 0.5;
    return std::clamp((x - axis.left()) / axis.width(), 0.0, 1.0);
}

void CPlotChartView::ZoomIn(double at)
{
    if (!m_pChart)
        return;
    m_pChart->Zoom(kZoomStep, at);
    Changed();
}

void CPlotChartView::ZoomOut(double at)
{
    if (!m_pChart)
        return;
    // The reciprocal makes one step out undo one step in, apart from rounding and the limits of
    // the series.
    m_pChart->Zoom(1.0 / kZoomStep, at);
    Changed();
}

void CPlotChartView::ZoomReset()
{
    if (!m_pChart)
        return;
    m_pChart->ZoomReset();
    Changed();
}

void CPlotChartView::Pan(double fraction)
{
    if (!m_pChart)
        return;
    m_pChart->Scroll(fraction);
    Changed();
}

void CPlotChartView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_pChart) {
        painter.fillRect(rect(), palette().base());
        return;
    }
    m_pChart->SetFont(font());
    m_pChart->Render(&painter, QRectF(rect()));
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CPlotChartView::wheelEvent(QWheelEvent *event)
{
    // Only the sign counts: each vertical wheel event is one zoom step, however large its delta.
    // Purely horizontal scrolling goes to the base class.
    const int steps = event->angleDelta().y();
    if (steps == 0 || !m_pChart) {
        QWidget::wheelEvent(event);
        return;
    }
    const double at = FractionAt(event->position().x());
    steps > 0 ? ZoomIn(at) : ZoomOut(at);
    event->accept();
}

void CPlotChartView::keyPressEvent(QKeyEvent *event)
{
    if (!m_pChart) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomIn(); break;
    case Qt::Key_Minus: ZoomOut(); break;
    case Qt::Key_Home: ZoomReset(); break;
    case Qt::Key_Left: Pan(-kPanStep); break;
    case Qt::Key_Right: Pan(kPanStep); break;
    // Keys not used here are passed on unaccepted, so that a parent can handle them.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void CPlotChartView::mousePressEvent(QMouseEvent *event)
{
    if (!m_pChart) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragStart = event->position().toPoint();
    if (event->button() == Qt::MiddleButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier))) {
        m_drag = Drag::Pan;
        // Panning measures from the range at the press, so rounding does not add up over many
        // moves.
        m_panFrom = m_pChart->From();
        m_panTo = m_pChart->To();
        setCursor(Qt::ClosedHandCursor);
    } else if (event->button() == Qt::LeftButton) {
        m_drag = Drag::Select;
        m_pBand->setGeometry(QRect(m_dragStart, QSize(1, height())));
        m_pBand->show();
    }
    event->accept();
}

void CPlotChartView::mouseMoveEvent(QMouseEvent *event)
{
    const int x = event->position().toPoint().x();
    if (m_drag == Drag::Select) {
        m_pBand->setGeometry(QRect(QPoint(std::min(x, m_dragStart.x()), 0), QSize(std::abs(x - m_dragStart.x()) + 1, height())));
    } else if (m_drag == Drag::Pan && m_pChart) {
        const QRectF axis = CurrentLayout().timeAxis;
        if (axis.width() > 0) {
            // Dragging left moves to later times: 100 pixels on an axis 600 wide showing 60 s
            // shift the range by 10 s.
            const double shift = double(m_dragStart.x() - x) / axis.width() * double(m_panTo - m_panFrom);
            m_pChart->SetRange(m_panFrom + qint64(shift), m_panTo + qint64(shift));
            Changed();
        }
    }
    event->accept();
}

void CPlotChartView::mouseReleaseEvent(QMouseEvent *event)
{
    const int x = event->position().toPoint().x();
    if (m_drag == Drag::Select && m_pChart) {
        m_pBand->hide();
        // A movement under 4 pixels counts as a click and leaves the range alone, rather than
        // zooming to a sliver.
        if (std::abs(x - m_dragStart.x()) >= 4) {
            const PlotLayout layout = CurrentLayout();
            // Ordering the two ends lets the selection be dragged in either direction; SetRange
            // widens it to one second if needed.
            const qint64 a = m_pChart->TimeAt(layout, std::min(x, m_dragStart.x()));
            const qint64 b = m_pChart->TimeAt(layout, std::max(x, m_dragStart.x()));
            m_pChart->SetRange(a, b);
            Changed();
        }
    }
    if (m_drag == Drag::Pan)
        unsetCursor();
    m_drag = Drag::None;
    event->accept();
}

} // namespace wd::data
