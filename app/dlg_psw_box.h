#pragma once
// "パスワード確認": asks for a fixed password ("PassWord" or "TagPassWord")
// before a guarded function opens.
#include <QDialog>

class QLineEdit;

class CPswBox : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 334;
    static constexpr int IDC_EDIT_PSW = 1039;

    explicit CPswBox(const QString &expected, QWidget *parent = nullptr);

    QLineEdit *passwordEdit() const { return m_pEdit; }

public slots:
    void accept() override;

private:
    QString m_strExpected;
    QLineEdit *m_pEdit = nullptr;
};
