#pragma once
// Ctrl+C (SIGINT) or SIGTERM while a command talks to the band: the wait
// under way ends as an incomplete transfer, so the walk stops as on a lost
// link (its files closed with their trailer and marked incomplete, no erase)
// instead of the process dying with a file half written. A second signal
// ends the process at once. `sense` installs its own handling for its run.
namespace wd::cli {

void InstallInterruptHandlers();
// True once, for the first wait that sees the signal; the waits after it
// (taking the link down) run normally.
bool TakeInterrupt();

} // namespace wd::cli
