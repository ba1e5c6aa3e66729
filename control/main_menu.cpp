/*
 * Carries out menu commands and function buttons: each choice is checked against the enable rules
 * and the feature availability, asks for a password where one is needed, and then sends its
 * request before the view changes. Every rule is evaluated on an EnableInputs snapshot, which
 * CurrentInputs gathers afresh for each choice and each Refresh. Menu commands change the main
 * view through RequestAndSwitch or the switcher itself, while function buttons change the sub-view
 * of the utility view. The notification, plot and archive windows come from factories, which have
 * to be registered before the command that first opens the window.
 */
#include "control/main_menu.h"
#include "app/operation_steps.h"

#include "app/about_dlg.h"
#include "app/app_core.h"
#include "app/dlg_select.h"
#include "app/feature_availability.h"
#include "app/password_prompt.h"
#include "app/password_store.h"
#include "app/string_table.h"
#include "control/band_session.h"
#include "control/dlg_mode_select.h"
#include "control/function_pane.h"
#include "control/frame_slot.h"
#include "params/param_kinds.h"
#include "protocol/command_table.h"
#include "protocol/device_link.h"
#include "data/download_buffer.h"

#include <QCoreApplication>
#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <optional>

using namespace wd::menu;
namespace cmd = wd::protocol::cmd;

namespace {
constexpr char kGpsModeTitle[] = "WR2 GPS code download tool (Ver 0.0.2)";
constexpr char kMenuProperty[] = "wdMainMenu";

// A function-local static is built on the first call, so a registration that runs during static
// initialization still finds a constructed object. It is returned by reference for the setter to
// assign. While nothing is registered the std::function is empty and tests false, and the command
// opens no window.
CMainMenu::NotifyDialogFactory &NotifyFactory()
{
    static CMainMenu::NotifyDialogFactory factory;
    return factory;
}
} // namespace

// Replacing the factory does not affect a window that already exists: OnCommand asks the factory
// only while its pointer to the window is null.
void CMainMenu::SetNotifyDialogFactory(NotifyDialogFactory factory) { NotifyFactory() = std::move(factory); }

namespace {
CMainMenu::PlotWindowFactory &PlotFactory()
{
    static CMainMenu::PlotWindowFactory factory;
    return factory;
}
} // namespace

void CMainMenu::SetPlotWindowFactory(PlotWindowFactory factory) { PlotFactory() = std::move(factory); }

namespace {
// Has the same type as the plot factory but its own static, so registering one leaves the other as
// it was.
CMainMenu::PlotWindowFactory &ArchiveFactory()
{
    static CMainMenu::PlotWindowFactory factory;
    return factory;
}
} // namespace

void CMainMenu::SetArchiveWindowFactory(PlotWindowFactory factory) { ArchiveFactory() = std::move(factory); }

// std::nullopt means that no availability check applies, not that the function is missing.
// IDC_BTN_SET_MODE, for example, falls to the default and Available then returns true for it.
std::optional<wd::Feature> CMainMenu::FeatureOf(int id)
{
    switch (id) {
    case ID_BLE_DATA: return wd::Feature::BleDataView;
    case ID_NOTIFY: return wd::Feature::NotifyList;
    case IDC_BTN_SET_TIME: return wd::Feature::UtilSetTime;
    case IDC_BTN_FW_UPDATE: return wd::Feature::UtilFwUpdate;
    case IDC_BTN_RESET: return wd::Feature::UtilReset;
    case IDC_BTN_SET_SN: return wd::Feature::UtilSetSn;
    case IDC_BTN_SET_TAG: return wd::Feature::UtilSetTag;
    case IDC_BTN_SET_TAG_EX: return wd::Feature::UtilSetTagEx;
    case IDC_BTN_SENSING: return wd::Feature::UtilSensing;
    default: return std::nullopt;
    }
}

