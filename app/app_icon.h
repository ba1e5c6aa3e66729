#pragma once
// The WrenDesk icon (packaging/wrendesk.svg drawn at the hicolor sizes and
// built into the program) as the application's window icon: the main
// window, every dialog and the task bar entry show it.
#include <QIcon>

namespace wd {

QIcon ProgramIcon();        // every size built in (16 to 256 pixels)
void InstallProgramIcon();  // QApplication::setWindowIcon(ProgramIcon())

} // namespace wd
