#include "control/main_frame.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMap>
#include <QVBoxLayout>

#include "control/ack_view.h"
#include "control/operation_engine.h"

namespace {
CMainFrame *s_frame = nullptr;

QMap<QPair<int, int>, CMainFrame::ViewFactory> &Registry()
{
    static QMap<QPair<int, int>, CMainFrame::ViewFactory> registry;
    return registry;
}
} // namespace

CMainFrame::CMainFrame(QWidget *parent)
    : QMainWindow(parent), m_pEngine(std::make_unique<COperationEngine>(this))
{
    s_frame = this;
    BuildFrame();
}

CMainFrame::~CMainFrame()
{
    if (s_frame == this)
        s_frame = nullptr;
}

CMainFrame *CMainFrame::Instance() { return s_frame; }

void CMainFrame::BuildFrame()
{
    setWindowTitle(QStringLiteral("WR2 パラメータ設定ツール"));
    // A fixed-size window: no resizing border, no maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    m_pContainer = new QWidget(this);
    m_pContainer->setObjectName(QStringLiteral("viewSlot"));
    m_pSlotLayout = new QVBoxLayout(m_pContainer);
    m_pSlotLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(m_pContainer);
    setFixedSize(kWidth, kHeight);
}

void CMainFrame::RegisterViewFactory(int viewId, int utilId, ViewFactory factory)
{
    Registry().insert(qMakePair(viewId, viewId == kViewUtility ? utilId : kUtilNone),
                      std::move(factory));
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
    m_pEngine->SetViewHooks(hooks);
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

int CMainFrame::ViewIdValue() const { return m_pEngine->m_nViewId; }
int CMainFrame::UtilIdValue() const { return m_pEngine->m_nUtilId; }

void CMainFrame::SetViewIds(int viewId, int utilId)
{
    m_pEngine->m_nViewId = viewId;
    m_pEngine->m_nUtilId = utilId;
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    event->accept();
}
