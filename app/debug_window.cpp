/*
 * Carries console text from the logging thread to a bridge QObject's thread, where a queued lambda
 * creates the window on demand and appends the text. The window pointer is one for the process, so
 * sinks share a single window, and the end of a sink deletes it.
 */
#include "app/debug_window.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QThread>

namespace {
QPointer<CDebugWindow> s_window;

QColor ConsoleColour(int colour) { return colour == wd::kColourGreen ? QColor(0, 255, 0) : QColor(192, 192, 192); }
} // namespace

CDebugWindow::CDebugWindow(QWidget *parent) : QPlainTextEdit(parent)
{
    setWindowTitle(QString::fromLatin1(wd::kDebugWindowTitle));
    setAccessibleName(windowTitle());
    setReadOnly(true);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: rgb(192,192,192); }"));
    setMaximumBlockCount(20000); // keep memory bounded on long runs; the file has everything
    // Closing the main window ends the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(720, 400);
}

void CDebugWindow::AppendConsoleText(const QString &text, int colour)
{
    QString t = text;
    t.remove(u'\r');
    QTextCharFormat fmt;
    fmt.setForeground(ConsoleColour(colour));
    // This separate cursor leaves the user's selection alone. The widget's own cursor moves along
    // while it stands at the end, so the view follows new text; once the user clicks elsewhere,
    // ensureCursorVisible() returns to that place.
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.insertText(t, fmt);
    ensureCursorVisible();
}

CDebugWindowSink::CDebugWindowSink()
{
    auto *bridge = new QObject;
    if (QCoreApplication::instance())
        bridge->moveToThread(QCoreApplication::instance()->thread());
    m_pBridge = bridge;
}

CDebugWindowSink::~CDebugWindowSink()
{
    // The console ends: the window closes with it.
    if (QThread::currentThread() == (m_pBridge ? m_pBridge->thread() : nullptr)) {
        // Deleting the bridge next also discards writes still queued to it, so none of them can
        // open the window again.
        delete s_window;
        delete m_pBridge;
    } else if (m_pBridge) {
        // The lambda runs after this sink is gone, so it captures the plain pointer and not the
        // member. Queued behind earlier writes, it deletes the window after they are shown.
        QObject *bridge = m_pBridge;
        QMetaObject::invokeMethod(
            bridge,
            [bridge] {
                delete s_window;
                delete bridge;
            },
            Qt::QueuedConnection);
    }
}

void CDebugWindowSink::Write(const QString &text, int colour)
{
    if (!m_pBridge)
        return;
    QMetaObject::invokeMethod(
        m_pBridge,
        [text, colour] {
            if (!s_window) {
                s_window = new CDebugWindow;
                s_window->show();
            }
            s_window->AppendConsoleText(text, colour);
        },
        Qt::QueuedConnection);
}

CDebugWindow *CDebugWindowSink::Window() { return s_window; }

void InstallDebugWindow()
{
    wd::SetConsoleSinkFactory([] { return std::make_unique<CDebugWindowSink>(); });
}
