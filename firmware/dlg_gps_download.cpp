/*
 * Shows a GPS download in a modal dialog with a coloured log. The dialog owns the download object,
 * starts it at the end of its constructor and appends what it reports to the log. Closing the
 * dialog and destroying it both abort the download. The main window opens it through a callback
 * installed in the frame.
 */
#include "firmware/dlg_gps_download.h"

#include "app/app_core.h"
#include "control/main_frame.h"
#include "control/operation_engine.h"

#include <QDir>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace wd::fw {

namespace {
// 409 by 283 dialog units at the dialog font's 1.5 and 1.625 pixels per unit.
constexpr int kWidthPx = 614;
// 283 * 1.625 = 459.875 is rounded up to 460, as 409 * 1.5 = 613.5 is to 614.
constexpr int kHeightPx = 460;
} // namespace

QColor CDlgGpsDownload::KindColour(int kind)
{
    switch (kind) {
    case 0: return QColor(255, 255, 255);
    case 1: return QColor(0, 0, 255);
    case 2: return QColor(0, 255, 0);
    case 3: return QColor(255, 0, 0);
    default: return QColor(210, 115, 25);
    }
}

CDlgGpsDownload::CDlgGpsDownload(COperationEngine &engine, const QStringList &files, const QString &baseDir,
                                 QWidget *parent)
    : QDialog(parent), m_Download(engine, files, baseDir)
{
    setObjectName(QStringLiteral("CDlgGpsDownload"));
    setWindowTitle(QStringLiteral("GPS DownLoad"));
    resize(kWidthPx, kHeightPx);

    m_pLog = new QTextEdit(this);
    m_pLog->setObjectName(QStringLiteral("1061"));
    m_pLog->setReadOnly(true);
    m_pLog->setAccessibleName(QStringLiteral("GPS DownLoad"));
    m_pLog->setFrameShape(QFrame::Panel);
    m_pLog->setFrameShadow(QFrame::Sunken);
    m_pLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pLog->setLineWrapMode(QTextEdit::WidgetWidth);
    QPalette pal = m_pLog->palette();
    pal.setColor(QPalette::Base, QColor(30, 30, 30));
    pal.setColor(QPalette::Text, Qt::white);
    m_pLog->setPalette(pal);
    QFont font(QStringLiteral("Microsoft Sans Serif"), 10);
    font.setStyleHint(QFont::SansSerif);
    m_pLog->setFont(font);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->addWidget(m_pLog);

    // Connected before Start, so that a line logged during Start already reaches the view.
    connect(&m_Download, &CGpsDownload::logAppended, this, &CDlgGpsDownload::AppendLog);
    m_Download.Start();
}

CDlgGpsDownload::~CDlgGpsDownload()
{
    // The connection is cut first: a line logged by Abort must not call into a dialog that is
    // being destroyed.
    disconnect(&m_Download, nullptr, this, nullptr);
    m_Download.Abort();
}

void CDlgGpsDownload::done(int result)
{
    // Escape and the window's close button come through here too, by way of QDialog's reject, so
    // the run is aborted before the dialog closes.
    m_Download.Abort();
    QDialog::done(result);
}

void CDlgGpsDownload::AppendLog(int kind, const QString &text)
{
    // A separate cursor adds the text without using the view's own one, so a selection the user
    // made stays.
    QTextCursor cursor(m_pLog->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(KindColour(kind));
    QString line = text;
    line.remove(QLatin1Char('\r'));
    cursor.insertText(line, format);
    // Follows the newest line, even when the user had scrolled up.
    m_pLog->verticalScrollBar()->setValue(m_pLog->verticalScrollBar()->maximum());
}

void RunGpsDownloadDialog(COperationEngine &engine, QWidget *parent)
{
    // The run is the engine's GPS download consumer from the dialog's start
    // until the dialog goes.
    CDlgGpsDownload dlg(engine, theCore().m_GpsFiles, QDir::currentPath(), parent);
    dlg.exec();
}

void InstallGpsDownload(CMainFrame &frame)
{
    // The frame is captured by reference; the callback is stored in that same frame.
    frame.m_fnRunGpsDownload = [&frame] { RunGpsDownloadDialog(frame.Engine(), &frame); };
}

} // namespace wd::fw
