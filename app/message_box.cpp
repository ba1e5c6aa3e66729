#include "app/message_box.h"

#include "app/log.h"
#include "app/string_table.h"

namespace wd {
static IMessageBoxHandler *s_handler = nullptr;
void SetMessageBoxHandler(IMessageBoxHandler *handler) { s_handler = handler; }
IMessageBoxHandler *GetMessageBoxHandler() { return s_handler; }

CMessageBoxScope::CMessageBoxScope(IMessageBoxHandler *handler) : m_pPrevious(s_handler), m_bSet(handler != nullptr)
{
    if (m_bSet)
        s_handler = handler;
}

CMessageBoxScope::~CMessageBoxScope()
{
    if (m_bSet)
        s_handler = m_pPrevious;
}
} // namespace wd

int MessageBoxTextVia(wd::IMessageBoxHandler *handler, const QString &text, unsigned style)
{
    return handler ? handler->Show(text, style) : MessageBoxText(text, style);
}

int MessageBoxText(const QString &text, unsigned style)
{
    if (auto *h = wd::GetMessageBoxHandler())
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
