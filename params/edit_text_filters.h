#pragma once
// CEditNLS and CEditUUID: line edits whose only behaviour of their own is a
// key filter (identity_records.h) run on every typed character before the
// edit inserts it. Keys that type nothing (arrows, Delete, Tab) pass; text
// that would bypass the keyboard (paste, drops) is refused.
#include <QLineEdit>

class CFilteredEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CFilteredEdit(QWidget *parent = nullptr);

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
