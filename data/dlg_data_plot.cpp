#include "data/dlg_data_plot.h"

#include "app/app_core.h"
#include "app/message_box.h"
#include "data/plot_chart.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace wd::data {

namespace {
constexpr double kWheelStep = 1.25;
constexpr QSize kExportSize(1200, 700);

bool ShownByDefault(PlotQuantity q) { return q != PlotQuantity::Battery; }
} // namespace

CPlotChartView::CPlotChartView(QWidget *parent) : QChartView(parent)
{
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing);
    setFocusPolicy(Qt::StrongFocus);
}

void CPlotChartView::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y();
    if (steps == 0 || !chart()) {
        QChartView::wheelEvent(event);
        return;
    }
    chart()->zoom(steps > 0 ? kWheelStep : 1.0 / kWheelStep);
    event->accept();
}

void CPlotChartView::keyPressEvent(QKeyEvent *event)
{
    if (!chart()) {
        QChartView::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: chart()->zoom(kWheelStep); break;
    case Qt::Key_Minus: chart()->zoom(1.0 / kWheelStep); break;
    case Qt::Key_Home: chart()->zoomReset(); break;
    case Qt::Key_Left: chart()->scroll(-width() / 10.0, 0); break;
    case Qt::Key_Right: chart()->scroll(width() / 10.0, 0); break;
    default: QChartView::keyPressEvent(event); return;
    }
    event->accept();
}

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
        box->setChecked(ShownByDefault(info.quantity));
        connect(box, &QCheckBox::toggled, this, &CDlgDataPlot::Rebuild);
        m_Checks.insert(int(info.quantity), box);
        checks->addWidget(box);
    }
    checks->addStretch(1);
    m_pResetBtn = new QPushButton(tr("ズーム解除"), this);
    connect(m_pResetBtn, &QPushButton::clicked, this, [this] {
        if (QChart *c = Chart())
            c->zoomReset();
    });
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
    m_pResetBtn->setEnabled(false);
    m_pExportBtn->setEnabled(false);
    resize(900, 600);
}

CDlgDataPlot::~CDlgDataPlot() = default;

QChart *CDlgDataPlot::Chart() const { return m_pData ? m_pView->chart() : nullptr; }

QList<PlotQuantity> CDlgDataPlot::ShownQuantities() const
{
    QList<PlotQuantity> shown;
    for (const auto &info : PlotQuantities())
        if (m_Checks.value(int(info.quantity))->isChecked())
            shown << info.quantity;
    return shown;
}

void CDlgDataPlot::SetQuantityShown(PlotQuantity q, bool shown) { m_Checks.value(int(q))->setChecked(shown); }

bool CDlgDataPlot::OpenFile(const QString &path)
{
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
    // The view owns the chart it shows and lets go of the one it replaces.
    QChart *old = m_pView->chart();
    m_pView->setChart(BuildPlotChart(*m_pData, ShownQuantities()));
    delete old;
    m_pResetBtn->setEnabled(true);
    m_pExportBtn->setEnabled(true);
}

bool CDlgDataPlot::ExportPng(const QString &path)
{
    QChart *chart = Chart();
    if (!chart)
        return false;
    QString error;
    if (!SaveChartPng(chart, kExportSize, path, &error)) {
        ::MessageBoxText(error, MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

void CDlgDataPlot::OnOpen()
{
    // Downloads go to the working folder's data folder.
    const CWrenDeskCore *core = CWrenDeskCore::Instance();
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
    const QString proposed = QFileInfo(m_pData->Path()).path() + QLatin1Char('/') +
        QFileInfo(m_pData->Path()).completeBaseName() + QStringLiteral(".png");
    const QString path = QFileDialog::getSaveFileName(this, tr("PNG保存"), proposed, tr("PNG (*.png)"));
    if (!path.isEmpty())
        ExportPng(path);
}

} // namespace wd::data
