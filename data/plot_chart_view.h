#pragma once
// The plot on screen: a CPlotChart drawn into a widget, zoomed and panned on
// its time axis. The mouse: drag across the panels to zoom into that span,
// drag with the middle button (or Shift) to pan, the wheel zooms around the
// pointer. The keyboard: + and - zoom, Left and Right pan, Home shows all.
#include "data/plot_chart.h"

#include <QWidget>
#include <memory>

class QRubberBand;

namespace wd::data {

class CPlotChartView : public QWidget {
    Q_OBJECT
public:
    explicit CPlotChartView(QWidget *parent = nullptr);
    ~CPlotChartView() override;

    // Shows `chart` (the view keeps its own copy); an empty view shows nothing.
    void SetChart(const CPlotChart &chart);
    void ClearChart();
    CPlotChart *Chart() const { return m_pChart.get(); }
    // Where the last paint put things (the widget's whole rect).
    PlotLayout CurrentLayout() const;

    void ZoomIn(double at = 0.5);
    void ZoomOut(double at = 0.5);
    void ZoomReset();
    void Pan(double fraction);

signals:
    // The shown span changed (zoom, pan, reset or a new chart).
    void RangeChanged(qint64 from, qint64 to);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void Changed();
    double FractionAt(double x) const;

    std::unique_ptr<CPlotChart> m_pChart;
    QRubberBand *m_pBand = nullptr;
    enum class Drag { None, Select, Pan } m_drag = Drag::None;
    QPoint m_dragStart;
    qint64 m_panFrom = 0, m_panTo = 0;
};

} // namespace wd::data
