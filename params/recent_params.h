#pragma once
// Start-up load of the last parameter file of each kind into the application
// state. Called by the configuration load once the [RecentFile] paths are
// known. A file that is missing, empty or malformed (or an empty path) leaves
// its record all zero and its identification list empty; nothing is shown.
class CWrenDeskCore;

void LoadRecentParamFiles(CWrenDeskCore &core);
