/*
 * Puts a live sensing stream on screen. The stream object m_Live keeps the model, and its
 * modelChanged signal leads to OnModelChanged, which copies the changed parts to the graphs and
 * the detail popup. A combo choice goes the other way: it selects the series in m_Live, then
 * pushes that series to its graph with title and range. The popup belongs to the main window, so
 * the view looks it up each time, and hides it when another view takes over or the view is
 * destroyed.
 */
#include "sensing/form_live_views.h"

#include "app/app_core.h"
#include "control/main_frame.h"
#include "control/operation_engine.h"
#include "control/main_menu.h"
#include "sensing/dlg_ble_data_detail.h"
#include "sensing/dlg_util_time_reg.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace wd::sensing;

namespace {
// The combo box reads out its current entry, the text it shows.
QComboBox *MakeCombo(int id, const QStringList &entries, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::number(id));
    combo->addItems(entries);
    return combo;
}

const std::array<ValueRange, 20> &Ranges()
{
    // The function returns a reference, so the fallback used without a core is a static array of
    // default ranges that outlives the call.
    static const std::array<ValueRange, 20> none{};
    return CWrenDeskCore::Instance() ? CWrenDeskCore::Instance()->m_ValueRange : none;
}
} // namespace

CFormLiveSensing::CFormLiveSensing(CMainFrame *frame, QWidget *parent)
    : QWidget(parent), m_pFrame(frame), m_Live(frame->Engine(), Ranges())
{
    const QString sn = frame->Session().SerialNo();
    m_pSerial = new QLabel(QCoreApplication::translate("WrenDesk", "シリアル番号：%1").arg(sn), this);
    m_pQuantityCombo = MakeCombo(kIdQuantityCombo, QuantityTitles(), this);
    m_pMotionCombo = MakeCombo(kIdMotionCombo, MotionTitles(), this);
    m_pDetailButton = new QPushButton(QCoreApplication::translate("WrenDesk", "詳細データ"), this);
    m_pDetailButton->setObjectName(QString::number(kIdDetailButton));

    m_pQuantityGraph = new CDataShow(this);
    m_pQuantityGraph->SetCurveColour(QColor(255, 0, 0));
    m_pQuantityGraph->SetTitle(QCoreApplication::translate("WrenDesk", "温度[℃]"));
    m_pMotionGraph = new CDataShow(this);
    m_pMotionGraph->SetCurveColour(QColor(0, 255, 0));
    m_pMotionGraph->SetTitle(QCoreApplication::translate("WrenDesk", "加速度"));

    auto *layout = new QGridLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(m_pSerial);
    top->addStretch(1);
    top->addWidget(m_pDetailButton);
    layout->addLayout(top, 0, 0, 1, 2);
    layout->addWidget(m_pQuantityCombo, 1, 0);
    layout->addWidget(m_pQuantityGraph, 2, 0, 1, 2);
    layout->addWidget(m_pMotionCombo, 3, 0);
    layout->addWidget(m_pMotionGraph, 4, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(2, 1);
    layout->setRowStretch(4, 1);

    // Connected after the combos are filled: adding the first entry moves the index from -1 to 0
    // and would already call the handlers.
    connect(m_pQuantityCombo, &QComboBox::currentIndexChanged, this, &CFormLiveSensing::OnQuantityChanged);
    connect(m_pMotionCombo, &QComboBox::currentIndexChanged, this, &CFormLiveSensing::OnMotionChanged);
    connect(m_pDetailButton, &QPushButton::clicked, this, &CFormLiveSensing::ToggleDetail);
    connect(&m_Live, &CLiveSensing::modelChanged, this, &CFormLiveSensing::OnModelChanged);
    // Leaving the view hides the popup (the old view is only hidden and
    // deleted later when the frame switches).
    connect(frame, &CMainFrame::viewChanged, this, [this](QWidget *view) {
        if (view != this)
            HideDetail();
    });
    // Entry 0 is current already and no index change will announce it, so the first series of each
    // graph is pushed by hand.
    OnQuantityChanged(0);
    OnMotionChanged(0);
}

CFormLiveSensing::~CFormLiveSensing() { HideDetail(); }

void CFormLiveSensing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the view reappears, for example after minimising. The popup
    // opens by itself only on the first one, so a popup the user closed stays closed.
    if (m_bStarted)
        return;
    m_bStarted = true;
    if (m_pFrame)
        ShowDataDetail(m_pFrame, true, m_pQuantityGraph, DetailTexts(Model().Latest()));
}

