#pragma once
// The About box ("バージョン情報"): program icon, version 1.0.1 and the date
// and time this build was compiled, and the working folder.
#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *parent = nullptr);

    static QString VersionText(); // "WR2 パラメータ設定ツール, Version 1.0.1"
    static QString BuildText();   // compile date and time, "Mmm dd yyyy hh:mm:ss"
    // "作業フォルダ: <folder>": where the configuration and the data are
    // (empty without an application object).
    static QString WorkDirText();
};
