#pragma once
// The window program's password prompts: the real modal dialogs.
#include "app/password_prompt.h"

#include <QPointer>
#include <QWidget>

class CDialogPasswordPrompt : public wd::IPasswordPrompt {
public:
    // `parent` is the window the dialogs are modal to (may be null).
    explicit CDialogPasswordPrompt(QWidget *parent = nullptr) : m_pParent(parent) {}
    void SetParent(QWidget *parent) { m_pParent = parent; }

    bool AskPassword(const QString &expected) override;
    bool AskAdminPassword(const QString &expected, const QString &hint, const QString &second) override;
    bool SetAdminPassword() override;

private:
    QPointer<QWidget> m_pParent;
};
