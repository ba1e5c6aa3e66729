#include "control/main_frame.h"

#include "control/band_session.h"

#include <QCoreApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMap>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "control/ack_view.h"
#include "control/device_dialogs.h"
#include "control/dlg_mode_select.h"
#include "control/form_idle.h"
#include "control/form_util_ble_connect.h"
#include "control/main_menu.h"
#include "control/operation_engine.h"
#include "control/power_monitor.h"

namespace {
CMainFrame *s_frame = nullptr;

QMap<QPair<int, int>, CMainFrame::ViewFactory> &Registry()
{
    static QMap<QPair<int, int>, CMainFrame::ViewFactory> registry;
    return registry;
}
} // namespace

CMainFrame::CMainFrame(QWidget *parent)
    : QMainWindow(parent), m_pSession(std::make_unique<CBandSession>())
{
    s_frame = this;
    BuildFrame();
    // The device list views are this module's own.
    RegisterViewFactory(kViewIdle, kUtilNone, [](CMainFrame *f) { return new CFormIdle(f->Session()); });
    RegisterViewFactory(kViewUtility, kUtilBleConnect,
                        [](CMainFrame *f) { return new CFormUtilBleConnect(f->Session()); });
    CBandSession *session = m_pSession.get();
    m_pRouter = std::make_unique<CViewRouter>(*session, *this);
    connect(session, &CBandSession::sensingChanged, this, [this](bool sensing) {
        if (m_fnSetSensingButton)
            m_fnSetSensingButton(sensing);
    });
    // The link is down for exit: close from the queue.
    connect(session, &CBandSession::closeReady, this, &QWidget::close, Qt::QueuedConnection);
    connect(session, &CBandSession::gpsDownloadRequested, this, [this] {
        if (m_fnRunGpsDownload)
            m_fnRunGpsDownload();
    });
    // A band that does not answer does not leave the window busy for ever.
    session->SetReplyLimit(COperationEngine::kReplyLimitMs);
    // The view in the slot presents the record replies it shows.
    connect(session, &CBandSession::recordUpdated, this, [this](uint32_t code) {
        if (m_pHooks && ViewShowsReply(code, ViewIdValue(), UtilIdValue()))
            m_pHooks->OnRecordUpdated(code);
    });
    ReplaceView(kViewIdle);
    // The menu (or the GPS mode title) and the hidden function button pane.
    CMainMenu::Install(this);
    // The device manager runs its progress and reconnecting dialogs over us.
    m_pDeviceDialogs = std::make_unique<CDeviceDialogs>(*session, this);
    SetDeviceDialogs(m_pDeviceDialogs.get());
    m_pSession->Open(theCore().m_nInterface);

    m_pPowerMonitor = new CPowerMonitor(this);
    connect(m_pPowerMonitor, &CPowerMonitor::powerEvent, this,
            [this](int event) { m_pSession->OnPowerBroadcast(event); });
}

CMainFrame::~CMainFrame()
{
    // The views go first: they hold references to the session and its
    // engine. The router and the frame's own connections stop presenting first.
    disconnect(m_pSession.get(), nullptr, this, nullptr);
    disconnect(&m_pSession->Engine(), nullptr, this, nullptr);
    m_pRouter.reset();
    m_pHooks = nullptr;
    m_pListView = nullptr;
    delete m_pView;
    // The menu owns the notification list, a window of its own that holds a
    // reference to the session too: it goes before the session.
    delete CMainMenu::Of(this);
    // The link goes down with the session, before the widgets it may report to.
    m_pSession.reset();
    if (GetDeviceDialogs() == m_pDeviceDialogs.get())
        SetDeviceDialogs(nullptr);
    if (s_frame == this)
        s_frame = nullptr;
}

CMainFrame *CMainFrame::Instance() { return s_frame; }

COperationEngine &CMainFrame::Engine() { return m_pSession->Engine(); }

void CMainFrame::BuildFrame()
{
    setWindowTitle(QCoreApplication::translate("WrenDesk", "WR2 パラメータ設定ツール"));
    // A fixed-size window: no resizing border, no maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    m_pContainer = new QWidget(this);
    m_pContainer->setObjectName(QStringLiteral("viewSlot"));
    m_pSlotLayout = new QVBoxLayout(m_pContainer);
    m_pSlotLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(m_pContainer);
    setFixedSize(kWidth, kHeight);
}

void CMainFrame::RegisterViewFactory(int viewId, int utilId, ViewFactory factory)
{
    Registry().insert(qMakePair(viewId, viewId == kViewUtility ? utilId : kUtilNone), std::move(factory));
}

QWidget *CMainFrame::CreateRegisteredView(CMainFrame *frame, int viewId, int utilId)
{
    auto it = Registry().constFind(qMakePair(viewId, viewId == kViewUtility ? utilId : kUtilNone));
    if (it == Registry().constEnd() || !*it)
        return nullptr;
    return (*it)(frame);
}

void CMainFrame::SetView(QWidget *view)
{
    if (m_pView && m_pView != view) {
        // The old view may be on the call stack (its own button asked for
        // the switch), so it is only hidden and detached here.
        QWidget *old = m_pView;
        m_pSlotLayout->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_pView = view;
    IAckView *hooks = nullptr;
    if (view) {
        view->setParent(m_pContainer);
        m_pSlotLayout->addWidget(view);
        view->show();
        hooks = dynamic_cast<IAckView *>(view);
    }
    m_pHooks = hooks;
    // The view in the slot consumes the transfer its ids stand for (if any).
    m_pSession->SetTransferConsumer(TransferKindOfView(ViewIdValue(), UtilIdValue()), TransferConsumerOf(view));
    m_pListView = dynamic_cast<IDeviceListView *>(view);
    emit viewChanged(view);
}

void CMainFrame::ReplaceView(int viewId, int utilId)
{
    QWidget *view = CreateRegisteredView(this, viewId, utilId);
    if (!view) {
        // A view that is not built yet: keep the slot visibly empty.
        auto *placeholder = new QLabel;
        placeholder->setAlignment(Qt::AlignCenter);
        view = placeholder;
    }
    SetViewIds(viewId, viewId == kViewUtility ? utilId : kUtilNone);
    SetView(view);
}

int CMainFrame::ViewIdValue() const { return m_pRouter->ViewId(); }
int CMainFrame::UtilIdValue() const { return m_pRouter->UtilId(); }

void CMainFrame::SetViewIds(int viewId, int utilId) { m_pRouter->SetViewIds(viewId, utilId); }

void CMainFrame::closeEvent(QCloseEvent *event)
{
    // The first request takes the link down and keeps the window open; the
    // device manager (or timer 122) asks again once it is down.
    if (m_pSession->RequestClose())
        event->accept();
    else
        event->ignore();
}

void CMainFrame::ShowIdleView() { ReplaceView(kViewIdle); }

void CMainFrame::ShowFunctionPane(bool shown)
{
    if (m_fnShowFunctionPane)
        m_fnShowFunctionPane(shown);
}

void CMainFrame::ChangeInterface(int newInterface) { m_pSession->ChangeInterface(newInterface); }

int CMainFrame::RunModeSelect() { return CDlgModeSelect::Run(*m_pSession, this); }
