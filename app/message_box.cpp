#include "app/message_box.h"
#include "app/log.h"

namespace wd {
static IMessageBoxHandler *s_handler = nullptr;
void SetMessageBoxHandler(IMessageBoxHandler *handler) { s_handler = handler; }
IMessageBoxHandler *GetMessageBoxHandler() { return s_handler; }
} // namespace wd

int MessageBoxText(const QString &text, unsigned style)
{
    if (auto *h = wd::GetMessageBoxHandler())
        return h->Show(text, style);
    LogPrintf("MessageBox: %s\r\n", text.toUtf8().constData());
    if ((style & 0xF) == wd::MB_YESNO)
        return (style & wd::MB_DEFBUTTON2) ? wd::IDNO : wd::IDYES;
    return wd::IDOK;
}

int MessageBoxById(int stringId, unsigned style)
{
    return MessageBoxText(QString::number(stringId), style); // string table comes with the core
}