namespace {
// False (after saying so) when the function is not built yet: nothing is
// sent and no view changes.
bool Available(int id)
{
    const std::optional<wd::Feature> feature = CMainMenu::FeatureOf(id);
    // The short circuit keeps RequireFeature, which may tell the user something, away from ids
    // without a feature.
    return !feature || wd::RequireFeature(*feature);
}
} // namespace

// Can be called again for the same window: the second call finds the first menu through the window
// property and returns it. The new object becomes a child of the window, so Qt deletes it and the
// caller must not.
CMainMenu *CMainMenu::Install(IFrameSlot *frame)
{
    if (CMainMenu *existing = Of(frame->Window()))
        return existing;
    return new CMainMenu(frame);
}

CMainMenu *CMainMenu::Of(const QObject *window)
{
    // A window without the property yields an invalid QVariant, whose value as a pointer is
    // nullptr, so the result needs a null check.
    return window ? window->property(kMenuProperty).value<CMainMenu *>() : nullptr;
}

// The order matters: the pane has to exist before the switcher, the hooks and the first Refresh,
// which all dereference it. The property is set first, so Of finds this menu as soon as
// construction is under way.
CMainMenu::CMainMenu(IFrameSlot *frame) : QObject(frame->Window()), m_pFrame(frame), m_pWindow(frame->Window())
{
    QMainWindow *window = m_pWindow;
    window->setProperty(kMenuProperty, QVariant::fromValue(this));
    const CWrenDeskCore &core = theCore();

    m_pPane = new CFunctionPane(core.m_nFuncSnFlag > 0, window);
    window->addDockWidget(Qt::LeftDockWidgetArea, m_pPane);
    m_pPane->hide();
    connect(m_pPane, &CFunctionPane::buttonClicked, this, &CMainMenu::OnFunctionButton);
    m_pSwitcher = std::make_unique<CViewSwitcher>(*frame, *m_pPane);

    // The engine hides the pane and flips the sensing caption through these.
    frame->SetPaneHooks([this](bool shown) { m_pPane->setVisible(shown); },
                        [this](bool sensing) { m_pPane->SetSensing(sensing); });

    // In this mode m_Actions stays empty. Refresh then updates just the pane's buttons, and Action
    // returns nullptr for every id.
    if (core.m_nGpsDownloadFlag > 0) {
        window->setWindowTitle(QString::fromLatin1(kGpsModeTitle));
        // A later call of menuBar() on the window would create an empty bar again, which is why
        // BuildMenu is left out here.
        window->setMenuBar(nullptr);
    } else {
        BuildMenu();
    }

    // Enabled states follow the band and the running operation: refreshed
    // once a second, whenever a menu opens and after every command.
    m_RefreshTimer.setInterval(kRefreshMs);
    connect(&m_RefreshTimer, &QTimer::timeout, this, &CMainMenu::Refresh);
    m_RefreshTimer.start();
    connect(&frame->Session(), &CBandSession::uiRefresh, this, &CMainMenu::Refresh);
    // Sets the initial states at once; the first timer tick comes a second later.
    Refresh();
}

// The menu is a child of the frame and goes while the frame is torn down; by
// then the frame's own members (the hooks above, the engine) are gone, so
// nothing of the frame is touched here. The notification list has no owner
// and goes with the main window.
CMainMenu::~CMainMenu()
{
    // The QPointers are null if a window has already been deleted elsewhere, and deleting null
    // does nothing.
    delete m_pNotifyDlg.data();
    delete m_pPlotWnd.data();
    delete m_pArchiveWnd.data();
}

// The id travels in three ways: captured for OnCommand, as the action's data, and as its object
// name in decimal, such as "32772". m_Actions is what Refresh walks, so an id may be added once
// only; a second insert would replace the first action there and leave it without updates.
QAction *CMainMenu::AddItem(QMenu *menu, int id, const QString &text)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QString::number(id));
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    m_Actions.insert(id, action);
    return action;
}