void CFormLiveSensing::OnModelChanged(int changed)
{
    // `changed` is a set of bits, so one signal can update several parts. Passing false leaves the
    // cached axes alone, and just the curve is drawn anew.
    if (changed & CLiveSensingModel::kQuantityGraph)
        PushToGraph(m_pQuantityGraph, Model().Quantity(), false);
    if (changed & CLiveSensingModel::kMotionGraph)
        PushToGraph(m_pMotionGraph, Model().Motion(), false);
    if (changed & CLiveSensingModel::kDetail) {
        // A hidden popup is updated too, so ToggleDetail can show it again without passing any
        // texts.
        if (CDlgBleDataDetail *popup = DataDetailOf(m_pFrame))
            popup->SetTexts(DetailTexts(Model().Latest()));
    }
}

void CFormLiveSensing::PushToGraph(CDataShow *graph, const GraphSeries &series, bool rangeChanged)
{
    // The x values are the point indices 0 to kGraphPoints - 1, the same for both graphs, so they
    // are built once.
    static const auto xs = [] {
        std::array<double, kGraphPoints> x{};
        for (int i = 0; i < kGraphPoints; ++i)
            x[size_t(i)] = i;
        return x;
    }();
    if (rangeChanged) {
        graph->SetTitle(series.title);
        graph->m_nPointCount = kGraphPoints;
        graph->m_dXMax = kGraphXMax;
        graph->m_fYMin = series.yMin;
        graph->m_fYMax = series.yMax;
        graph->RangeChanged();
    }
    graph->SetData(xs.data(), series.y.data(), kGraphPoints);
}

void CFormLiveSensing::OnQuantityChanged(int entry)
{
    m_Live.SelectQuantity(entry);
    PushToGraph(m_pQuantityGraph, Model().Quantity(), true);
}

void CFormLiveSensing::OnMotionChanged(int entry)
{
    m_Live.SelectMotion(entry);
    PushToGraph(m_pMotionGraph, Model().Motion(), true);
}

void CFormLiveSensing::ToggleDetail()
{
    // A missing popup counts as hidden, so the button then creates and shows it. No anchor is
    // passed, which leaves an existing popup where it was.
    CDlgBleDataDetail *popup = DataDetailOf(m_pFrame);
    ShowDataDetail(m_pFrame, !(popup && popup->isVisible()));
}

void CFormLiveSensing::HideDetail()
{
    // m_pFrame reads null once the frame is gone, and DataDetailOf then returns null, so the
    // destructor's call does nothing in that case.
    if (CDlgBleDataDetail *popup = DataDetailOf(m_pFrame))
        popup->hide();
}

namespace wd::sensing {

void RegisterSensingViews()
{
    // The factories hold no state: each call makes a new object for the frame it is given, and the
    // notification list takes the session from that frame at that moment.
    CMainFrame::RegisterViewFactory(kViewBleData, kUtilNone, [](CMainFrame *f) { return new CFormBleData(f); });
    CMainFrame::RegisterViewFactory(kViewUtility, kUtilSensing, [](CMainFrame *f) { return new CFormUtilSensing(f); });
    CMainMenu::SetNotifyDialogFactory([](IFrameSlot &f) { return new CDlgUtilTimeReg(f.Session()); });
}

} // namespace wd::sensing
