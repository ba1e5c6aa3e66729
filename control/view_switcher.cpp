#include "control/view_switcher.h"
#include "app/operation_steps.h"

#include "app/language.h"

#include "app/feature_availability.h"
#include "control/function_pane.h"
#include "control/frame_slot.h"
#include "control/band_session.h"

#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

namespace {
struct ViewName {
    int viewId;
    int utilId;
    const char *className;
    const char *title;
};

const ViewName kViewNames[] = {
    {kViewIdle, kUtilNone, "CFormIdle", QT_TRANSLATE_NOOP("WrenDesk", "デバイス一覧")},
    {kViewParamSet, kUtilNone, "CFormParamSet", QT_TRANSLATE_NOOP("WrenDesk", "使用者用パラメータ設定")},
    {kViewParamGet, kUtilNone, "CFormParamGet", QT_TRANSLATE_NOOP("WrenDesk", "使用者用パラメータ取得")},
    {kViewParamSetEx, kUtilNone, "CFormParamSetEx", QT_TRANSLATE_NOOP("WrenDesk", "身体作業強度パラメータ設定")},
    {kViewParamGetEx, kUtilNone, "CFormParamGetEx", QT_TRANSLATE_NOOP("WrenDesk", "身体作業強度パラメータ取得")},
    {kViewParamSetSys, kUtilNone, "CFormParamSetSys", QT_TRANSLATE_NOOP("WrenDesk", "管理者用パラメータ設定")},
    {kViewParamGetSys, kUtilNone, "CFormParamGetSys", QT_TRANSLATE_NOOP("WrenDesk", "管理者用パラメータ取得")},
    {kViewDataLog, kUtilNone, "CFormDataLog", QT_TRANSLATE_NOOP("WrenDesk", "データ取得")},
    {kViewDataErase, kUtilNone, "CFormDataErase", QT_TRANSLATE_NOOP("WrenDesk", "データ削除")},
    {kViewBleData, kUtilNone, "CFormBleData", QT_TRANSLATE_NOOP("WrenDesk", "Bluetooth送信データ取得")},
    {kViewRasData, kUtilNone, "CFormRasData", QT_TRANSLATE_NOOP("WrenDesk", "RAS収集・消去")},
    {kViewUtility, kUtilSetTime, "CFormUtilSetTime", QT_TRANSLATE_NOOP("WrenDesk", "時刻設定")},
    {kViewUtility, kUtilFwUpdate, "CFormUtilFwUpdate", QT_TRANSLATE_NOOP("WrenDesk", "FWアップデート")},
    {kViewUtility, kUtilSensorCal, "CFormUtilSensorCal", QT_TRANSLATE_NOOP("WrenDesk", "センサ校正値書き込み")},
    {kViewUtility, kUtilReset, "CFormUtilReset", QT_TRANSLATE_NOOP("WrenDesk", "リセット")},
    {kViewUtility, kUtilSetSn, "CFormUtilSetSn", QT_TRANSLATE_NOOP("WrenDesk", "シリアル番号設定")},
    {kViewUtility, kUtilSetTag, "CFormUtilSetTag", QT_TRANSLATE_NOOP("WrenDesk", "TAG設定")},
    {kViewUtility, kUtilSetTagEx, "CFormUtilSetTagEx", QT_TRANSLATE_NOOP("WrenDesk", "Advertise ID設定")},
    {kViewUtility, kUtilBleConnect, "CFormUtilBleConnect", QT_TRANSLATE_NOOP("WrenDesk", "Bluetooth接続／切断")},
    {kViewUtility, kUtilSensing, "CFormUtilSensing", QT_TRANSLATE_NOOP("WrenDesk", "センシング")},
    {kViewUtility, kUtilSetMode, "CFormUtilSetMode", QT_TRANSLATE_NOOP("WrenDesk", "Mode設定")},
};

// Keyboard users carry on in the view they chose: the first control that
// takes Tab focus gets it, or the view itself when it has none (a read-only
// view, a placeholder). Left alone, the focus would stay on a control the
// switch hid, such as a function button of the pane.
void FocusInto(QWidget *view)
{
    for (QWidget *w = view->nextInFocusChain(); w && w != view; w = w->nextInFocusChain()) {
        if (view->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(view) && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    view->setFocus(Qt::OtherFocusReason);
}

const ViewName *Find(int viewId, int utilId)
{
    for (const auto &n : kViewNames)
        if (n.viewId == viewId && (viewId != kViewUtility || n.utilId == utilId))
            return &n;
    return nullptr;
}
} // namespace

CFormPlaceholder::CFormPlaceholder(const QString &className, const QString &title, QWidget *parent)
    : QWidget(parent), m_strTitle(title)
{
    setObjectName(className);
    setAccessibleName(title);
    auto *label = new QLabel(title, this);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont f = label->font();
    f.setPointSize(f.pointSize() + 4);
    label->setFont(f);
    // Reached without a command (the utility view opens on the clock): the
    // view itself says that the function is not there yet.
    auto *note = new QLabel(wd::Tr(wd::kNotAvailableYetText), this);
    note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(note);
    layout->addStretch();
}

int CViewSwitcher::ViewId() const { return m_Frame.ViewIdValue(); }
int CViewSwitcher::UtilId() const { return m_Frame.UtilIdValue(); }

QString CViewSwitcher::ClassName(int viewId, int utilId)
{
    const ViewName *n = Find(viewId, utilId);
    return n ? QString::fromLatin1(n->className) : QStringLiteral("CFormView");
}

QString CViewSwitcher::Title(int viewId, int utilId)
{
    const ViewName *n = Find(viewId, utilId);
    return n ? wd::Tr(n->title) : QString();
}

QWidget *CViewSwitcher::CreateView(int viewId, int utilId)
{
    if (QWidget *view = m_Frame.CreateRegisteredView(viewId, utilId))
        return view;
    return new CFormPlaceholder(ClassName(viewId, utilId), Title(viewId, utilId));
}

void CViewSwitcher::PutView(int viewId, int utilId)
{
    // The ids are set before the view goes in, so the engine routes the
    // acknowledgements of a request posted just before to the new view.
    QWidget *view = CreateView(viewId, utilId);
    m_Frame.SetViewIds(viewId, utilId);
    m_Frame.SetView(view);
    FocusInto(view);
}

void CViewSwitcher::HidePaneIfUtility()
{
    if (IsUtilityShown())
        m_Pane.hide();
}

void CViewSwitcher::ResetStreamingState()
{
    m_Frame.Session().EndStreaming();
    m_Pane.SetSensing(false);
}

bool CViewSwitcher::SwitchMainView(int viewId)
{
    if (ViewId() == viewId)
        return false;
    HidePaneIfUtility();
    PutView(viewId, kUtilNone);
    if (viewId == kViewDataLog || viewId == kViewRasData)
        m_Frame.Window()->repaint();
    // The Bluetooth data logging view keeps the streaming state: its request
    // (start or stop sending) was decided from it.
    if (viewId != kViewBleData)
        ResetStreamingState();
    return true;
}

bool CViewSwitcher::SwitchUtilView(int utilId)
{
    if (IsUtilShown(utilId))
        return false;
    PutView(kViewUtility, utilId);
    if (utilId != kUtilSensing)
        m_Frame.Session().SetSystemState(kStateIdle);
    return true;
}

bool CViewSwitcher::ShowUtility()
{
    if (IsUtilityShown())
        return false;
    m_Pane.show();
    SwitchUtilView(kUtilSetTime);
    ResetStreamingState();
    return true;
}
