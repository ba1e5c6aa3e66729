/*
 * Carries SIGINT and SIGTERM through one process-wide pipe into a count kept on the Qt event loop,
 * so only one object may live at a time.
 */
#include "cli/cli_stop_signals.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace wd::cli {

namespace {

int g_stopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int)
{
    // The write can change errno under the code the signal interrupted.
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &c, 1);
    errno = saved;
}

} // namespace

// SIGPIPE is ignored as well, so that a closed output shows as a failed write.
CStopSignals::CStopSignals()
{
    // Nonblocking, so a full pipe cannot hang the handler and the read loop ends once it is empty.
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &m_oldInt);
    sigaction(SIGTERM, &sa, &m_oldTerm);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &m_oldPipe);
    m_pNotifier = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
    QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, [this] {
        char buf[16];
        ssize_t n = 0;
        // Two signals before the loop wakes leave two bytes and add 2.
        while ((n = ::read(g_stopPipe[0], buf, sizeof buf)) > 0)
            m_nCount += int(n);
    });
}

CStopSignals::~CStopSignals()
{
    m_pNotifier.reset();
    // Without a pipe no old handlers were saved to restore.
    if (g_stopPipe[0] < 0)
        return;
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    sigaction(SIGPIPE, &m_oldPipe, nullptr);
    for (int &fd : g_stopPipe)
        if (fd >= 0)
            ::close(fd), fd = -1;
}

} // namespace wd::cli
