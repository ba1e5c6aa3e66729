#include "app/message_box.h"

#include "app/log.h"
#include "app/string_table.h"

namespace wd {
static IMessageBoxHandler *s_handler = nullptr;
// A scope's handler is its thread's: the bands of wrendesk-cli --all download
// each work on a thread of their own, and one band's scope must not send
// another band's boxes, or the process's, anywhere else.
static thread_local IMessageBoxHandler *t_scoped = nullptr;
void SetMessageBoxHandler(IMessageBoxHandler *handler) { s_handler = handler; }
IMessageBoxHandler *GetMessageBoxHandler() { return s_handler; }

CMessageBoxScope::CMessageBoxScope(IMessageBoxHandler *handler) : m_pPrevious(t_scoped), m_bSet(handler != nullptr)
{
    if (m_bSet)
        t_scoped = handler;
}

CMessageBoxScope::~CMessageBoxScope()
{
    if (m_bSet)
        t_scoped = m_pPrevious;
}
} // namespace wd

int MessageBoxTextVia(wd::IMessageBoxHandler *handler, const QString &text, unsigned style)
{
    return handler ? handler->Show(text, style) : MessageBoxText(text, style);
}

int MessageBoxText(const QString &text, unsigned style)
{
    if (auto *h = wd::t_scoped ? wd::t_scoped : wd::GetMessageBoxHandler())
        return h->Show(text, style);
    // No window to show it in (command-line runs): keep it in the log and
    // take the default button.
    LogPrintf("MessageBox: %s\r\n", text.toUtf8().constData());
    const unsigned buttons = style & 0xF;
    if (buttons == wd::MB_YESNO)
        return (style & wd::MB_DEFBUTTON2) ? wd::IDNO : wd::IDYES;
    return wd::IDOK;
}

int MessageBoxById(int stringId, unsigned style) { return MessageBoxText(wd::LoadString(stringId), style); }
