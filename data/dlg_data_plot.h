#pragma once
// The plot window (menu "データグラフ表示"): opens a downloaded 1-second data
// file and shows the chosen quantities over time. Zoom with a rubber band or
// the wheel, reset the zoom, export the chart as a PNG. It touches no band.
#include "data/seconds_csv_reader.h"

#include <QChartView>
#include <QHash>
#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace wd::data {

// The chart's view: the rubber band zooms into a rectangle, the wheel and
// the +/- keys zoom around the middle, Home (or the reset button) resets.
class CPlotChartView : public QChartView {
    Q_OBJECT
public:
    explicit CPlotChartView(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

class CDlgDataPlot : public QWidget {
    Q_OBJECT
public:
    explicit CDlgDataPlot(QWidget *parent = nullptr);
    ~CDlgDataPlot() override;

    // Reads `path` and plots it; a file that is not one of ours gets an
    // error box and the chart shown before stays.
    bool OpenFile(const QString &path);
    // Writes the chart as shown to `path`; an error box when it cannot.
    bool ExportPng(const QString &path);

    QList<PlotQuantity> ShownQuantities() const;
    void SetQuantityShown(PlotQuantity q, bool shown);
    QChart *Chart() const;
    CPlotChartView *ChartView() const { return m_pView; }
    const CSecondsCsvReader *Data() const { return m_pData.get(); }

private:
    void OnOpen();
    void OnExport();
    void Rebuild();

    std::unique_ptr<CSecondsCsvReader> m_pData;
    CPlotChartView *m_pView = nullptr;
    QLabel *m_pFileLabel = nullptr;
    QPushButton *m_pResetBtn = nullptr;
    QPushButton *m_pExportBtn = nullptr;
    QHash<int, QCheckBox *> m_Checks; // by PlotQuantity
};

} // namespace wd::data
