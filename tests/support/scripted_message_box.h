#pragma once
// A message-box handler for tests: records every box and answers from a script.
#include "app/message_box.h"
#include <QList>
#include <QString>
#include <deque>

struct ShownBox {
    QString text;
    unsigned style;
};

class ScriptedMessageBox : public wd::IMessageBoxHandler {
public:
    ScriptedMessageBox() { wd::SetMessageBoxHandler(this); }
    ~ScriptedMessageBox() override
    {
        if (wd::GetMessageBoxHandler() == this)
            wd::SetMessageBoxHandler(nullptr);
    }
    int Show(const QString &text, unsigned style) override;

    // Answers used in order; when empty, the default button is taken.
    std::deque<int> answers;
    QList<ShownBox> shown;
    bool sawText(const QString &t) const;
};
