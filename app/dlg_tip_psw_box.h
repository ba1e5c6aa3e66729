#pragma once
// "管理者パスワード確認": asks for the administrator password and shows its
// hint. A second password (the "TagPassWord") may also be accepted.
#include <QDialog>

class QLabel;
class QLineEdit;

class CDlgTipPswBox : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 341;
    static constexpr int IDC_EDIT_PSW = 1039;
    static constexpr int IDC_STATIC_TIP = 1050;

    CDlgTipPswBox(const QString &expected, const QString &hint, const QString &second, QWidget *parent = nullptr);

    QLineEdit *passwordEdit() const { return m_pEdit; }
    QLabel *hintLabel() const { return m_pTip; }

public slots:
    void accept() override;

private:
    QString m_strExpected;
    QString m_strSecond;
    QLabel *m_pTip = nullptr;
    QLineEdit *m_pEdit = nullptr;
};
