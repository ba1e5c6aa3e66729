#pragma once
// Where the window program keeps its configuration file and its "data" and
// "log" folders.
#include <QString>

namespace wd {

// The working folder for a start in `startDir`: normally `startDir` itself.
// A start from the desktop's menu lands in the home folder or in a folder the
// user cannot write to (the root folder); data files would then be strewn over
// the home folder or could not be written at all, so such a start uses
// "WrenDesk" under the user's data folder instead ($XDG_DATA_HOME, by default
// ~/.local/share), created here. If that cannot be created either, it is still
// returned: creating its "data" folder then fails and startup says so.
QString ChooseWorkDir(const QString &startDir);

// The folder a menu start uses: $XDG_DATA_HOME/WrenDesk or ~/.local/share/WrenDesk.
QString UserDataWorkDir();

} // namespace wd
