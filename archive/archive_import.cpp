/*
 * Moves completed downloads into the archive in the background. The hook set at the end of the
 * file queues a job for each download, and one worker thread takes the jobs in order, imports the
 * files and hands a report to the callback. The queue, the busy and quit flags and the last report
 * share one mutex. One condition variable serves both directions: it tells the worker about new
 * jobs and tells waiters that the worker is idle.
 */
#include "archive/archive_import.h"

#include "app/app_core.h"
#include "data/download_hook.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>
#include <chrono>

namespace wd::archive {

namespace {
// The result goes into reports that people may read, so a location starting with "postgres" loses
// its password. Other locations come back unchanged.
QString Shown(const QString &location)
{
    if (location.startsWith(QLatin1String("postgres"), Qt::CaseInsensitive))
        return QUrl(location).toDisplayString(QUrl::RemovePassword);
    return location;
}
} // namespace

QString ImportReport::Text() const
{
    if (!ok)
        return error;
    return QCoreApplication::translate("WrenDesk", "アーカイブに取り込みました: %1 %2件（新規%3件）")
        .arg(serialNo)
        .arg(taken)
        .arg(added);
}

CArchiveImportService::CArchiveImportService(ReportFn report) : m_fnReport(std::move(report))
{
    m_thread = std::thread([this] { Run(); });
}

CArchiveImportService::~CArchiveImportService()
{
    // Must come before m_bQuit is set: Run checks that flag first and would leave queued jobs
    // undone. Jobs still queued after drainMs are dropped, but an import already running is waited
    // for by join, without a limit.
    WaitIdle(drainMs);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
        m_jobs.clear();
    }
    m_cv.notify_all();
    m_thread.join();
}

void CArchiveImportService::Enqueue(const ArchiveSettings &settings, const QStringList &csvFiles)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back({settings, csvFiles});
    }
    // Wakes all, because WaitIdle callers wait on the same variable and a single wake-up could
    // reach one of them instead of the worker.
    m_cv.notify_all();
}

bool CArchiveImportService::WaitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough, since Run removes a job before importing it.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_jobs.empty() && !m_bBusy; });
}

ImportReport CArchiveImportService::LastReport() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
}

void CArchiveImportService::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [this] { return m_bQuit || !m_jobs.empty(); });
            if (m_bQuit)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Set under the same lock as the pop, so WaitIdle cannot find the queue empty and the
            // worker idle in between.
            m_bBusy = true;
        }
        ImportReport report;
        report.location = Shown(job.settings.location);
        report.files = job.files;
        QString error;
        {
            auto archive = CArchive::Open(job.settings.location, &error);
            if (archive) {
                QList<FileImportReport> files;
                // The files of one completed download: one transaction, whatever their names.
                report.ok = archive->ImportFiles(job.files, job.settings.keepMotion, &files, &error, true);
                for (const auto &f : files) {
                    report.taken += f.ok ? f.rowsTaken : 0;
                    report.added += f.added;
                }
                // The serial number comes from the first file alone. If that file cannot be read,
                // the number stays empty and the import's outcome is unchanged.
                if (!job.files.isEmpty()) {
                    CsvDownloadFile head;
                    QString ignored;
                    if (ReadDownloadCsv(job.files.first(), &head, &ignored))
                        report.serialNo = head.serialNo;
                }
            }
        }
        if (!report.ok)
            report.error = error.isEmpty() ? QCoreApplication::translate("WrenDesk", "アーカイブへの取り込みに失敗しました。")
                                           : error;
        // Called without the lock, so the callback may use Enqueue or LastReport. LastReport still
        // gives the previous report here, and WaitIdle would run to its timeout because m_bBusy is
        // still set.
        if (m_fnReport)
            m_fnReport(report);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_last = report;
            m_bBusy = false;
        }
        m_cv.notify_all();
    }
}

void InstallArchiveImport(CArchiveImportService *service)
{
    if (!service) {
        wd::data::SetDownloadCompleteHook(nullptr);
        return;
    }
    // The hook keeps the bare pointer, so it has to be removed with null before the service is
    // destroyed.
    wd::data::SetDownloadCompleteHook([service](CWrenDeskCore &core, const wd::data::CompletedDownload &download) {
        const ArchiveSettings settings = ReadArchiveSettings(core.m_strIniFile, core.m_strWorkDir);
        if (!settings.enabled || download.csvFiles.isEmpty())
            return;
        service->Enqueue(settings, download.csvFiles);
    });
}

} // namespace wd::archive
