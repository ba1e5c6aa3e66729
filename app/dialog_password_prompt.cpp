/*
 * Runs each password question as a modal dialog that blocks in exec() until it closes; true means
 * that the dialog ended as accepted, so cancelling or closing it gives false.
 */
#include "app/dialog_password_prompt.h"

#include "app/dlg_admin_psw_set.h"
#include "app/dlg_psw_box.h"
#include "app/dlg_tip_psw_box.h"

bool CDialogPasswordPrompt::AskPassword(const QString &expected)
{
    CPswBox box(expected, m_pParent);
    return box.exec() == QDialog::Accepted;
}

bool CDialogPasswordPrompt::AskAdminPassword(const QString &expected, const QString &hint, const QString &second)
{
    CDlgTipPswBox box(expected, hint, second, m_pParent);
    return box.exec() == QDialog::Accepted;
}

bool CDialogPasswordPrompt::SetAdminPassword()
{
    CDlgAdminPswSet dlg(m_pParent);
    return dlg.exec() == QDialog::Accepted;
}
