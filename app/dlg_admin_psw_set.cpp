/*
 * Builds a form of three fields, each with a mark label beside it, and keeps the marks in step
 * with the typing through textChanged. The marks are display only: accept() judges the texts again
 * through AdminPswSetProblem and hands the pair to StoreAdminPassword only when no field is at
 * fault. The dialog then ends as accepted or rejected by the store's answer, so a caller of exec()
 * learns whether the new pair was stored.
 */
#include "app/dlg_admin_psw_set.h"

#include "app/password_store.h"

#include <QCoreApplication>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {
QLineEdit *MakeDigitsEdit(QWidget *parent, int id)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(4);
    // The pattern also matches empty text, so a field can be cleared while typing; judging the
    // finished entry is left to accept().
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edit));
    return edit;
}

// The decimal id becomes the object name, for example 1059 gives "1059", and mark() finds the
// label again by that name. The fixed width keeps the fields from shifting when a mark appears or
// goes.
QLabel *MakeMark(QWidget *parent, int id)
{
    auto *mark = new QLabel(parent);
    mark->setObjectName(QString::number(id));
    mark->setFixedWidth(24);
    mark->setAlignment(Qt::AlignCenter);
    return mark;
}
} // namespace

CDlgAdminPswSet::CDlgAdminPswSet(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QCoreApplication::translate("WrenDesk", "管理者用パスワード設定"));
    setObjectName(QString::number(IDD));
    setWindowIcon(QApplication::windowIcon());

    auto *tipLabel = new QLabel(QCoreApplication::translate("WrenDesk", "提示情報設定："), this);
    auto *pswLabel = new QLabel(QCoreApplication::translate("WrenDesk", "パスワード設定："), this);
    auto *confirmLabel = new QLabel(QCoreApplication::translate("WrenDesk", "パスワードの確認："), this);

    m_pTip = new QLineEdit(this);
    m_pTip->setObjectName(QString::number(IDC_EDIT_TIP));
    m_pPsw = MakeDigitsEdit(this, IDC_EDIT_PSW);
    m_pConfirm = MakeDigitsEdit(this, IDC_EDIT_PSW_CONFIRM);
    m_pTip->setAccessibleName(tipLabel->text());
    m_pPsw->setAccessibleName(pswLabel->text());
    m_pConfirm->setAccessibleName(confirmLabel->text());
    tipLabel->setBuddy(m_pTip);
    pswLabel->setBuddy(m_pPsw);
    confirmLabel->setBuddy(m_pConfirm);

    m_pMarkTip = MakeMark(this, IDC_MARK_TIP);
    m_pMarkPsw = MakeMark(this, IDC_MARK_PSW);
    m_pMarkConfirm = MakeMark(this, IDC_MARK_CONFIRM);
    SetMark(m_pMarkTip, wd::PswMark::Empty);
    SetMark(m_pMarkPsw, wd::PswMark::Empty);
    SetMark(m_pMarkConfirm, wd::PswMark::Empty);

    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setObjectName(QString::number(IDC_BTN_OK));
    m_pOk->setAccessibleName(m_pOk->text());
    m_pOk->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("CANCEL"), this);
    cancel->setObjectName(QString::number(IDC_BTN_CANCEL));
    cancel->setAccessibleName(cancel->text());
    cancel->setAutoDefault(false);
    // This reaches the override below, which can leave the dialog open. Enter takes the same path
    // because OK is the default button.
    connect(m_pOk, &QPushButton::clicked, this, &CDlgAdminPswSet::accept);
    connect(cancel, &QPushButton::clicked, this, &CDlgAdminPswSet::reject);

    // The handlers write to the mark labels, so these must exist before the first signal.
    // textChanged also fires when code sets the text, so the marks follow that too.
    connect(m_pTip, &QLineEdit::textChanged, this, &CDlgAdminPswSet::OnHintChanged);
    connect(m_pPsw, &QLineEdit::textChanged, this, &CDlgAdminPswSet::OnPasswordChanged);
    connect(m_pConfirm, &QLineEdit::textChanged, this, &CDlgAdminPswSet::OnConfirmChanged);

    auto *grid = new QGridLayout;
    grid->addWidget(tipLabel, 0, 0);
    grid->addWidget(m_pTip, 0, 1);
    grid->addWidget(m_pMarkTip, 0, 2);
    grid->addWidget(pswLabel, 1, 0);
    grid->addWidget(m_pPsw, 1, 1);
    grid->addWidget(m_pMarkPsw, 1, 2);
    grid->addWidget(confirmLabel, 2, 0);
    grid->addWidget(m_pConfirm, 2, 1);
    grid->addWidget(m_pMarkConfirm, 2, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pOk);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    m_pTip->setFocus();
}