void CMainMenu::BuildMenu()
{
    QMenuBar *bar = m_pWindow->menuBar();
    bar->clear();
    auto addMenu = [&](const QString &title) {
        QMenu *menu = bar->addMenu(title);
        // Brings the states up to date at the moment of opening, when the last tick may be almost
        // a second old.
        connect(menu, &QMenu::aboutToShow, this, &CMainMenu::Refresh);
        return menu;
    };

    QMenu *m = addMenu(QCoreApplication::translate("WrenDesk", "インターフェース"));
    AddItem(m, ID_INTERFACE_SELECT, QCoreApplication::translate("WrenDesk", "インターフェース選択"));
    AddItem(m, ID_APP_EXIT, QCoreApplication::translate("WrenDesk", "閉じる"));

    m = addMenu(QCoreApplication::translate("WrenDesk", "パラメータ"));
    AddItem(m, ID_PARAM_SET, QCoreApplication::translate("WrenDesk", "使用者用パラメータ設定"));
    AddItem(m, ID_PARAM_GET, QCoreApplication::translate("WrenDesk", "使用者用パラメータ取得"));
    AddItem(m, ID_PARAM_PWI_SET, QCoreApplication::translate("WrenDesk", "身体作業強度パラメータ設定"));
    AddItem(m, ID_PARAM_PWI_GET, QCoreApplication::translate("WrenDesk", "身体作業強度パラメータ取得"));
    AddItem(m, ID_PARAM_SYS_SET, QCoreApplication::translate("WrenDesk", "管理者用パラメータ設定"));
    AddItem(m, ID_PARAM_SYS_GET, QCoreApplication::translate("WrenDesk", "管理者用パラメータ取得"));
    AddItem(m, ID_ADMIN_PSW_SET, QCoreApplication::translate("WrenDesk", "管理者用パスワード設定"));

    m = addMenu(QCoreApplication::translate("WrenDesk", "機能選択"));
    AddItem(m, ID_DATA_GET, QCoreApplication::translate("WrenDesk", "データ取得"));
    AddItem(m, ID_DATA_ERASE, QCoreApplication::translate("WrenDesk", "データ削除"));
    AddItem(m, ID_DATA_PLOT, QCoreApplication::translate("WrenDesk", "データグラフ表示"));
    AddItem(m, ID_DATA_ARCHIVE, QCoreApplication::translate("WrenDesk", "アーカイブ表示"));
    AddItem(m, ID_UTILITY, QCoreApplication::translate("WrenDesk", "ユーティリティ"));
    // This text comes from the string table because Refresh swaps it with IDS_BLE_DATA_STOP while
    // the band is sending.
    AddItem(m, ID_BLE_DATA, wd::LoadString(IDS_BLE_DATA_START));
    AddItem(m, ID_RAS_DATA, QCoreApplication::translate("WrenDesk", "RAS収集・消去"));
    AddItem(m, ID_NOTIFY, QCoreApplication::translate("WrenDesk", "通知"));

    m = addMenu(QCoreApplication::translate("WrenDesk", "バージョン情報"));
    AddItem(m, ID_APP_ABOUT, QCoreApplication::translate("WrenDesk", "バージョン情報"));

    // The test menu is fixed when the window is created.
    const CWrenDeskCore &core = theCore();
    if (core.m_nTestModeFlag != 0 && core.m_nGpsDownloadFlag == 0) {
        m = addMenu(QStringLiteral("Extended"));
        AddItem(m, ID_MODE_SELECT, QStringLiteral("Mode Select"));
        AddItem(m, ID_RESET_ADMIN_PSW, QStringLiteral("Reset Admin PSW"));
    }
}

// A later handler for the same id replaces the earlier one, and an empty function brings the
// built-in behaviour back, since OnCommand tests the handler before calling it. Commands whose
// case does not look into m_Handlers, such as ID_PARAM_SET, are not affected by a handler.
void CMainMenu::SetCommandHandler(int id, std::function<void()> handler) { m_Handlers.insert(id, std::move(handler)); }

