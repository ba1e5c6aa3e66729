#pragma once
// The archive in the window (menu "アーカイブ表示"): the bands with their last
// download, the chosen band's days, and the plot of a chosen range (a day,
// several days, or any span typed in), zoomed and panned as in the plot
// window. "エクスポート..." writes the records of the span shown (CSV in the
// download's own format, or JSON lines); "日報..." writes the chosen day's
// report (PDF or PNG). It reads the archive only, and touches no band.
//
// Thread rules: the view opens its own connection to the archive on the UI
// thread and uses it there only; the records of a span are read on a worker
// thread of their own, with a connection of that thread, and handed back as a
// queued call (a week of 1-second records takes a noticeable part of a
// second). The view waits for a running read when it goes.
#include "archive/archive.h"

#include <QDate>
#include <QWidget>
#include <functional>
#include <memory>

class QDateTimeEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace wd::data {
class CPlotChartView;
}

namespace wd::archive {

class CArchiveView : public QWidget {
    Q_OBJECT
public:
    // `location`: the archive's file or connection URL (ReadArchiveSettings).
    explicit CArchiveView(QString location, QWidget *parent = nullptr);
    ~CArchiveView() override;

    // Reads the bands again (the chosen band and day stay chosen when they
    // are still there). False with the status text set when the archive
    // cannot be read.
    bool Refresh();

    bool SelectBand(const QString &serialNo);
    bool SelectDay(const QDate &day);
    // Plots the chosen band's records in [fromMs, toMs): starts reading them
    // (false when there is nothing to read); Loaded() tells when the plot is
    // there. A newer span replaces one still being read.
    bool ShowRange(qint64 fromMs, qint64 toMs);
    bool IsLoading() const { return m_nLoading > 0; }
    // The records of the span the plot shows, to `path`: JSON lines when it
    // ends in ".jsonl", else the download's CSV format. Starts writing (false
    // when there is nothing to write); Written() tells the outcome, an error
    // box when the file cannot be written.
    bool ExportTo(const QString &path);
    // The report of the chosen day, to `path` (.pdf or .png), the same way.
    bool WriteReportTo(const QString &path);
    bool IsWriting() const { return m_nWriting > 0; }

    QString SelectedBand() const;
    QDate SelectedDay() const;
    QString StatusText() const;
    QTreeWidget *BandList() const { return m_pBands; }
    QListWidget *DayList() const { return m_pDays; }
    wd::data::CPlotChartView *PlotView() const { return m_pPlot; }

signals:
    // The span asked for last has been read: plotted (true), or nothing to
    // plot with the reason in the status text (false).
    void Loaded(bool plotted);
    // An export or a report has been written (true) or could not be (false).
    void Written(const QString &path, bool ok);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool EnsureOpen();
    void OnBandChosen();
    void OnDaysChosen();
    void OnShowClicked();
    void OnExport();
    void OnReport();
    void UpdateButtons();
    void SetStatus(const QString &text);
    struct SpanResult;
    void OnSpanRead(const SpanResult &result);
    // Runs `work` (given the worker's own archive connection; it returns the
    // error text, empty on success) off the UI thread, then reports on `path`.
    bool WriteOffThread(const QString &path, std::function<QString(CArchive &)> work);

    QString m_strLocation;
    std::unique_ptr<CArchive> m_pArchive;
    RecordKind m_kind = RecordKind::Seconds;
    bool m_bShownOnce = false;
    int m_nLoading = 0;          // reads running
    int m_nWriting = 0;          // exports and reports being written
    quint64 m_nRequest = 0;      // the last span asked for
    QList<class QThread *> m_Readers;

    QTreeWidget *m_pBands = nullptr;
    QListWidget *m_pDays = nullptr;
    QDateTimeEdit *m_pFrom = nullptr;
    QDateTimeEdit *m_pTo = nullptr;
    QPushButton *m_pShowBtn = nullptr;
    QPushButton *m_pRefreshBtn = nullptr;
    QPushButton *m_pResetBtn = nullptr;
    QPushButton *m_pExportBtn = nullptr;
    QPushButton *m_pReportBtn = nullptr;
    QLabel *m_pStatus = nullptr;
    wd::data::CPlotChartView *m_pPlot = nullptr;
};

// Puts the view behind the menu's "アーカイブ表示", on the archive the
// configuration names.
void RegisterArchiveView();

} // namespace wd::archive
