#pragma once
// Every completed download also goes into the archive: the service imports
// the download's CSV files on its own thread (never on the user-interface
// thread), one download after another, each in one transaction. A failure is
// reported and changes nothing of the download, its files or its erase.
//
// Threads: Enqueue, WaitIdle, LastReport and the destructor may be called from
// any thread; the report callback runs on the service's thread.
#include "archive/archive.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CWrenDeskCore;

namespace wd::archive {

struct ImportReport {
    bool ok = false;
    QString location;   // the archive (a URL without its password)
    QString serialNo;
    qint64 taken = 0;   // records the download carried
    qint64 added = 0;   // records new to the archive
    QStringList files;
    QString error;      // why it failed (translated)
    // One line for a person: "アーカイブに取り込みました…" or the failure.
    QString Text() const;
};

class CArchiveImportService {
public:
    using ReportFn = std::function<void(const ImportReport &report)>;
    explicit CArchiveImportService(ReportFn report = nullptr);
    // Finishes what was queued (at most `drainMs`), then stops the thread.
    ~CArchiveImportService();
    CArchiveImportService(const CArchiveImportService &) = delete;
    CArchiveImportService &operator=(const CArchiveImportService &) = delete;

    void Enqueue(const ArchiveSettings &settings, const QStringList &csvFiles);
    // True when every queued import ended within `timeoutMs`.
    bool WaitIdle(int timeoutMs);
    ImportReport LastReport() const;
    int drainMs = 120000;

private:
    struct Job {
        ArchiveSettings settings;
        QStringList files;
    };
    void Run();

    ReportFn m_fnReport;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Job> m_jobs;
    bool m_bBusy = false;
    bool m_bQuit = false;
    ImportReport m_last;
    std::thread m_thread;
};

// Sets the download hook (data/download_hook.h) so that every completed
// download of this process goes to `service`, with the settings read from
// the core's configuration file at that moment. Null removes the hook.
void InstallArchiveImport(CArchiveImportService *service);

} // namespace wd::archive