// Without a device manager the defaults of EnableInputs remain: nDevInterface 0 and both active
// indexes -1. DeviceActive is then false, and with it every rule that needs a band.
EnableInputs CMainMenu::CurrentInputs() const
{
    // The test function replaces the whole snapshot; nothing from the real session is mixed in.
    if (m_fnEnableInputs)
        return m_fnEnableInputs();
    const CWrenDeskCore &core = theCore();
    const CBandSession &session = m_pFrame->Session();
    EnableInputs in;
    in.nInterface = core.m_nInterface;
    in.bBusy = session.IsBusy();
    in.nOsVersion = core.m_nOsVersion;
    in.nBleIndex = session.BleIndex();
    in.bBleSending = session.IsBleSending();
    in.bSensing = session.IsSensing();
    if (const IDeviceManager *dm = session.DeviceManager()) {
        in.nDevInterface = dm->GetInterface();
        in.nActiveComIndex = dm->ActiveComIndex();
        in.nActiveBleIndex = dm->ActiveBleIndex();
    }
    return in;
}

// One snapshot serves all items, so the menu and the pane cannot show states from two different
// moments.
void CMainMenu::Refresh()
{
    const EnableInputs in = CurrentInputs();
    for (auto it = m_Actions.cbegin(); it != m_Actions.cend(); ++it)
        it.value()->setEnabled(IsEnabled(it.key(), in));
    // The action is absent when no menu was built, hence the null check.
    if (QAction *ble = m_Actions.value(ID_BLE_DATA))
        ble->setText(wd::LoadString(in.bBleSending ? IDS_BLE_DATA_STOP : IDS_BLE_DATA_START));
    // The pane itself says which buttons it has; Button must return a valid pointer for every id
    // it lists.
    for (int id : m_pPane->ButtonIds())
        m_pPane->Button(id)->setEnabled(IsEnabled(id, in));
}

void CMainMenu::PostSendCommand(uint8_t code, uint8_t arg)
{
    if (m_fnPostSendCommand)
        m_fnPostSendCommand(code, arg);
    else
        m_pFrame->Session().Send(code, arg);
}

void CMainMenu::OpenDownload()
{
    // With the test function set, the session is not asked to open anything; the test sees the
    // step with string id 0.
    if (!m_fnPostOperationStep) {
        m_pFrame->Session().OpenDownload();
        return;
    }
    // The seam records the step the session's request posts, after the
    // same clearing of entry 0.
    wd::data::DataBuffer(m_pFrame->Session().Band()).ClearEntry(0);
    m_fnPostOperationStep(kStepGetStorageInfo, 0);
}

// The code is an int so that a negative value can mean "no request"; real codes fit in a byte.
// ID_RAS_DATA passes -1 and just switches the view.
void CMainMenu::RequestAndSwitch(int viewId, int code)
{
    m_pSwitcher->HidePaneIfUtility();
    if (code >= 0)
        PostSendCommand(uint8_t(code));
    m_pSwitcher->SwitchMainView(viewId);
}

