#pragma once
// The program's message boxes on the screen: a QMessageBox owned by the main
// window, with the application title as caption and the program's own button
// labels ("はい", "いいえ", and "閉じる" for both OK and Cancel).
#include "app/message_box.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class CQtMessageBoxHandler : public wd::IMessageBoxHandler {
public:
    // The box is modal to `owner` (the main window once it exists; null
    // before). `owner` may be changed later.
    explicit CQtMessageBoxHandler(QWidget *owner = nullptr) : m_pOwner(owner) {}
    void SetOwner(QWidget *owner) { m_pOwner = owner; }

    int Show(const QString &text, unsigned style) override;

    // Builds the box without showing it (the caller runs exec() and maps the
    // clicked button with ResultOf). Exposed for tests.
    static QMessageBox *CreateBox(QWidget *owner, const QString &text, unsigned style);
    static int ResultOf(QMessageBox *box);

private:
    QPointer<QWidget> m_pOwner;
};
