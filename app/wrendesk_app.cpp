#include "app/wrendesk_app.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QWidget>

#include "app/debug_window.h"
#include "app/dlg_select.h"
#include "app/log.h"
#include "app/os_version.h"
#include "app/qt_message_box.h"
#include "app/string_table.h"
#include "app/work_dir.h"

CWrenDeskApp::CWrenDeskApp() : m_pBoxHandler(std::make_unique<CQtMessageBoxHandler>())
{
    m_fnOsVersionCode = [] { return wd::CurrentOsVersionCode(); };
    m_fnSelectInterface = [](CWrenDeskApp &app) {
        CDlgSelect dlg(app);
        dlg.exec();
    };
    m_fnStartupBox = [](QMessageBox::Icon icon, const QString &text) {
        QMessageBox box(icon, wd::LoadString(wd::IDS_APP_TITLE), text, QMessageBox::Ok);
        box.exec();
    };
}

CWrenDeskApp::~CWrenDeskApp() { ExitInstance(); }

QString CWrenDeskApp::DefaultLockFilePath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("CWrenDeskApp.lock"));
}

QWidget *CWrenDeskApp::MainWindow() const { return m_pMainWnd; }

bool CWrenDeskApp::AcquireSingleInstance()
{
    m_pLock = std::make_unique<QLockFile>(m_strLockFile.isEmpty() ? DefaultLockFilePath() : m_strLockFile);
    // Held for the whole run, however long: only a lock whose process has
    // died is taken over, never one that is merely old.
    m_pLock->setStaleLockTime(0);
    if (m_pLock->tryLock(0))
        return true;
    if (m_pLock->error() == QLockFile::LockFailedError) {
        m_pLock.reset();
        return false;
    }
    // The lock cannot be created at all (no writable runtime folder): run
    // without the guard rather than not at all.
    m_pLock.reset();
    return true;
}

bool CWrenDeskApp::InitInstance()
{
    // 1. One instance at a time.
    if (!AcquireSingleInstance()) {
        m_fnStartupBox(QMessageBox::Warning, wd::LoadString(wd::IDS_ALREADY_RUNNING));
        m_nExitCode = 1;
        return false;
    }
    // 2. Qt needs no separate start of its control classes, drawing library
    //    or component model. Message boxes and the debug window are the Qt ones.
    wd::SetMessageBoxHandler(m_pBoxHandler.get());
    InstallDebugWindow();

    // 3, 4. Version code, then the configuration.
    m_nOsVersion = m_fnOsVersionCode();
    //    A start from the desktop's menu (home folder, or a folder the user
    //    cannot write) works in the user's data folder instead.
    LoadConfig(wd::ChooseWorkDir(m_strStartDir.isEmpty() ? QDir::currentPath() : m_strStartDir));
    m_bConfigLoaded = true;

    // 5. Data and log folders (not in GPS download mode).
    if (m_nGpsDownloadFlag == 0) {
        if (const int err = CreateFolders()) {
            m_fnStartupBox(QMessageBox::Critical, QString::asprintf("Operation Failed. [ErrorCode=%d]", err));
            m_nExitCode = 1;
            return false;
        }
    }

    // 6. Interface: chosen on a current system, USB otherwise and in GPS
    //    download mode 1.
    if (m_nOsVersion >= 17 && m_nGpsDownloadFlag != 1) {
        m_fnSelectInterface(*this);
        if (m_nInterface == -1)
            return false; // closed without a choice: end quietly
    } else {
        m_nInterface = kSelectUsb;
    }

    // 7. The main window takes over from here.
    if (m_fnCreateMainWindow) {
        m_pMainWnd = m_fnCreateMainWindow();
        if (m_pMainWnd) {
            m_pBoxHandler->SetOwner(m_pMainWnd);
            m_pMainWnd->show();
            m_pMainWnd->repaint();
        }
    }
    return true;
}

int CWrenDeskApp::ExitInstance()
{
    if (m_bExited)
        return m_nExitCode;
    m_bExited = true;
    // The main window goes first, as it does when its close ends the program.
    delete m_pMainWnd.data();

    if (m_bConfigLoaded) {
        QString error;
        if (!SaveRecentFiles(&error)) {
            // The paths of this run are lost: say so rather than exit as if saved.
            LogPrintf("Configuration file not written: %s\r\n", qPrintable(error));
            MessageBoxText(
                QStringLiteral("Operation Failed.\n%1\n%2").arg(QDir::toNativeSeparators(m_strIniFile), error),
                wd::MB_OK | wd::MB_ICONSTOP);
        }
    }
    if (wd::GetMessageBoxHandler() == m_pBoxHandler.get())
        wd::SetMessageBoxHandler(nullptr);
    wd::ReleaseConsole();
    wd::SetConsoleSinkFactory(nullptr);
    if (m_pLock)
        m_pLock->unlock();
    m_pLock.reset();
    return m_nExitCode;
}