// The rules are evaluated again here because the enabled state of an action can be out of date.
// They come before Available, so a disabled command is dropped silently and the user is told of an
// unavailable function only when the command could otherwise run.
void CMainMenu::OnCommand(int id)
{
    // A command whose rule is false cannot be chosen: the rules are the only
    // guard against starting a function without a band or during an operation.
    if (!IsEnabled(id, CurrentInputs()) || !Available(id))
        return;
    CWrenDeskCore &core = theCore();
    // Read before anything switches, so the cases below compare with the view the user chose the
    // command from.
    const int current = m_pSwitcher->ViewId();
    switch (id) {
    // The set view also starts with the get request, so the record is read from the band for both
    // views.
    case ID_PARAM_SET: RequestAndSwitch(kViewParamSet, ParamKindOf(ParamKind::User).getCode); break;
    case ID_PARAM_GET: RequestAndSwitch(kViewParamGet, ParamKindOf(ParamKind::User).getCode); break;
    case ID_PARAM_PWI_SET:
    case ID_PARAM_PWI_GET: {
        const int view = id == ID_PARAM_PWI_SET ? kViewParamSetEx : kViewParamGetEx;
        // If the view is already shown, nothing happens at all: no password, no request. Going
        // from the set view to the get view does ask, because the two have different view ids.
        if (current == view || !wd::AskPassword(core.m_strPassWord))
            break;
        RequestAndSwitch(view, ParamKindOf(ParamKind::WorkIntensity).getCode);
        break;
    }
    case ID_PARAM_SYS_SET:
    case ID_PARAM_SYS_GET:
        // Asked on each choice, even when the view is already shown.
        if (!wd::AdminCheck())
            break;
        RequestAndSwitch(id == ID_PARAM_SYS_SET ? kViewParamSetSys : kViewParamGetSys,
                         ParamKindOf(ParamKind::System).getCode);
        break;
    case ID_ADMIN_PSW_SET:
        if (wd::AdminCheck(core.m_strTagPassWord))
            wd::RunAdminPasswordSetting();
        break;
    case ID_DATA_GET:
        m_pSwitcher->HidePaneIfUtility();
        OpenDownload();
        m_pSwitcher->SwitchMainView(kViewDataLog);
        break;
    case ID_DATA_ERASE: RequestAndSwitch(kViewDataErase, cmd::GetStorageInfo); break;
    case ID_UTILITY: m_pSwitcher->ShowUtility(); break;
    case ID_BLE_DATA: {
        // Starts the band's sending, or stops it while it sends.
        const bool sending = m_pFrame->Session().IsBleSending();
        m_pSwitcher->HidePaneIfUtility();
        PostSendCommand(cmd::SendSensingData, sending ? 0 : 1);
        m_pSwitcher->SwitchMainView(kViewBleData);
        break;
    }
    case ID_RAS_DATA:
        // Unlike the PWI views, a RAS view that is already shown skips the password but still goes
        // through the switch.
        if (current != kViewRasData && !wd::AskPassword(core.m_strPassWord))
            break;
        RequestAndSwitch(kViewRasData, -1);
        break;
    case ID_RESET_ADMIN_PSW: wd::ResetAdminPassword(); break;
    case ID_APP_EXIT:
        if (auto h = m_Handlers.value(id))
            h();
        else
            m_pWindow->close();
        break;
    case ID_APP_ABOUT:
        if (auto h = m_Handlers.value(id)) {
            h();
        } else {
            // exec runs its own event loop, so timers and queued band replies are still handled
            // while the dialog is open.
            CAboutDlg about(m_pWindow);
            about.exec();
        }
        break;
    case ID_INTERFACE_SELECT:
        if (auto h = m_Handlers.value(id)) {
            h();
        } else {
            // The dialog writes the new m_nInterface; the frame then moves
            // its band's link over and shows the device list.
            CDlgSelect select(core, m_pWindow);
            // Cancelling leaves the link as it is. m_nInterface has to be read after exec, since
            // the dialog changes it.
            if (select.exec() == QDialog::Accepted)
                m_pFrame->ChangeInterface(core.m_nInterface);
        }
        break;
    case ID_MODE_SELECT:
        if (auto h = m_Handlers.value(id))
            h();
        else
            CDlgModeSelect::Run(m_pFrame->Session(), m_pWindow);
        break;
    case ID_NOTIFY:
        if (auto h = m_Handlers.value(id)) {
            h();
            break;
        }
        // A closed window that still exists is shown again. If it was deleted, the QPointer is
        // null and the factory builds a new one.
        if (!m_pNotifyDlg && NotifyFactory())
            m_pNotifyDlg = NotifyFactory()(*m_pFrame);
        if (m_pNotifyDlg) {
            m_pNotifyDlg->showNormal();
            m_pNotifyDlg->raise();
            m_pNotifyDlg->activateWindow();
        }
        break;
    case ID_DATA_PLOT:
        if (!m_pPlotWnd && PlotFactory())
            m_pPlotWnd = PlotFactory()(m_pWindow);
        if (m_pPlotWnd) {
            m_pPlotWnd->showNormal();
            m_pPlotWnd->raise();
            m_pPlotWnd->activateWindow();
        }
        break;
    case ID_DATA_ARCHIVE:
        if (!m_pArchiveWnd && ArchiveFactory())
            m_pArchiveWnd = ArchiveFactory()(m_pWindow);
        if (m_pArchiveWnd) {
            m_pArchiveWnd->showNormal();
            m_pArchiveWnd->raise();
            m_pArchiveWnd->activateWindow();
        }
        break;
    default:
        // IsEnabled returns true for ids it does not name, so a registered handler for a further
        // command gets its turn here.
        if (auto h = m_Handlers.value(id))
            h();
        break;
    }
    // Dialogs may have run and states may have changed during the command, so the items are not
    // left waiting for the next tick.
    Refresh();
}

