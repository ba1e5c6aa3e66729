#pragma once
// CEditNLS and CEditUUID: line edits whose only behaviour of their own is a
// key filter (identity_records.h) run on every typed character before the
// edit inserts it. Keys that type nothing (arrows, Delete, Tab) pass.
// Text that comes another way (paste from the keyboard or the context menu,
// a drop, an input method) goes through the same filter as a whole: one
// character the filter refuses (or one that types nothing, such as a tab or
// a line break) refuses all of it, and the edit stays as it was. Cut, undo
// and redo work as in any edit.
#include <QLineEdit>

class CFilteredEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CFilteredEdit(QWidget *parent = nullptr);

    // Whether `text` could have been typed here character by character.
    bool AcceptsText(const QString &text) const;

protected:
    virtual bool AcceptsKey(QChar key) const = 0;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
};

// Text for the band: characters below 128 only.
class CEditNLS : public CFilteredEdit {
    Q_OBJECT
public:
    using CFilteredEdit::CFilteredEdit;

protected:
    bool AcceptsKey(QChar key) const override;
};

// One UUID byte: hexadecimal digits, "." and backspace.
class CEditUUID : public CFilteredEdit {
    Q_OBJECT
public:
    using CFilteredEdit::CFilteredEdit;

protected:
    bool AcceptsKey(QChar key) const override;
};
