#pragma once
// The main window's menu and the function button pane of the utility view:
// building them, refreshing their enabled states, and carrying out every
// command (password check, request to the band, view switch).
//
// Created once for the main window (CMainMenu::Install, from the frame's
// constructor). The interface selection, mode selection and About dialogs run
// by default; the notification list (and any replacement) registers its
// command handler with SetCommandHandler.
#include <QHash>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "app/feature_availability.h"
#include "control/menu_rules.h"
#include "control/view_switcher.h"

class IFrameSlot;
class CFunctionPane;
class QAction;
class QMenu;

class CMainMenu : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 1000;

    // Builds the menu (or, in GPS download mode, the plain title without a
    // menu) and the hidden function button pane for `frame`.
    static CMainMenu *Install(IFrameSlot *frame);
    // The one installed for the frame's window, or nullptr.
    static CMainMenu *Of(const QObject *window);

    explicit CMainMenu(IFrameSlot *frame);
    ~CMainMenu() override;

    // Carries out a menu command or a function button, as if chosen.
    void OnCommand(int id);
    void OnFunctionButton(int id);

    // Re-evaluates every enable rule and the Bluetooth data logging text.
    void Refresh();

    QAction *Action(int id) const { return m_Actions.value(id); }
    CFunctionPane *Pane() const { return m_pPane; }
    CViewSwitcher &Switcher() { return *m_pSwitcher; }

    // A dialog owned elsewhere runs for this menu command.
    void SetCommandHandler(int id, std::function<void()> handler);

    // The notification list: the first "通知" creates it through this factory
    // as a modeless top-level window without an owner; every "通知" then shows
    // it in its normal state and activates it. It is kept until the main
    // window goes, and deleted after the frame's engine is gone, so its
    // destructor must not touch the engine.
    using NotifyDialogFactory = std::function<QWidget *(IFrameSlot &frame)>;
    static void SetNotifyDialogFactory(NotifyDialogFactory factory);
    // The plot window of downloaded data: created on the first command,
    // shown and activated by each; it touches no band.
    using PlotWindowFactory = std::function<QWidget *(QWidget *mainWindow)>;
    static void SetPlotWindowFactory(PlotWindowFactory factory);
    QWidget *PlotWindow() const { return m_pPlotWnd; }
    // The archive view ("アーカイブ表示"): the same, for the archive.
    static void SetArchiveWindowFactory(PlotWindowFactory factory);
    QWidget *ArchiveWindow() const { return m_pArchiveWnd; }
    // The function behind a menu command or function button whose view is not
    // built in every build; std::nullopt for the others.
    static std::optional<wd::Feature> FeatureOf(int id);
    QWidget *NotifyDialog() const { return m_pNotifyDlg; }

    // Seams for tests: where requests go and what the rules look at.
    // By default the requests go to the frame's band session and the inputs
    // come from the application state, the session and its device manager.
    std::function<void(uint8_t code, uint8_t arg)> m_fnPostSendCommand;
    std::function<void(int step, int stringId)> m_fnPostOperationStep;
    std::function<wd::menu::EnableInputs()> m_fnEnableInputs;

    wd::menu::EnableInputs CurrentInputs() const;

private:
    void BuildMenu();
    QAction *AddItem(QMenu *menu, int id, const QString &text);
    void PostSendCommand(uint8_t code, uint8_t arg = 0);
    // "データ取得": the session opens the download (step 4).
    void OpenDownload();
    // The common path of a menu command that opens a main view.
    void RequestAndSwitch(int viewId, int code);

    IFrameSlot *m_pFrame;
    QMainWindow *m_pWindow;
    CFunctionPane *m_pPane = nullptr;
    std::unique_ptr<CViewSwitcher> m_pSwitcher;
    QHash<int, QAction *> m_Actions;
    QHash<int, std::function<void()>> m_Handlers;
    QTimer m_RefreshTimer;
    QPointer<QWidget> m_pNotifyDlg;
    QPointer<QWidget> m_pPlotWnd;
    QPointer<QWidget> m_pArchiveWnd;
};
