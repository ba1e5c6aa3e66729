#pragma once
// The one place a finished download is handed on: when a stored-data download
// or a RAS collection ends with every kind in its closed CSV file (before the
// erase question), the hook gets the files. Set once at start-up by the
// program (the archive's import); unset, nothing happens. Called on the
// user-interface thread; it must not block it, and nothing it does changes
// the download or its erase.
#include <QStringList>
#include <functional>

class CWrenDeskCore;

namespace wd::data {

struct CompletedDownload {
    bool ras = false;     // the RAS log (one file) instead of the stored data
    QStringList csvFiles; // the files the download left, absolute paths
};

using DownloadCompleteHook = std::function<void(CWrenDeskCore &core, const CompletedDownload &download)>;
void SetDownloadCompleteHook(DownloadCompleteHook hook);
void NotifyDownloadComplete(CWrenDeskCore &core, const CompletedDownload &download);

} // namespace wd::data
