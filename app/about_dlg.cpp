/*
 * Builds a fixed-size modal About box from three static text functions. The constructor reads the
 * texts once, so the working folder shown is the one CWrenDeskCore holds at that moment. An empty
 * folder text makes the constructor leave that row out.
 */
#include "app/about_dlg.h"

#include <QCoreApplication>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "app/version.h"

QString CAboutDlg::VersionText()
{
    return QStringLiteral("%1, Version %2.%3.%4")
        .arg(QCoreApplication::translate("WrenDesk", "WR2 パラメータ設定ツール"))
        .arg(wd::VersionMajor())
        .arg(wd::VersionMinor())
        .arg(wd::VersionPatch());
}

// The time at which this source file was compiled; rebuilding only other files does not change it.
QString CAboutDlg::BuildText() { return QString::asprintf("%s %s", __DATE__, __TIME__); }

QString CAboutDlg::WorkDirText()
{
    const CWrenDeskCore *core = CWrenDeskCore::Instance();
    // The folder stays empty until LoadConfig has run, so both a missing object and an unloaded
    // one give no text.
    if (!core || core->m_strWorkDir.isEmpty())
        return QString();
    return tr("作業フォルダ: %1").arg(QDir::toNativeSeparators(core->m_strWorkDir));
}

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QCoreApplication::translate("WrenDesk", "バージョン情報 WR2 パラメータ設定ツール"));
    setModal(true);

    auto *icon = new QLabel(this);
    QIcon programIcon = QApplication::windowIcon();
    // Without a program icon the style's computer symbol fills the place.
    if (programIcon.isNull())
        programIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
    icon->setPixmap(programIcon.pixmap(32, 32));
    icon->setAccessibleName(QCoreApplication::translate("WrenDesk", "WR2 パラメータ設定ツール"));

    auto *version = new QLabel(VersionText(), this);
    version->setObjectName(QStringLiteral("versionText"));
    auto *build = new QLabel(BuildText(), this);
    build->setObjectName(QStringLiteral("buildText"));
    // Where the configuration and the data go: a start from the menu works
    // in the user's data folder, not where the user might look first.
    auto *workDir = new QLabel(WorkDirText(), this);
    workDir->setObjectName(QStringLiteral("workDirText"));
    // Lets the user select and copy the path.
    workDir->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel *l : {version, build, workDir})
        l->setAccessibleName(l->text());

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setAccessibleName(ok->text());
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *texts = new QVBoxLayout;
    texts->addWidget(version);
    texts->addWidget(build);
    // The label is already a child of the dialog, so merely leaving it out of the layout would not
    // hide it.
    if (!workDir->text().isEmpty())
        texts->addWidget(workDir);
    else
        workDir->hide();
    auto *top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    top->addWidget(ok, 0, Qt::AlignTop);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(top);
    // Comes last because the size hint depends on the finished layout and its texts.
    setFixedSize(sizeHint());
}
