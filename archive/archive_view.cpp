/*
 * Shows the archive in a window and writes exports and day reports from it. Choosing a band fills
 * the day list, choosing days sets the span, and the span is read on a worker thread whose result
 * comes back to the UI thread to be plotted. Each span request gets a number, and only the result
 * carrying the latest number is plotted. Exports and reports run on worker threads too, with their
 * inputs copied beforehand, so the workers never touch the widgets. The band and day lists are the
 * only record of what is selected, and UpdateButtons derives the enabled state from them and from
 * the chart.
 */
#include "archive/archive_view.h"

#include "app/app_core.h"
#include "app/message_box.h"
#include "control/main_menu.h"
#include "data/day_report.h"
#include "data/plot_chart_view.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

namespace wd::archive {

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("WrenDesk", text); }

// Gives local time to the minute. Zero or a negative value counts as no time and shows as a dash.
QString When(qint64 ms)
{
    return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("—");
}

bool IsUrl(const QString &location) { return location.contains(QLatin1String("://")); }

// The two roles have the same value but do not collide: one is used on the items of the day list,
// the other on those of the band tree.
constexpr int kDayRole = Qt::UserRole;
constexpr int kSerialRole = Qt::UserRole;

// A label that names `buddy`: the buddy's accessible name is the label's text.
QLabel *NameFor(QWidget *buddy, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    buddy->setAccessibleName(text);
    return label;
}

QPushButton *Button(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    return b;
}

} // namespace

CArchiveView::CArchiveView(QString location, QWidget *parent)
    : QWidget(parent, Qt::Window), m_strLocation(std::move(location))
{
    setWindowTitle(Tr("アーカイブ表示"));
    setAccessibleName(windowTitle());

    m_pBands = new QTreeWidget(this);
    m_pBands->setColumnCount(4);
    m_pBands->setHeaderLabels({Tr("シリアル番号"), Tr("最終取得"), Tr("最後の記録"), Tr("記録数")});
    m_pBands->setRootIsDecorated(false);
    m_pBands->setUniformRowHeights(true);
    m_pBands->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pBands->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pDays = new QListWidget(this);
    m_pDays->setSelectionMode(QAbstractItemView::ExtendedSelection);

    m_pFrom = new QDateTimeEdit(this);
    m_pTo = new QDateTimeEdit(this);
    for (QDateTimeEdit *e : {m_pFrom, m_pTo}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        e->setCalendarPopup(true);
    }
    m_pShowBtn = Button(Tr("表示"), this);
    m_pRefreshBtn = Button(Tr("更新"), this);
    m_pResetBtn = Button(Tr("ズーム解除"), this);
    m_pExportBtn = Button(Tr("エクスポート..."), this);
    m_pReportBtn = Button(Tr("日報..."), this);
    m_pStatus = new QLabel(this);
    // Selectable so that an error text can be copied from the status line.
    m_pStatus->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_pPlot = new wd::data::CPlotChartView(this);
    m_pPlot->setAccessibleName(Tr("グラフ"));

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(NameFor(m_pBands, Tr("バンド"), left));
    leftLayout->addWidget(m_pBands, 3);
    leftLayout->addWidget(NameFor(m_pDays, Tr("日付"), left));
    leftLayout->addWidget(m_pDays, 2);
    leftLayout->addWidget(m_pRefreshBtn);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *range = new QHBoxLayout;
    range->addWidget(NameFor(m_pFrom, Tr("開始"), right));
    range->addWidget(m_pFrom);
    range->addWidget(NameFor(m_pTo, Tr("終了"), right));
    range->addWidget(m_pTo);
    range->addWidget(m_pShowBtn);
    range->addStretch(1);
    range->addWidget(m_pResetBtn);
    range->addWidget(m_pExportBtn);
    range->addWidget(m_pReportBtn);
    rightLayout->addLayout(range);
    rightLayout->addWidget(m_pPlot, 1);
    rightLayout->addWidget(m_pStatus);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({440, 840});
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split);

    // Tab order: the lists, the span, its buttons, the plot.
    setTabOrder(m_pBands, m_pDays);
    setTabOrder(m_pDays, m_pRefreshBtn);
    setTabOrder(m_pRefreshBtn, m_pFrom);
    setTabOrder(m_pFrom, m_pTo);
    setTabOrder(m_pTo, m_pShowBtn);
    setTabOrder(m_pShowBtn, m_pResetBtn);
    setTabOrder(m_pResetBtn, m_pExportBtn);
    setTabOrder(m_pExportBtn, m_pReportBtn);
    setTabOrder(m_pReportBtn, m_pPlot);

    // These two connections form a chain: a band selection fills the days, and a day selection
    // starts a read. Code that changes either list has to block its signals or accept what
    // follows.
    connect(m_pBands, &QTreeWidget::itemSelectionChanged, this, &CArchiveView::OnBandChosen);
    connect(m_pDays, &QListWidget::itemSelectionChanged, this, &CArchiveView::OnDaysChosen);
    connect(m_pShowBtn, &QPushButton::clicked, this, &CArchiveView::OnShowClicked);
    connect(m_pRefreshBtn, &QPushButton::clicked, this, &CArchiveView::Refresh);
    connect(m_pResetBtn, &QPushButton::clicked, m_pPlot, &wd::data::CPlotChartView::ZoomReset);
    connect(m_pExportBtn, &QPushButton::clicked, this, &CArchiveView::OnExport);
    connect(m_pReportBtn, &QPushButton::clicked, this, &CArchiveView::OnReport);
    // Zooming changes whether the reset button applies, so the buttons are brought up to date
    // whenever the plot's range changes.
    connect(m_pPlot, &wd::data::CPlotChartView::RangeChanged, this, &CArchiveView::UpdateButtons);
    UpdateButtons();
    resize(1280, 760);
}

