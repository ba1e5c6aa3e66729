/*
 * Records each box shown and answers it from the front of a queue, or with its default button once
 * the queue is empty.
 */
#include "tests/support/scripted_message_box.h"

int ScriptedMessageBox::Show(const QString &text, unsigned style)
{
    shown.append({text, style});
    if (!answers.empty()) {
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    // The low four bits of the style select the button set; the default-button flag lies above
    // them.
    if ((style & 0xF) == wd::MB_YESNO)
        return (style & wd::MB_DEFBUTTON2) ? wd::IDNO : wd::IDYES;
    return wd::IDOK;
}

bool ScriptedMessageBox::sawText(const QString &t) const
{
    for (const auto &b : shown)
        if (b.text.contains(t))
            return true;
    return false;
}
