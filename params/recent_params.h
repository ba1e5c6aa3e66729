#pragma once
// Start-up load of the last parameter file of each kind into the application
// state. The configuration load reads the [RecentFile] paths and asks the
// reader installed on the core (m_fnReadRecentParamFile) for each of them; a
// file that is missing, empty or malformed (or an empty path) leaves its
// record all zero and its identification list empty, and nothing is shown.
#include <QString>

class CWrenDeskCore;
enum class RecentParamKind;

// Loads `path` into the core's record and identification list of `kind`;
// false, with the record zeroed and the list emptied, when the file cannot be
// used (or the path is empty).
bool ReadRecentParamFile(RecentParamKind kind, const QString &path, CWrenDeskCore &core);

// Installs ReadRecentParamFile as the core's reader. Call before LoadConfig.
void InstallRecentParamReader(CWrenDeskCore &core);

// Loads all five kinds from the core's current recent paths (the paths are
// already known), zeroing the records of the files that fail.
void LoadRecentParamFiles(CWrenDeskCore &core);
