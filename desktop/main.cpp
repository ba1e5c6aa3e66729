// wrendesk: the window program.
#include <QApplication>

#include <cstdio>

#include "app/app_icon.h"
#include "app/dialog_password_prompt.h"
#include "app/language.h"
#include "app/log.h"
#include "app/password_store.h"
#include "app/version.h"
#include "app/wrendesk_app.h"
#include "archive/archive_import.h"
#include "archive/archive_view.h"
#include "control/main_frame.h"
#include "data/form_data_views.h"
#include "firmware/dlg_gps_download.h"
#include "firmware/form_util_fw_update.h"
#include "params/param_views.h"
#include "params/recent_params.h"
#include "transport/ble_dongle_link.h"
#include "sensing/form_live_views.h"
#include "transport/device_wnd.h"

int main(int argc, char *argv[])
{
    // Japanese or English, for the window and Qt's own dialogs alike; a bad
    // --lang is reported before a display is needed.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.contains(QLatin1String("--version"))) {
        std::printf("wrendesk %s\n", wd::VersionString());
        return 0;
    }
    wd::Language lang;
    QString langError;
    if (!wd::LanguageFromArguments(arguments, &lang, &langError)) {
        std::fprintf(stderr, "wrendesk: %s\n", qPrintable(langError));
        return 2;
    }

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wrendesk"));
    wd::InstallTranslations(lang);
    // The installed menu entry (wrendesk.desktop): the desktop shows its
    // name and icon for the program's windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("wrendesk"));
    // The window system shows the icon built in on the window, its dialogs
    // and the task bar, installed or not.
    wd::InstallProgramIcon();
    // No application display name: the window system would append it to
    // every dialog's title ("パスワード確認 — ..."), and each window already
    // carries the title it should show.

    // The protocol object creates the real device manager (serial ports and
    // the virtual device directory).
    RegisterDeviceManagerFactory();
    RegisterDongleLinkFactory();

    // Every completed download is also imported into the archive, on the
    // import service's thread; the outcome goes to the diagnostic log.
    wd::archive::CArchiveImportService archiveImport([](const wd::archive::ImportReport &r) {
        const QByteArray line = r.Text().toUtf8();
        LogPrintf("%s\r\n", line.constData());
    });
    wd::archive::InstallArchiveImport(&archiveImport);

    CWrenDeskApp app;
    app.m_fnLoadAdminPassword = [](CWrenDeskCore &) { wd::LoadAdminPassword(); };
    InstallRecentParamReader(app);
    RegisterParamViews();
    wd::data::RegisterDataViews();
    wd::archive::RegisterArchiveView();
    wd::fw::RegisterFirmwareViews();
    wd::sensing::RegisterSensingViews();
    app.m_fnCreateMainWindow = [] {
        auto *frame = new CMainFrame;
        wd::fw::InstallGpsDownload(*frame);
        return frame;
    };

    CDialogPasswordPrompt passwordPrompt;
    wd::SetPasswordPrompt(&passwordPrompt);

    // A start that ends early (second instance, folder failure, no
    // interface chosen) still runs the exit sequence.
    int rc = 0;
    if (app.InitInstance()) {
        passwordPrompt.SetParent(app.MainWindow());
        rc = qapp.exec();
    }
    const int exitRc = app.ExitInstance();
    wd::archive::InstallArchiveImport(nullptr);
    wd::SetPasswordPrompt(nullptr);
    return rc != 0 ? rc : exitRc;
}
