#pragma once
// "管理者用パスワード設定": the user chooses a new administrator password (one to
// four digits, typed twice) and a hint. Both go to the credential store.
#include <QDialog>

#include "app/password_prompt.h"

class QLabel;
class QLineEdit;
class QPushButton;

class CDlgAdminPswSet : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 340;
    static constexpr int IDC_EDIT_TIP = 1045;
    static constexpr int IDC_EDIT_PSW = 1046;
    static constexpr int IDC_EDIT_PSW_CONFIRM = 1047;
    static constexpr int IDC_BTN_OK = 1048;
    static constexpr int IDC_BTN_CANCEL = 1049;
    static constexpr int IDC_MARK_TIP = 1059;
    static constexpr int IDC_MARK_PSW = 1060;
    static constexpr int IDC_MARK_CONFIRM = 1061;

    explicit CDlgAdminPswSet(QWidget *parent = nullptr);

    QLineEdit *hintEdit() const { return m_pTip; }
    QLineEdit *passwordEdit() const { return m_pPsw; }
    QLineEdit *confirmEdit() const { return m_pConfirm; }
    QPushButton *okButton() const { return m_pOk; }
    // The mark now shown beside a field (by its mark id).
    wd::PswMark mark(int markId) const;

public slots:
    void accept() override;

private:
    void SetMark(QLabel *markLabel, wd::PswMark mark);
    void OnHintChanged();
    void OnPasswordChanged();
    void OnConfirmChanged();

    QLineEdit *m_pTip = nullptr;
    QLineEdit *m_pPsw = nullptr;
    QLineEdit *m_pConfirm = nullptr;
    QLabel *m_pMarkTip = nullptr;
    QLabel *m_pMarkPsw = nullptr;
    QLabel *m_pMarkConfirm = nullptr;
    QPushButton *m_pOk = nullptr;
};
