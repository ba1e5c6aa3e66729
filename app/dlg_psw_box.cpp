#include "app/dlg_psw_box.h"

#include "app/message_box.h"
#include "app/password_prompt.h"

#include <QCoreApplication>
#include <QDialogButtonBox>

#include "app/psw_dialog_buttons.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CPswBox::CPswBox(const QString &expected, QWidget *parent) : QDialog(parent), m_strExpected(expected)
{
    setWindowTitle(QCoreApplication::translate("WrenDesk", "パスワード確認"));
    setObjectName(QString::number(IDD));

    auto *label = new QLabel(QCoreApplication::translate("WrenDesk", "パスワードを入力してください。"), this);
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QString::number(IDC_EDIT_PSW));
    m_pEdit->setEchoMode(QLineEdit::Password);
    m_pEdit->setAccessibleName(label->text());
    label->setBuddy(m_pEdit);

    auto *buttons = MakePswDialogButtons(this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_pEdit);
    layout->addWidget(buttons);
    m_pEdit->setFocus();
}

void CPswBox::accept()
{
    // Exact, case-sensitive comparison; a wrong entry keeps the box open for
    // another try, without any limit on attempts.
    if (m_pEdit->text() == m_strExpected) {
        QDialog::accept();
        return;
    }
    MessageBoxById(wd::IDS_PASSWORD_ERROR, wd::MB_OK | wd::MB_ICONSTOP);
    // The next try starts from an empty field: typed after the rejected
    // text, even the right password would fail again.
    m_pEdit->clear();
    m_pEdit->setFocus();
}
