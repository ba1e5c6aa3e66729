#pragma once
// The window program's application object: the shared application state
// plus the startup and exit sequences, the single-instance rule, the message
// boxes on screen and the debug window.
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "app/app_core.h"

class QLockFile;
class QWidget;
class CQtMessageBoxHandler;

class CWrenDeskApp : public CWrenDeskCore {
public:
    CWrenDeskApp();
    ~CWrenDeskApp() override;

    // Startup, in order: single instance, version code, configuration,
    // folders, interface selection, main window. False when the program must
    // end (a box may have been shown); ExitInstance runs in both cases.
    bool InitInstance();
    // Exit: closes the main window if it is still there, writes the recent
    // files back, closes the debug window and releases the single-instance
    // lock. Returns the process exit code.
    int ExitInstance();

    // --- seams, set before InitInstance ---
    // Creates the main window (with the device list view in its slot).
    std::function<QWidget *()> m_fnCreateMainWindow;
    // The system's version code (the default asks the running system).
    std::function<int32_t()> m_fnOsVersionCode;
    // Runs the interface selection; the default shows CDlgSelect modally.
    std::function<void(CWrenDeskApp &app)> m_fnSelectInterface;
    // The boxes shown before the main window exists ("プログラムはすでに
    // 実行中です", a folder that cannot be created): standard boxes with the
    // application title. The default shows a QMessageBox.
    std::function<void(QMessageBox::Icon icon, const QString &text)> m_fnStartupBox;
    // The lock file that keeps a second instance out (default: per-user
    // runtime folder). Two programs using the same file exclude each other.
    QString m_strLockFile;
    // Folder the program starts in (default: the current folder). The
    // working folder is this folder, or the user's data folder when this is
    // the home folder or cannot be written (wd::ChooseWorkDir).
    QString m_strStartDir;

    static QString DefaultLockFilePath();

    QWidget *MainWindow() const;
    int ExitCode() const { return m_nExitCode; }

private:
    bool AcquireSingleInstance();

    std::unique_ptr<QLockFile> m_pLock;
    std::unique_ptr<CQtMessageBoxHandler> m_pBoxHandler;
    QPointer<QWidget> m_pMainWnd;
    bool m_bConfigLoaded = false;
    bool m_bExited = false;
    int m_nExitCode = 0;
};

inline CWrenDeskApp &theApp() { return static_cast<CWrenDeskApp &>(theCore()); }
