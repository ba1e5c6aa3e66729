#pragma once
// CDlgGpsDownload: the GPS download dialog ("GPS DownLoad"). A read-only
// log on a dark background shows every step of the run and the band's own
// progress messages, each stamped with the local time to the millisecond
// and coloured by its kind. The run starts 200 ms after the dialog opens;
// the dialog stays open after the run has ended until the user closes it.
// Closing it while the run is on ends the run (nothing more is sent).
#include "firmware/gps_download.h"

#include <QDialog>

class CMainFrame;
class COperationEngine;
class QTextEdit;

namespace wd::fw {

class CDlgGpsDownload : public QDialog {
    Q_OBJECT
public:
    CDlgGpsDownload(COperationEngine &engine, const QStringList &files, const QString &baseDir,
                    QWidget *parent = nullptr);
    ~CDlgGpsDownload() override;

    QTextEdit *LogControl() const { return m_pLog; } // control 1061
    CGpsDownload &Download() { return m_Download; }

    // Text colour of each log kind: 0 white, 1 blue, 2 green, 3 red, others orange.
    static QColor KindColour(int kind);

    void done(int result) override;

private:
    void AppendLog(int kind, const QString &text);

    CGpsDownload m_Download;
    QTextEdit *m_pLog = nullptr;
};

// Runs the dialog modally; its run consumes the GPS acknowledgements while it
// is open; the images are the configuration's, relative to the current folder.
void RunGpsDownloadDialog(COperationEngine &engine, QWidget *parent);
// Lets the window's GPS download question open the dialog.
void InstallGpsDownload(CMainFrame &frame);

} // namespace wd::fw
