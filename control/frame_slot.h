#pragma once
// What the menu and the view switcher need of the main window, and no more:
// the window itself (menu bar, dock, dialog parent), its band session, its
// view slot and the pane hooks. CMainFrame implements it; the menu code does not
// include the frame's header, so the frame can install the menu without an
// include cycle.
#include <functional>

class CBandSession;
class QMainWindow;
class QWidget;

class IFrameSlot {
public:
    virtual ~IFrameSlot() = default;

    virtual QMainWindow *Window() = 0;
    virtual CBandSession &Session() = 0;

    // The view registered for the ids, or nullptr when none is.
    virtual QWidget *CreateRegisteredView(int viewId, int utilId) = 0;
    // Puts `view` in the slot (ownership taken).
    virtual void SetView(QWidget *view) = 0;
    virtual int ViewIdValue() const = 0;
    virtual int UtilIdValue() const = 0;
    virtual void SetViewIds(int viewId, int utilId) = 0;

    // Interface change after the selection dialog closed with OK: the
    // band's link moves to `newInterface` (the dialog's selection).
    virtual void ChangeInterface(int newInterface) = 0;
    // How the session's "show the pane" and "sensing button" reach the pane.
    virtual void SetPaneHooks(std::function<void(bool shown)> showPane,
                              std::function<void(bool sensing)> setSensing) = 0;
};
