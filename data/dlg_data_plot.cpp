/*
 * Loads a CSV file into a reader and builds a chart from its series and the ticked quantities.
 * Opening a file and toggling a check box both end in Rebuild, which replaces the view's chart as
 * a whole. The shared state is m_pData: while it is null, rebuilding and exporting return without
 * effect. The button handlers ask for a path and hand it to OpenFile and ExportPng, which can also
 * be called directly.
 */
#include "data/dlg_data_plot.h"

#include "app/app_core.h"
#include "app/message_box.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace wd::data {

namespace {

bool ShownByDefault(PlotQuantity q) { return q != PlotQuantity::Battery; }
} // namespace

CDlgDataPlot::CDlgDataPlot(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(tr("データグラフ表示"));
    auto *top = new QHBoxLayout;
    auto *open = new QPushButton(tr("ファイルを開く..."), this);
    connect(open, &QPushButton::clicked, this, &CDlgDataPlot::OnOpen);
    top->addWidget(open);
    m_pFileLabel = new QLabel(tr("ファイルが開かれていません"), this);
    top->addWidget(m_pFileLabel, 1);

    auto *checks = new QHBoxLayout;
    for (const auto &info : PlotQuantities()) {
        auto *box = new QCheckBox(PlotQuantityTitle(info.quantity), this);
        // Ticked before toggled is connected, so the starting state does not call Rebuild while
        // the window is still being built.
        box->setChecked(ShownByDefault(info.quantity));
        connect(box, &QCheckBox::toggled, this, &CDlgDataPlot::Rebuild);
        m_Checks.insert(int(info.quantity), box);
        checks->addWidget(box);
    }
    checks->addStretch(1);
    m_pResetBtn = new QPushButton(tr("ズーム解除"), this);
    // The view is created further down. Capturing this reads m_pView at the click, not its null
    // value of now.
    connect(m_pResetBtn, &QPushButton::clicked, this, [this] { m_pView->ZoomReset(); });
    checks->addWidget(m_pResetBtn);
    m_pExportBtn = new QPushButton(tr("PNG保存..."), this);
    connect(m_pExportBtn, &QPushButton::clicked, this, &CDlgDataPlot::OnExport);
    checks->addWidget(m_pExportBtn);

    m_pView = new CPlotChartView(this);
    m_pView->setAccessibleName(tr("グラフ"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(checks);
    layout->addWidget(m_pView, 1);
    // Both buttons stay off until the first Rebuild that has data.
    m_pResetBtn->setEnabled(false);
    m_pExportBtn->setEnabled(false);
    resize(900, 600);
}

CDlgDataPlot::~CDlgDataPlot() = default;

CPlotChart *CDlgDataPlot::Chart() const { return m_pData ? m_pView->Chart() : nullptr; }

// The result follows the order of PlotQuantities(), not the order of ticking. The constructor made
// a box for each entry of that same list, so the lookup finds one.
QList<PlotQuantity> CDlgDataPlot::ShownQuantities() const
{
    QList<PlotQuantity> shown;
    for (const auto &info : PlotQuantities())
        if (m_Checks.value(int(info.quantity))->isChecked())
            shown << info.quantity;
    return shown;
}

// q must be one of PlotQuantities(), as the box is used without a null check. A real change emits
// toggled and so rebuilds the chart; setting the state it already has does nothing.
void CDlgDataPlot::SetQuantityShown(PlotQuantity q, bool shown) { m_Checks.value(int(q))->setChecked(shown); }

bool CDlgDataPlot::OpenFile(const QString &path)
{
    // Loaded into a fresh reader, so a failed load leaves the earlier data, label and chart
    // untouched.
    auto data = std::make_unique<CSecondsCsvReader>();
    if (!data->Load(path)) {
        ::MessageBoxText(data->ErrorText(), MB_OK | MB_ICONSTOP);
        return false;
    }
    m_pData = std::move(data);
    m_pFileLabel->setText(tr("%1（%2件）").arg(QDir::toNativeSeparators(path)).arg(m_pData->RecordCount()));
    Rebuild();
    return true;
}

void CDlgDataPlot::Rebuild()
{
    if (!m_pData)
        return;
    // A quantity switched on or off keeps the span shown.
    const CPlotChart *old = m_pView->Chart();
    // Equal time stamps mean the same records are still plotted, as after a toggle. A file with
    // other times gets the new chart's own range instead.
    const bool keep = old && old->Series().times == m_pData->Times();
    const qint64 from = keep ? old->From() : 0, to = keep ? old->To() : 0;
    CPlotChart chart(m_pData->Series(), ShownQuantities());
    chart.SetTitle(PlotTitleFor(chart.Series(), QFileInfo(m_pData->Path()).fileName(), m_pData->Incomplete()));
    if (keep)
        chart.SetRange(from, to);
    m_pView->SetChart(chart);
    m_pResetBtn->setEnabled(true);
    m_pExportBtn->setEnabled(true);
}

bool CDlgDataPlot::ExportPng(const QString &path)
{
    CPlotChart *chart = Chart();
    if (!chart)
        return false;
    // The plot as shown: the span and the size of the view.
    QString error;
    if (!SavePlotPng(*chart, m_pView->size(), path, &error)) {
        ::MessageBoxText(error, MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

void CDlgDataPlot::OnOpen()
{
    // Downloads go to the working folder's data folder.
    const CWrenDeskCore *core = CWrenDeskCore::Instance();
    // Without a core or a working folder the dialog starts in the process's current folder.
    const QString dataDir = core && !core->m_strWorkDir.isEmpty()
        ? QDir(core->m_strWorkDir).filePath(QStringLiteral("data"))
        : QDir::currentPath();
    const QString path =
        QFileDialog::getOpenFileName(this, tr("ファイルを開く"), dataDir, tr("1秒データ (*_1s.csv);;CSV (*.csv)"));
    if (!path.isEmpty())
        OpenFile(path);
}

void CDlgDataPlot::OnExport()
{
    if (!m_pData)
        return;
    // Same folder as the data, with just the last suffix replaced: "x.y_1s.csv" proposes
    // "x.y_1s.png".
    const QString proposed = QFileInfo(m_pData->Path()).path() + QLatin1Char('/') +
        QFileInfo(m_pData->Path()).completeBaseName() + QStringLiteral(".png");
    const QString path = QFileDialog::getSaveFileName(this, tr("PNG保存"), proposed, tr("PNG (*.png)"));
    if (!path.isEmpty())
        ExportPng(path);
}

} // namespace wd::data