CArchiveView::~CArchiveView()
{
    // A read still running finishes first (its result goes nowhere).
    for (QThread *reader : std::as_const(m_Readers)) {
        // The finished handler uses members of this view, so it is cut off before the wait. That
        // handler is also what removes a thread from the list and deletes it, so a thread still
        // listed here has to be deleted by hand. The list holds writers as well, so a running
        // export is completed before the view goes.
        reader->disconnect(this);
        reader->wait();
        delete reader;
    }
}

void CArchiveView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing loads the bands. Showing the window again later keeps its lists and
    // plot as they are.
    if (!m_bShownOnce) {
        m_bShownOnce = true;
        Refresh();
    }
}

void CArchiveView::SetStatus(const QString &text) { m_pStatus->setText(text); }

QString CArchiveView::StatusText() const { return m_pStatus->text(); }

bool CArchiveView::EnsureOpen()
{
    // An open connection is reused until Refresh drops it.
    if (m_pArchive)
        return true;
    // Looking does not create an archive: the first import does.
    if (!IsUrl(m_strLocation) && !QFileInfo::exists(m_strLocation)) {
        SetStatus(Tr("アーカイブはまだありません（%1）。").arg(QDir::toNativeSeparators(m_strLocation)));
        return false;
    }
    QString error;
    m_pArchive = CArchive::Open(m_strLocation, &error);
    if (!m_pArchive) {
        SetStatus(Tr("アーカイブを開けません: %1").arg(error));
        return false;
    }
    return true;
}

