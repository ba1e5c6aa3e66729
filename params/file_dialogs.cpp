/*
 * Asks the user for a file path through Qt dialogs, or through a replacement when one is
 * installed. Callers get the implementation from FileDialogs, and both Qt methods end in one
 * shared helper that switches its behaviour on the accept mode.
 */
#include "params/file_dialogs.h"

#include <QFileDialog>

namespace {
IFileDialogs *s_dialogs = nullptr;

QString RunDialog(QWidget *parent, QFileDialog::AcceptMode mode, const QString &start, const QString &defaultSuffix,
                  const QString &filter)
{
    QFileDialog dlg(parent);
    dlg.setAcceptMode(mode);
    dlg.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(defaultSuffix);
    dlg.setNameFilter(filter);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    // A save starts from a full path, so selectFile proposes the file name as well as the folder;
    // an open starts from a directory only.
    if (mode == QFileDialog::AcceptSave)
        dlg.selectFile(start);
    else
        dlg.setDirectory(start);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().constFirst();
}
} // namespace

QString CQtFileDialogs::GetSaveFileName(QWidget *parent, const QString &proposedPath, const QString &defaultSuffix,
                                        const QString &filter)
{
    return RunDialog(parent, QFileDialog::AcceptSave, proposedPath, defaultSuffix, filter);
}

QString CQtFileDialogs::GetOpenFileName(QWidget *parent, const QString &initialDir, const QString &defaultSuffix,
                                        const QString &filter)
{
    return RunDialog(parent, QFileDialog::AcceptOpen, initialDir, defaultSuffix, filter);
}

void SetFileDialogs(IFileDialogs *dialogs) { s_dialogs = dialogs; }

IFileDialogs &FileDialogs()
{
    static CQtFileDialogs qtDialogs;
    // The installed object is only pointed to, so it must stay alive until another one or nullptr
    // is set.
    return s_dialogs ? *s_dialogs : qtDialogs;
}
