#include "app/dlg_psw_box.h"

#include "app/message_box.h"
#include "app/password_prompt.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CPswBox::CPswBox(const QString &expected, QWidget *parent) : QDialog(parent), m_strExpected(expected)
{
    setWindowTitle(QStringLiteral("パスワード確認"));
    setObjectName(QString::number(IDD));

    auto *label = new QLabel(QStringLiteral("パスワードを入力してください。"), this);
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QString::number(IDC_EDIT_PSW));
    m_pEdit->setEchoMode(QLineEdit::Password);
    m_pEdit->setAccessibleName(label->text());
    label->setBuddy(m_pEdit);

    auto *buttons = new QDialogButtonBox(this);
    auto *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    auto *cancel = buttons->addButton(QStringLiteral("CANCEL"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("1"));
    cancel->setObjectName(QStringLiteral("2"));
    ok->setAccessibleName(ok->text());
    cancel->setAccessibleName(cancel->text());
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPswBox::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPswBox::reject);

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
}