bool CArchiveView::Refresh()
{
    // Both choices are remembered first, because rebuilding the list loses them.
    const QString band = SelectedBand();
    const QDate day = SelectedDay();
    m_pArchive.reset(); // another program may have imported since
    if (!EnsureOpen()) {
        m_pBands->clear();
        m_pDays->clear();
        UpdateButtons();
        return false;
    }
    QString error;
    const QList<BandSummary> bands = m_pArchive->Bands(&error);
    if (!error.isEmpty()) {
        SetStatus(Tr("アーカイブを読めません: %1").arg(error));
        // A failed read leaves the lists as they were, while a failed open above empties them.
        return false;
    }
    {
        // Without the block, clearing the list would run OnBandChosen and wipe the days and the
        // plot. The block ends with this scope, because SelectBand below relies on that same
        // signal to fill the days.
        const QSignalBlocker block(m_pBands);
        m_pBands->clear();
        for (const BandSummary &b : bands) {
            auto *item = new QTreeWidgetItem(
                m_pBands, {b.serialNo, When(b.lastDownloadMs), When(b.lastRecordMs), QString::number(b.records)});
            item->setData(0, kSerialRole, b.serialNo);
            item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    SetStatus(bands.isEmpty() ? Tr("アーカイブにはまだバンドの記録がありません。")
                              : Tr("バンド%1本").arg(bands.size()));
    // The order matters: selecting the band fills the day list, and only then can the day be found
    // in it. Selecting the day starts a new read of that day. When the band is gone, the days
    // listed for it are removed.
    if (!band.isEmpty() && SelectBand(band)) {
        if (day.isValid())
            SelectDay(day);
    } else {
        m_pDays->clear();
    }
    UpdateButtons();
    return true;
}

QString CArchiveView::SelectedBand() const
{
    const QList<QTreeWidgetItem *> items = m_pBands->selectedItems();
    return items.isEmpty() ? QString() : items.first()->data(0, kSerialRole).toString();
}

QDate CArchiveView::SelectedDay() const
{
    // With several days selected, the current item decides. It may itself be unselected, for
    // example after a Ctrl+click took it out of the selection, and then the first selected item
    // stands in.
    QListWidgetItem *item = m_pDays->currentItem();
    if (!item || !item->isSelected()) {
        const QList<QListWidgetItem *> items = m_pDays->selectedItems();
        item = items.isEmpty() ? nullptr : items.first();
    }
    return item ? item->data(kDayRole).toDate() : QDate();
}

bool CArchiveView::SelectBand(const QString &serialNo)
{
    for (int i = 0; i < m_pBands->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_pBands->topLevelItem(i);
        if (item->data(0, kSerialRole).toString() == serialNo) {
            // A change of selection runs OnBandChosen directly, so the day list is already filled
            // when this method returns. Selecting the band that is already selected emits nothing.
            m_pBands->setCurrentItem(item);
            item->setSelected(true);
            return true;
        }
    }
    return false;
}

bool CArchiveView::SelectDay(const QDate &day)
{
    for (int i = 0; i < m_pDays->count(); ++i) {
        QListWidgetItem *item = m_pDays->item(i);
        if (item->data(kDayRole).toDate() == day) {
            // OnDaysChosen spans from the earliest to the latest selected day, so the earlier
            // selection is removed to leave this day alone. The empty selection in between starts
            // no read.
            m_pDays->clearSelection();
            m_pDays->setCurrentItem(item);
            item->setSelected(true);
            return true;
        }
    }
    return false;
}

void CArchiveView::OnBandChosen()
{
    // The running read is not stopped. Its finished handler compares its own number with this one
    // and drops the result, and Loaded is not emitted for it.
    ++m_nRequest; // a span of the band chosen before is no longer wanted
    // Keeps clearing and refilling the list from running OnDaysChosen.
    const QSignalBlocker block(m_pDays);
    m_pDays->clear();
    // ExportTo takes the band from the list but the span from the chart, so a chart of the
    // previous band must not stay behind.
    m_pPlot->ClearChart();
    const QString band = SelectedBand();
    if (band.isEmpty() || !EnsureOpen()) {
        UpdateButtons();
        return;
    }
    QString error;
    const QList<QDate> days = m_pArchive->Days(band, &error);
    if (!error.isEmpty())
        SetStatus(Tr("アーカイブを読めません: %1").arg(error));
    for (const QDate &d : days) {
        auto *item = new QListWidgetItem(wd::data::DayLabel(d), m_pDays);
        item->setData(kDayRole, d);
    }
    // Written only on success, so that the error text set above stays visible.
    if (error.isEmpty())
        SetStatus(Tr("%1: 記録のある日 %2日").arg(band).arg(days.size()));
    UpdateButtons();
}

void CArchiveView::OnDaysChosen()
{
    // The span runs without gaps from the earliest selected day to the latest. Selecting the 3rd
    // and the 5th shows from the 3rd at 00:00 up to the 6th at 00:00, with the 4th included.
    QDate first, last;
    for (QListWidgetItem *item : m_pDays->selectedItems()) {
        const QDate d = item->data(kDayRole).toDate();
        if (!first.isValid() || d < first)
            first = d;
        if (!last.isValid() || d > last)
            last = d;
    }
    if (!first.isValid()) {
        UpdateButtons();
        return;
    }
    // The end is the start of the following day instead of 24 hours later, because a day on which
    // the clocks change is shorter or longer than that.
    const QDateTime from = first.startOfDay(), to = last.addDays(1).startOfDay();
    // Setting the fields starts no read by itself. They show the span so that it can be adjusted
    // and shown again with the button.
    m_pFrom->setDateTime(from);
    m_pTo->setDateTime(to);
    ShowRange(from.toMSecsSinceEpoch(), to.toMSecsSinceEpoch());
}

void CArchiveView::OnShowClicked()
{
    ShowRange(m_pFrom->dateTime().toMSecsSinceEpoch(), m_pTo->dateTime().toMSecsSinceEpoch());
}

// Carries one request to the reader thread and its outcome back. The thread writes to it while
// running and the UI thread looks at it only after the thread has finished, so it needs no lock.
// Both sides hold it through a shared pointer, so it outlives whichever lets go first.
struct CArchiveView::SpanResult {
    quint64 request = 0;
    QString band;
    qint64 fromMs = 0, toMs = 0;
    bool ok = false;
    QString error;
    RecordKind kind = RecordKind::Seconds;
    wd::data::PlotSeries series;
};

bool CArchiveView::ShowRange(qint64 fromMs, qint64 toMs)
{
    const QString band = SelectedBand();
    if (band.isEmpty() || !EnsureOpen())
        return false;
    // The end is exclusive, so equal times hold nothing and are refused too. This comes before the
    // request number is raised, so a read already running still gets plotted.
    if (toMs <= fromMs) {
        SetStatus(Tr("終了は開始より後にしてください。"));
        return false;
    }
    // Read on a thread of its own, on a connection of that thread.
    auto result = std::make_shared<SpanResult>();
    // If request 4 is still being read when request 5 is made, the result of 4 is dropped whenever
    // it arrives and only 5 is plotted.
    result->request = ++m_nRequest;
    result->band = band;
    result->fromMs = fromMs;
    result->toMs = toMs;
    // Copied so that the thread does not reach into the view.
    const QString location = m_strLocation;
    QThread *reader = QThread::create([result, location] {
        auto archive = CArchive::Open(location, &result->error);
        if (!archive)
            return;
        // 1-second records where there are any, else the 1-minute ones.
        result->kind = RecordKind::Seconds;
        // toMs itself is outside the span, so the last millisecond asked for is the one before it.
        // For a span from 0 to 86400000 that is 86399999, which keeps a record at the next
        // midnight out.
        result->ok = archive->LoadSeries(result->band, result->fromMs, result->toMs - 1, RecordKind::Seconds,
                                         &result->series, &result->error);
        // Minutes are tried only when the seconds were read successfully and gave nothing. A
        // failed read is reported as it is, and one plot never mixes the two kinds.
        if (result->ok && result->series.Count() == 0) {
            result->kind = RecordKind::Minutes;
            result->ok = archive->LoadSeries(result->band, result->fromMs, result->toMs - 1, RecordKind::Minutes,
                                             &result->series, &result->error);
        }
    });
    m_Readers << reader;
    ++m_nLoading;
    // Connected before the start so that the signal cannot be missed. With the view as context,
    // the handler runs on the UI thread, so the list and the counters need no lock.
    connect(reader, &QThread::finished, this, [this, reader, result] {
        m_Readers.removeAll(reader);
        reader->deleteLater();
        --m_nLoading;
        // Checked after the clean-up above, so a dropped read also leaves the list and lowers the
        // counter.
        if (result->request == m_nRequest)
            OnSpanRead(*result);
    });
    SetStatus(Tr("%1: %2〜%3を読み込み中...").arg(band, When(fromMs), When(toMs)));
    reader->start();
    return true;
}

void CArchiveView::OnSpanRead(const SpanResult &result)
{
    // A failed read leaves the existing plot in place, which can only be one of the same band,
    // since choosing another band clears it.
    if (!result.ok) {
        SetStatus(Tr("アーカイブを読めません: %1").arg(result.error));
        emit Loaded(false);
        return;
    }
    if (result.series.Count() == 0) {
        m_pPlot->ClearChart();
        SetStatus(Tr("%1: この範囲には記録がありません。").arg(result.band));
        UpdateButtons();
        emit Loaded(false);
        return;
    }
    // Set together with the new chart and not when the read starts, because ExportTo uses it to
    // write the kind of record that the plot shows.
    m_kind = result.kind;
    wd::data::PlotSeries series = result.series;
    // The title and the chart use the series' own serial number, so the band's number fills in
    // when the archive gave none.
    if (series.serialNo.isEmpty())
        series.serialNo = result.band;
    using Q = wd::data::PlotQuantity;
    wd::data::CPlotChart chart(series, {Q::Temperature, Q::Humidity, Q::Pulse, Q::HeatIndex});
    chart.SetTitle(wd::data::PlotTitleFor(series, result.band, false));
    m_pPlot->SetChart(chart);
    SetStatus(Tr("%1: %2〜%3、%4件（%5）")
                  .arg(result.band, When(result.fromMs), When(result.toMs))
                  .arg(series.Count())
                  .arg(m_kind == RecordKind::Seconds ? Tr("1秒データ") : Tr("1分データ")));
    UpdateButtons();
    emit Loaded(true);
}

// Has to run after each change of the selection, the chart or the zoom. Export depends on the
// chart alone, while the report needs a chosen day but no chart, since it reads its own records.
void CArchiveView::UpdateButtons()
{
    const bool band = !SelectedBand().isEmpty();
    const bool plot = m_pPlot->Chart() != nullptr;
    m_pShowBtn->setEnabled(band);
    m_pFrom->setEnabled(band);
    m_pTo->setEnabled(band);
    m_pResetBtn->setEnabled(plot && m_pPlot->Chart()->IsZoomed());
    m_pExportBtn->setEnabled(plot);
    m_pReportBtn->setEnabled(band && SelectedDay().isValid());
}

// One shared string carries the outcome: the worker puts the error text in it, and an empty string
// means success. The work runs on the writer thread, so it must hold copies of what it needs and
// leave the widgets alone.
bool CArchiveView::WriteOffThread(const QString &path, std::function<QString(CArchive &)> work)
{
    auto error = std::make_shared<QString>();
    const QString location = m_strLocation;
    QThread *writer = QThread::create([error, location, work] {
        auto archive = CArchive::Open(location, error.get());
        if (archive)
            *error = work(*archive);
        else
            *error = Tr("アーカイブを開けません: %1").arg(*error);
    });
    // Writers go into the same list as readers, which makes the destructor wait for them.
    m_Readers << writer;
    ++m_nWriting;
    connect(writer, &QThread::finished, this, [this, writer, error, path] {
        m_Readers.removeAll(writer);
        writer->deleteLater();
        // Lowered before Written is emitted, so IsWriting no longer counts this job when a
        // receiver asks.
        --m_nWriting;
        if (!error->isEmpty()) {
            SetStatus(*error);
            ::MessageBoxText(*error, MB_OK | MB_ICONSTOP);
            emit Written(path, false);
            return;
        }
        SetStatus(Tr("%1に書き出しました。").arg(QDir::toNativeSeparators(path)));
        emit Written(path, true);
    });
    SetStatus(Tr("%1を書き出し中...").arg(QDir::toNativeSeparators(path)));
    writer->start();
    return true;
}

bool CArchiveView::ExportTo(const QString &path)
{
    const wd::data::CPlotChart *chart = m_pPlot->Chart();
    const QString band = SelectedBand();
    if (!chart || band.isEmpty())
        return false;
    // The case of the ending does not matter: "a.JSONL" gives JSON lines, and "a.txt" or a name
    // without an ending gives CSV.
    const auto format = path.endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive) ? CArchive::ExportFormat::Jsonl
                                                                                      : CArchive::ExportFormat::Csv;
    // Taken now, so zooming, panning or another plot during the export does not change what is
    // written.
    const qint64 from = chart->From(), to = chart->To();
    // A local copy lets the lambda capture the value. Using the member inside it would capture the
    // view and read it from the writer thread.
    const RecordKind kind = m_kind;
    return WriteOffThread(path, [=](CArchive &archive) {
        // QSaveFile writes to a temporary file and replaces the target only at commit, which is
        // reached only after a successful export. A failure part-way therefore leaves an existing
        // file at that path untouched.
        QSaveFile file(path);
        QString error;
        bool ok = file.open(QIODevice::WriteOnly);
        if (ok)
            ok = archive.Export(band, from, to, kind, format, &file, &error) && file.commit();
        if (ok)
            return QString();
        // An empty error means that the archive reported nothing, so the reason is taken from the
        // file, such as a failed open or commit.
        return Tr("%1を書き込めません: %2").arg(path, error.isEmpty() ? file.errorString() : error);
    });
}

bool CArchiveView::WriteReportTo(const QString &path)
{
    const QString band = SelectedBand();
    const QDate day = SelectedDay();
    if (band.isEmpty() || !day.isValid())
        return false;
    return WriteOffThread(path, [=](CArchive &archive) {
        // The day's records are read afresh from midnight to midnight, so the report covers the
        // whole day however the plot is zoomed.
        const qint64 from = day.startOfDay().toMSecsSinceEpoch(), to = day.addDays(1).startOfDay().toMSecsSinceEpoch();
        wd::data::PlotSeries series;
        QString error;
        bool ok = archive.LoadSeries(band, from, to - 1, RecordKind::Seconds, &series, &error);
        // The same choice as in ShowRange: minute records only when the day has no second records
        // and the read did not fail.
        if (ok && series.Count() == 0)
            ok = archive.LoadSeries(band, from, to - 1, RecordKind::Minutes, &series, &error);
        if (!ok)
            return Tr("アーカイブを読めません: %1").arg(error);
        if (series.serialNo.isEmpty())
            series.serialNo = band;
        // The page is drawn on this thread: QPainter on a QImage or a
        // QPdfWriter needs no UI thread.
        const wd::data::DayReport report = wd::data::ComputeDayReport(series, day);
        if (!wd::data::WriteDayReport(report, series, path, &error))
            return error;
        return QString();
    });
}

void CArchiveView::OnExport()
{
    const wd::data::CPlotChart *chart = m_pPlot->Chart();
    if (!chart)
        return;
    // The suggested name joins the band, the start of the plotted range to the minute, and the key
    // of the record kind, so exports of different spans or kinds get different names.
    const QString name = QStringLiteral("%1_%2_%3.csv")
                             .arg(SelectedBand(),
                                  QDateTime::fromMSecsSinceEpoch(chart->From()).toString(QStringLiteral("yyyyMMddHHmm")),
                                  QLatin1String(KindKey(m_kind)));
    const QString path = QFileDialog::getSaveFileName(this, Tr("エクスポート"), QDir(QFileInfo(m_strLocation).path()).filePath(name),
                                                      Tr("CSV (*.csv);;JSON Lines (*.jsonl)"));
    // An empty path means that the dialog was cancelled.
    if (!path.isEmpty())
        ExportTo(path);
}

void CArchiveView::OnReport()
{
    // The report covers one day even when several are selected: the one SelectedDay picks.
    const QDate day = SelectedDay();
    if (!day.isValid())
        return;
    const QString name = QStringLiteral("%1_%2_report.pdf").arg(SelectedBand(), day.toString(QStringLiteral("yyyyMMdd")));
    const QString path = QFileDialog::getSaveFileName(this, Tr("日報"), QDir(QFileInfo(m_strLocation).path()).filePath(name),
                                                      Tr("PDF (*.pdf);;PNG (*.png)"));
    if (!path.isEmpty())
        WriteReportTo(path);
}

void RegisterArchiveView()
{
    // The factory runs when the window is asked for, not at registration, so the view gets the
    // location that the configuration names at that time.
    CMainMenu::SetArchiveWindowFactory([](QWidget *mainWindow) -> QWidget * {
        const CWrenDeskCore *core = CWrenDeskCore::Instance();
        // Without a core, or with an empty working folder, the process's current folder is used.
        const QString workDir = core && !core->m_strWorkDir.isEmpty() ? core->m_strWorkDir : QDir::currentPath();
        const QString ini = core ? core->m_strIniFile : QString();
        return new CArchiveView(ReadArchiveSettings(ini, workDir).location, mainWindow);
    });
}

} // namespace wd::archive
