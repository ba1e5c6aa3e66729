#include "params/edit_text_filters.h"

#include "params/identity_records.h"

#include <QKeyEvent>
#include <QValidator>

namespace {

// Every change of the text, however it came (typing, paste, drop, input
// method), is checked here; an edit the filter refuses is undone whole.
// Text the program sets itself is shown as it is.
class CFilterValidator : public QValidator {
public:
    explicit CFilterValidator(CFilteredEdit *edit) : QValidator(edit), m_edit(edit) {}
    State validate(QString &input, int &) const override
    {
        return m_edit->AcceptsText(input) ? Acceptable : Invalid;
    }

private:
    CFilteredEdit *m_edit;
};

} // namespace

CFilteredEdit::CFilteredEdit(QWidget *parent) : QLineEdit(parent) { setValidator(new CFilterValidator(this)); }

bool CFilteredEdit::AcceptsText(const QString &text) const
{
    for (QChar c : text)
        if (!c.isPrint() || !AcceptsKey(c))
            return false;
    return true;
}

void CFilteredEdit::keyPressEvent(QKeyEvent *event)
{
    // The edit's own shortcuts type nothing themselves (what a paste brings
    // is checked as a whole by the validator).
    for (QKeySequence::StandardKey k : {QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Copy,
                                        QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll}) {
        if (event->matches(k)) {
            QLineEdit::keyPressEvent(event);
            return;
        }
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
