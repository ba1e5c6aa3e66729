/*
 * Shows the stored hint above a hidden entry field and accepts either of two passwords. The texts
 * to compare with are copied into the dialog at construction, so later changes to the caller's
 * strings do not affect an open box. accept() closes the dialog only on a match; otherwise it
 * reports the error, and exec() keeps running until a match or a cancel.
 */
#include "app/dlg_tip_psw_box.h"

#include "app/message_box.h"
#include "app/password_prompt.h"

#include <QCoreApplication>
#include <QDialogButtonBox>

#include "app/psw_dialog_buttons.h"
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CDlgTipPswBox::CDlgTipPswBox(const QString &expected, const QString &hint, const QString &second, QWidget *parent)
    : QDialog(parent), m_strExpected(expected), m_strSecond(second)
{
    setWindowTitle(QCoreApplication::translate("WrenDesk", "管理者パスワード確認"));
    setObjectName(QString::number(IDD));

    auto *tipLabel = new QLabel(QCoreApplication::translate("WrenDesk", "提示情報："), this);
    m_pTip = new QLabel(hint, this);
    m_pTip->setObjectName(QString::number(IDC_STATIC_TIP));
    // The hint is user text: show it literally, never as markup.
    m_pTip->setTextFormat(Qt::PlainText);
    m_pTip->setAccessibleName(tipLabel->text());
    m_pTip->setAccessibleDescription(hint);

    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QString::number(IDC_EDIT_PSW));
    m_pEdit->setEchoMode(QLineEdit::Password);
    // No label stands beside this field, so the window title names it for screen readers.
    m_pEdit->setAccessibleName(windowTitle());

    auto *buttons = MakePswDialogButtons(this);

    auto *layout = new QGridLayout(this);
    layout->addWidget(tipLabel, 0, 0);
    layout->addWidget(m_pTip, 0, 1);
    layout->addWidget(m_pEdit, 1, 0, 1, 2);
    layout->addWidget(buttons, 2, 0, 1, 2);
    m_pEdit->setFocus();
}

void CDlgTipPswBox::accept()
{
    const QString typed = m_pEdit->text();
    // An empty second password means that there is no alternative. Without the isEmpty() test, an
    // empty entry would match it: with 1234 expected and no second password, pressing OK on an
    // empty field must be refused.
    if (typed == m_strExpected || (!m_strSecond.isEmpty() && typed == m_strSecond)) {
        QDialog::accept();
        return;
    }
    MessageBoxById(wd::IDS_PASSWORD_ERROR, wd::MB_OK | wd::MB_ICONSTOP);
    // The next try starts from an empty field: typed after the rejected
    // text, even the right password would fail again.
    m_pEdit->clear();
    m_pEdit->setFocus();
}