void CMainMenu::OnFunctionButton(int id)
{
    if (!IsEnabled(id, CurrentInputs()) || !Available(id))
        return;
    const CWrenDeskCore &core = theCore();
    CViewSwitcher &sw = *m_pSwitcher;
    // A guarded sub-view that is already shown does not ask again.
    auto guard = [&](int utilId, const QString &password) {
        // The shown sub-view is tested first, so the prompt is skipped by the short circuit. The
        // caller goes on in that case and repeats its request: pressing the calibration button
        // again reads the record again.
        return sw.IsUtilShown(utilId) || wd::AskPassword(password);
    };
    switch (id) {
    case IDC_BTN_SET_TIME: sw.SwitchUtilView(kUtilSetTime); break;
    case IDC_BTN_FW_UPDATE: sw.SwitchUtilView(kUtilFwUpdate); break;
    case IDC_BTN_SENSOR_CAL:
        if (!guard(kUtilSensorCal, core.m_strPassWord))
            break;
        PostSendCommand(ParamKindOf(ParamKind::Calibration).getCode);
        sw.SwitchUtilView(kUtilSensorCal);
        break;
    case IDC_BTN_RESET:
        // Only the storage table is requested here. When it arrives while a ResetErase transfer is
        // registered, the engine goes on to the reset command and its question.
        PostSendCommand(cmd::GetStorageInfo);
        sw.SwitchUtilView(kUtilReset);
        break;
    case IDC_BTN_SET_SN:
        if (!guard(kUtilSetSn, core.m_strPassWord))
            break;
        sw.SwitchUtilView(kUtilSetSn);
        break;
    case IDC_BTN_SET_TAG:
        // The tag view is guarded by its own password, not by the one the other guarded buttons
        // use.
        if (!guard(kUtilSetTag, core.m_strTagPassWord))
            break;
        PostSendCommand(cmd::GetTagAndAdvertiseId);
        sw.SwitchUtilView(kUtilSetTag);
        break;
    case IDC_BTN_SET_TAG_EX:
        // Does not use the guard above because AdminCheck takes the place of the plain password
        // prompt.
        if (!sw.IsUtilShown(kUtilSetTagEx) && !wd::AdminCheck())
            break;
        PostSendCommand(cmd::GetTagAndAdvertiseId);
        sw.SwitchUtilView(kUtilSetTagEx);
        break;
    case IDC_BTN_SET_MODE:
        if (!guard(kUtilSetMode, core.m_strPassWord))
            break;
        PostSendCommand(ParamKindOf(ParamKind::Mode).getCode);
        sw.SwitchUtilView(kUtilSetMode);
        break;
    case IDC_BTN_BLE_CONNECT: sw.SwitchUtilView(kUtilBleConnect); break;
    case IDC_BTN_SENSING:
        // The rule for this button does not look at bSensing, so it stays available during sensing
        // and the same button can stop it.
        PostSendCommand(m_pFrame->Session().IsSensing() ? cmd::StopSensing : cmd::StartSensing);
        sw.SwitchUtilView(kUtilSensing);
        break;
    default: break;
    }
    Refresh();
}
