#pragma once
// The plot window (menu "データグラフ表示"): opens a downloaded 1-second data
// file and shows the chosen quantities over time, one panel each. Zoom with a
// drag or the wheel, pan, reset the zoom, export the plot as a PNG. It touches
// no band.
#include "data/plot_chart_view.h"
#include "data/seconds_csv_reader.h"

#include <QHash>
#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace wd::data {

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
    // The plot shown (nullptr before a file is open).
    CPlotChart *Chart() const;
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
