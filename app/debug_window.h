#pragma once
// The debug window: a console-like top-level window that shows the
// diagnostic lines in colour while DebugWinFlag is set. It opens at the first
// console line; the lines themselves also go to the console log file.
#include <QPlainTextEdit>
#include <QPointer>

#include "app/log.h"

class CDebugWindow : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CDebugWindow(QWidget *parent = nullptr);
    // Appends `text` in the console colour (7 light grey, 10 bright green).
    void AppendConsoleText(const QString &text, int colour);
};

// The log's console sink for the window program. Writes may come from any
// thread; they are queued to the user-interface thread, where the window is
// created on the first one.
class CDebugWindowSink : public wd::IConsoleSink {
public:
    CDebugWindowSink();
    ~CDebugWindowSink() override;
    void Write(const QString &text, int colour) override;

    // The window (null until the first write has been handled).
    static CDebugWindow *Window();

private:
    QPointer<QObject> m_pBridge; // lives on the user-interface thread
};

// Installs CDebugWindowSink as the log's console.
void InstallDebugWindow();
