#include "control/control_texts.h"

#include <QCoreApplication>

#include "app/string_table.h"

namespace wd::control {
// The texts live in the program's string table; this module only names the
// ids it shows.
QString Text(int id) { return wd::LoadString(id); }

QString ResetQuestionText()
{
    return Text(kStrResetQuestion) +
        QCoreApplication::translate("WrenDesk", "\nWR2に保存されているすべてのデータが削除されます。");
}
} // namespace wd::control
