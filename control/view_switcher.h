#pragma once
// Switching the main window's view slot between the main views and the
// utility sub-views. A switch destroys the view in the slot and creates a new
// one, so no view state survives it; choosing the view already shown changes
// nothing. Views are created through the frame's view registry; a view that
// is not registered yet gets an empty form titled with its function.
#include <QString>
#include <QWidget>

#include "app/view_ids.h"

class IFrameSlot;
class CFunctionPane;

// The empty stand-in for a view that is not built yet.
class CFormPlaceholder : public QWidget {
    Q_OBJECT
public:
    CFormPlaceholder(const QString &className, const QString &title, QWidget *parent = nullptr);
    QString Title() const { return m_strTitle; }

private:
    QString m_strTitle;
};

class CViewSwitcher {
public:
    CViewSwitcher(IFrameSlot &frame, CFunctionPane &pane) : m_Frame(frame), m_Pane(pane) {}

    int ViewId() const;
    int UtilId() const;
    bool IsUtilityShown() const { return ViewId() == kViewUtility; }
    bool IsUtilShown(int utilId) const { return ViewId() == kViewUtility && UtilId() == utilId; }

    // Hides the function button pane when the utility view is current (done by
    // the menu commands before they post their request).
    void HidePaneIfUtility();

    // Switches to main view `viewId`. False when it is already shown (nothing
    // changes). Except for the Bluetooth data logging view, the sensing flag,
    // m_bBleSending and SystemState go back to idle.
    bool SwitchMainView(int viewId);
    // Switches to utility sub-view `utilId` inside view 9. False when it is
    // already shown. Every sub-view but sensing sets SystemState 1.
    bool SwitchUtilView(int utilId);
    // Menu "ユーティリティ": the pane and the clock sub-view.
    bool ShowUtility();

    // The view for the ids: the registered one, or a titled placeholder.
    QWidget *CreateView(int viewId, int utilId);
    // Class name and title of a view (for placeholders and logs).
    static QString ClassName(int viewId, int utilId);
    static QString Title(int viewId, int utilId);

private:
    void PutView(int viewId, int utilId);
    void ResetStreamingState();

    IFrameSlot &m_Frame;
    CFunctionPane &m_Pane;
};
