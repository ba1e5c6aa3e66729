// A WrenDesk start in the current folder for the working-folder test: the
// real startup sequence of the application object (no interface dialog, no
// main window), then the About box as the user opens it. Prints the working
// folder and the About box's folder line.
#include <QApplication>
#include <QLabel>
#include <QTextStream>

#include "app/about_dlg.h"
#include "app/wrendesk_app.h"

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QTextStream out(stdout);
    CWrenDeskApp app;
    app.m_fnStartupBox = [&out](QMessageBox::Icon, const QString &text) { out << "box: " << text << Qt::endl; };
    app.m_fnSelectInterface = [](CWrenDeskApp &a) { a.m_nInterface = 0; };
    const bool started = app.InitInstance();
    out << "workdir: " << app.m_strWorkDir << Qt::endl;
    if (started) {
        CAboutDlg about;
        if (const auto *label = about.findChild<QLabel *>(QStringLiteral("workDirText")))
            out << "about: " << label->text() << Qt::endl;
    }
    app.ExitInstance();
    return started ? 0 : 1;
}
