/*
 * Collects the wrendesk.png files found at any depth under the :/icons resource folder into one
 * multi-size icon and sets it application-wide.
 */
#include "app/app_icon.h"

#include <QApplication>
#include <QDirIterator>

namespace wd {

QIcon ProgramIcon()
{
    QIcon icon;
    QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("wrendesk.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        icon.addFile(it.next());
    return icon;
}

void InstallProgramIcon() { QApplication::setWindowIcon(ProgramIcon()); }

} // namespace wd
