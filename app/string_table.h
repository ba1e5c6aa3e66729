#pragma once
// The program's string table: every user-visible text that is referred to
// by its id (message boxes, status lines, button captions, the caption of
// every message box). The texts are Japanese; the lookup translates them.
#include <QList>
#include <QString>

namespace wd {

// Caption of every message box and the application title.
inline constexpr int IDS_APP_TITLE = 57344;
inline constexpr int IDS_ALREADY_RUNNING = 165;
inline constexpr int IDS_OLE_INIT_FAILED = 100;

// The text of the id in the program's language; an empty string for an id
// the table does not hold.
QString LoadString(int id);
// True when the table holds the id.
bool HasString(int id);
// Every id the table holds, in ascending order.
QList<int> StringIds();

} // namespace wd
