#include "params/edit_ex.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>

CEditEx::CEditEx(QWidget *parent) : QLineEdit(parent)
{
    // Text that does not come through the keyboard would bypass the filter:
    // no drops and no context menu with its Paste entry.
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void CEditEx::keyPressEvent(QKeyEvent *event)
{
    // Shortcuts that change the text without typing a character are refused
    // like any other control character.
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    QChar key;
    if (event->key() == Qt::Key_Backspace) {
        key = kEditBackspace;
    } else {
        const QString text = event->text();
        if (text.size() != 1 || !text.at(0).isPrint()) {
            // Navigation, Delete, Tab, copy: not typed characters.
            QLineEdit::keyPressEvent(event);
            return;
        }
        key = text.at(0);
    }
    int selStart = cursorPosition();
    int selEnd = selStart;
    if (hasSelectedText()) {
        selStart = selectionStart();
        selEnd = selectionEnd();
    }
    if (!EditExAcceptsKey(m_Settings, this->text(), selStart, selEnd, key)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

QLineEdit *MakeDigitsOnlyEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}
