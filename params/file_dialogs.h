#pragma once
// File dialogs go through one seam so that tests can answer them. The
// program uses the Qt dialogs; tests install a scripted implementation.
#include <QString>

class QWidget;

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // Save-As dialog proposing `proposedPath`, asking before an existing file
    // is overwritten. Returns the chosen path, or an empty string when the
    // user cancelled.
    virtual QString GetSaveFileName(QWidget *parent, const QString &proposedPath, const QString &defaultSuffix,
                                    const QString &filter) = 0;
    // Open dialog starting in `initialDir`. Empty string when cancelled.
    virtual QString GetOpenFileName(QWidget *parent, const QString &initialDir, const QString &defaultSuffix,
                                    const QString &filter) = 0;
};

class CQtFileDialogs : public IFileDialogs {
public:
    QString GetSaveFileName(QWidget *parent, const QString &proposedPath, const QString &defaultSuffix,
                            const QString &filter) override;
    QString GetOpenFileName(QWidget *parent, const QString &initialDir, const QString &defaultSuffix,
                            const QString &filter) override;
};

// The dialogs in use (not owned); nullptr restores the Qt dialogs.
void SetFileDialogs(IFileDialogs *dialogs);
IFileDialogs &FileDialogs();