// Reads back the value that SetMark() stored as a property, so the answer does not depend on the
// symbol shown. An id without a label gives Empty.
wd::PswMark CDlgAdminPswSet::mark(int markId) const
{
    const auto *label = findChild<QLabel *>(QString::number(markId));
    return label ? wd::PswMark(label->property("mark").toInt()) : wd::PswMark::Empty;
}

void CDlgAdminPswSet::SetMark(QLabel *markLabel, wd::PswMark mark)
{
    // mark() depends on this property, so a mark has to be changed through this method and not by
    // setting the label's text alone.
    markLabel->setProperty("mark", int(mark));
    switch (mark) {
    case wd::PswMark::Good:
        markLabel->setText(QStringLiteral("✔"));
        markLabel->setStyleSheet(QStringLiteral("color: #1a7f37;"));
        markLabel->setAccessibleName(QStringLiteral("OK"));
        break;
    case wd::PswMark::Bad:
        markLabel->setText(QStringLiteral("✖"));
        markLabel->setStyleSheet(QStringLiteral("color: #c62828;"));
        markLabel->setAccessibleName(QStringLiteral("NG"));
        break;
    case wd::PswMark::Empty:
        // The style sheet of the previous mark stays, which has no visible effect without text;
        // the next Good or Bad sets its own colour.
        markLabel->clear();
        markLabel->setAccessibleName(QString());
        break;
    }
}

void CDlgAdminPswSet::OnHintChanged() { SetMark(m_pMarkTip, wd::HintMark(m_pTip->text())); }

// Both marks are renewed because a new password also changes what the confirmation is compared
// with. With 123 in both fields, deleting the 3 from the password leaves 12 against 123, although
// the confirmation was not touched.
void CDlgAdminPswSet::OnPasswordChanged()
{
    const auto [psw, confirm] = wd::MarksAfterPasswordEdit(m_pPsw->text(), m_pConfirm->text());
    SetMark(m_pMarkPsw, psw);
    SetMark(m_pMarkConfirm, confirm);
}

// Only the confirmation's own mark is set here, as typing in this field does not alter the
// password.
void CDlgAdminPswSet::OnConfirmChanged()
{
    SetMark(m_pMarkConfirm, wd::MarkAfterConfirmEdit(m_pPsw->text(), m_pConfirm->text()));
}

void CDlgAdminPswSet::accept()
{
    const QString hint = m_pTip->text();
    const QString password = m_pPsw->text();
    const QString confirm = m_pConfirm->text();
    // A field at fault gets the focus and the method returns without QDialog::accept(), so exec()
    // goes on and the texts typed so far remain. Only None leads on to the store.
    switch (wd::AdminPswSetProblem(hint, password, confirm)) {
    case wd::AdminPswField::Hint: m_pTip->setFocus(); return;
    case wd::AdminPswField::Password: m_pPsw->setFocus(); return;
    case wd::AdminPswField::Confirm: m_pConfirm->setFocus(); return;
    case wd::AdminPswField::None: break;
    }
    // A store that refuses the pair has told the user; the old pair stays and
    // the setting counts as not done.
    if (wd::StoreAdminPassword(password, hint))
        QDialog::accept();
    else
        QDialog::reject();
}
