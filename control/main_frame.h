#pragma once
// The main window: a fixed-size frame with one view slot. It owns the band
// session (CBandSession: the band's link and its operation engine, the
// widget-free hub that sends every command and dispatches every
// acknowledgement) and presents what the session states: the view in front,
// result boxes, the device list rows.
//
// Other modules build on this header:
//  - menus and the function button pane add their code in their own files
//    (main_frame_menu.cpp, ...) through the public members below;
//  - views are created through the view registry (RegisterViewFactory) so
//    the frame needs no compile-time knowledge of every view class;
//  - a view that wants acknowledgements derives from IAckView (ack_view.h).
// Later additions to this header are additive only.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

#include "control/band_session.h"
#include "control/frame_slot.h"
#include "control/operation_engine.h"
#include "control/view_router.h"
#include "app/view_ids.h"

class IAckView;
class CDeviceDialogs;
class COperationEngine;
class CPowerMonitor;
class QVBoxLayout;

class CMainFrame : public QMainWindow, public IViewPresenter, public IFrameSlot {
    Q_OBJECT
public:
    // Creates the frame with the device list view in its slot and opens the
    // protocol for the application's selected interface (m_nInterface).
    // The application's CWrenDeskCore must exist.
    explicit CMainFrame(QWidget *parent = nullptr);
    ~CMainFrame() override;

    static CMainFrame *Instance(); // the one main window, or nullptr

    // --- view slot ---
    // Creates the view registered for (viewId, utilId); nullptr if none is.
    using ViewFactory = std::function<QWidget *(CMainFrame *frame)>;
    static void RegisterViewFactory(int viewId, int utilId, ViewFactory factory);
    static QWidget *CreateRegisteredView(CMainFrame *frame, int viewId, int utilId);

    // Replaces the view in the slot with `view` (ownership taken; the old
    // view is hidden at once and deleted when control returns to the event
    // loop, so a view may trigger its own replacement). Does not change the
    // view ids: callers set m_nViewId/m_nUtilId (SetViewIds) as they switch.
    void SetView(QWidget *view) override;
    // Creates the registered view for the ids and puts it in the slot
    // (an empty placeholder when nothing is registered), then sets the ids.
    void ReplaceView(int viewId, int utilId = kUtilNone);
    QWidget *View() const { return m_pView; }
    QWidget *ViewContainer() const { return m_pContainer; }

    // Current ids, held by the window's router: the engine states band
    // events and the router decides by these ids which view presents them.
    int ViewIdValue() const override;
    int UtilIdValue() const override;
    void SetViewIds(int viewId, int utilId) override;
    CViewRouter &Router() { return *m_pRouter; }
    // Back to the device list from whatever view is in front.
    void ReturnToIdleView() { m_pRouter->ReturnToIdleView(); }

    // --- the band ---
    // The band session the window presents (one at a time in the window).
    CBandSession &Session() override { return *m_pSession; }
    // Its engine, for the views that still take it (stored data, firmware,
    // live sensing).
    COperationEngine &Engine();

    // IFrameSlot
    QMainWindow *Window() override { return this; }
    QWidget *CreateRegisteredView(int viewId, int utilId) override
    {
        return CreateRegisteredView(this, viewId, utilId);
    }
    void SetPaneHooks(std::function<void(bool shown)> showPane, std::function<void(bool sensing)> setSensing) override
    {
        m_fnShowFunctionPane = std::move(showPane);
        m_fnSetSensingButton = std::move(setSensing);
    }

    // --- function button pane hooks (the pane is built by the menu code) ---
    // The frame calls these when the session hides the pane or changes the
    // sensing button; the menu code installs them.
    std::function<void(bool shown)> m_fnShowFunctionPane;
    std::function<void(bool sensing)> m_fnSetSensingButton;
    // GPS download mode: runs the GPS download dialog (installed by the
    // firmware code).
    std::function<void()> m_fnRunGpsDownload;

    // --- device list and connection ---
    // Interface change after the selection dialog closed with OK (it has
    // written the new m_nInterface, passed here as `newInterface`).
    void ChangeInterface(int newInterface) override;
    // "Mode Select" of the test menu: runs CDlgModeSelect modally.
    int RunModeSelect();

    // IViewPresenter
    void ShowIdleView() override;
    void ShowFunctionPane(bool shown) override;
    IDeviceListView *ListView() const override { return m_pListView; }

    // The frame's fixed client size.
    static constexpr int kWidth = 820;
    static constexpr int kHeight = 560;

signals:
    // Emitted after a new view has been put in the slot.
    void viewChanged(QWidget *view);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildFrame();

    QWidget *m_pContainer = nullptr;
    QVBoxLayout *m_pSlotLayout = nullptr;
    QPointer<QWidget> m_pView;
    std::unique_ptr<CBandSession> m_pSession;
    IAckView *m_pHooks = nullptr;          // the view in the slot, if it takes replies
    IDeviceListView *m_pListView = nullptr; // the view in the slot, if it is a device list
    std::unique_ptr<CViewRouter> m_pRouter;
    CPowerMonitor *m_pPowerMonitor = nullptr;
    std::unique_ptr<CDeviceDialogs> m_pDeviceDialogs;
};
