/*
 * Holds one process-wide callback for finished downloads; setting it replaces the previous one,
 * and an empty one is skipped.
 */
#include "data/download_hook.h"

namespace wd::data {

namespace {
DownloadCompleteHook &Hook()
{
    static DownloadCompleteHook hook;
    return hook;
}
} // namespace

void SetDownloadCompleteHook(DownloadCompleteHook hook) { Hook() = std::move(hook); }

void NotifyDownloadComplete(CWrenDeskCore &core, const CompletedDownload &download)
{
    if (Hook())
        Hook()(core, download);
}

} // namespace wd::data
