#include "cli/cli_interrupt.h"

#include <csignal>

namespace wd::cli {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

} // namespace

void InstallInterruptHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    // The second signal finds the default action again and ends the process.
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool TakeInterrupt()
{
    if (!g_interrupted)
        return false;
    g_interrupted = 0;
    return true;
}

} // namespace wd::cli
