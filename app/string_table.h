#pragma once
// The program's string table: every user-visible text that is referred to
// by its id (message boxes, status lines, button captions, the caption of
// every message box).
#include <QString>

namespace wd {

// Caption of every message box and the application title.
inline constexpr int IDS_APP_TITLE = 57344;
inline constexpr int IDS_ALREADY_RUNNING = 165;
inline constexpr int IDS_OLE_INIT_FAILED = 100;

// The text of the id; an empty string for an id the table does not hold.
QString LoadString(int id);
// True when the table holds the id.
bool HasString(int id);

} // namespace wd
