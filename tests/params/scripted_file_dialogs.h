/*
 * Stands in for the file dialogs while an instance exists: the constructor installs it through
 * SetFileDialogs and the destructor installs null. Each request is recorded first, then answered
 * from the front of a queue that the test fills beforehand.
 */
#pragma once
// File dialogs for tests: answers from a script and records what was asked.
#include "params/file_dialogs.h"

#include <QStringList>
#include <deque>

class ScriptedFileDialogs : public IFileDialogs {
public:
    ScriptedFileDialogs() { SetFileDialogs(this); }
    ~ScriptedFileDialogs() override { SetFileDialogs(nullptr); }

    QString GetSaveFileName(QWidget *, const QString &proposedPath, const QString &suffix,
                            const QString &filter) override
    {
        proposed.append(proposedPath);
        lastSuffix = suffix;
        lastFilter = filter;
        return Next();
    }
    QString GetOpenFileName(QWidget *, const QString &initialDir, const QString &suffix, const QString &filter) override
    {
        openedIn.append(initialDir);
        lastSuffix = suffix;
        lastFilter = filter;
        return Next();
    }

    std::deque<QString> answers; // an empty string = cancelled
    QStringList proposed, openedIn;
    QString lastSuffix, lastFilter;

private:
    QString Next()
    {
        // With no answer left the result is a null QString, which isEmpty() reports like an empty
        // one, so an unscripted request counts as cancelled.
        if (answers.empty())
            return QString();
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
};
