#include "params/edit_text_filters.h"

#include "params/identity_records.h"

#include <QKeyEvent>

CFilteredEdit::CFilteredEdit(QWidget *parent) : QLineEdit(parent)
{
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void CFilteredEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        if (!AcceptsKey(QChar(0x08))) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    if (text.isEmpty() || (text.size() == 1 && !text.at(0).isPrint())) {
        // Navigation, Delete, Tab, copy: not typed characters.
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Every character typed (two for a surrogate pair) must pass.
    for (QChar c : text) {
        if (!AcceptsKey(c)) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void CFilteredEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // Composed text from an input method goes through the same filter.
    for (QChar c : event->commitString()) {
        if (!AcceptsKey(c)) {
            event->setCommitString(QString());
            break;
        }
    }
    QLineEdit::inputMethodEvent(event);
}

bool CEditNLS::AcceptsKey(QChar key) const { return wd::identity::NlsAcceptsKey(key); }

bool CEditUUID::AcceptsKey(QChar key) const { return wd::identity::UuidAcceptsKey(key); }
