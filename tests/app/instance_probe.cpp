// A second WrenDesk start for the single-instance test: the real startup
// sequence of the application object, with its standard boxes printed to
// standard output instead of waiting for a click, no interface dialog and
// no main window.
#include <QApplication>
#include <QTextStream>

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
    if (started)
        out << "started" << Qt::endl;
    app.ExitInstance();
    return started ? 0 : app.ExitCode();
}
