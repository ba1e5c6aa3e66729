/*
 * Turns process signals and the loss of the parent process into one Qt signal, stopRequested. A
 * signal's number travels from OnStopSignal through a pipe to OnSignal, which runs in the event
 * loop and may emit freely. SIGHUP, a poll timer and a check right after start all lead to
 * CheckParent. The constructor opens the pipe before it installs the handlers; the destructor puts
 * the old handlers back before it closes it.
 */
#include "agent/agent_lifetime.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace wd::bleagent {

namespace {

// Read end, then write end. Global because a signal handler is given no object.
int g_pipe[2] = {-1, -1};

void OnStopSignal(int sig)
{
    // write() may change errno while the interrupted code still needs its own value.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void Handle(int sig, struct sigaction *old)
{
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, old);
}

} // namespace

CAgentLifetime::CAgentLifetime(QObject *parent) : QObject(parent)
{
    if (::pipe(g_pipe) == 0) {
        // Without O_NONBLOCK a full pipe would hang the handler, and the read loop in OnSignal
        // would block on the empty pipe.
        for (int fd : g_pipe)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        for (int fd : g_pipe)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &CAgentLifetime::OnSignal);
        Handle(SIGTERM, &m_oldTerm);
        Handle(SIGINT, &m_oldInt);
        Handle(SIGHUP, &m_oldHup);
    }
    // Started by init (or its parent already gone): no parent to follow.
    const pid_t ppid = ::getppid();
    if (ppid > 1) {
        m_parent = ppid;
#ifdef __linux__
        ::prctl(PR_SET_PDEATHSIG, SIGHUP);
#endif
        m_parentPoll.setInterval(kParentPollMs);
        connect(&m_parentPoll, &QTimer::timeout, this, &CAgentLifetime::CheckParent);
        m_parentPoll.start();
        // The parent may have ended before the kernel was told to say so.
        QTimer::singleShot(0, this, &CAgentLifetime::CheckParent);
    }
}

CAgentLifetime::~CAgentLifetime()
{
#ifdef __linux__
    // Withdrawn before the former SIGHUP handling returns, which by default would end the process.
    if (m_parent)
        ::prctl(PR_SET_PDEATHSIG, 0);
#endif
    if (m_notifier) {
        sigaction(SIGTERM, &m_oldTerm, nullptr);
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGHUP, &m_oldHup, nullptr);
        m_notifier.reset();
        for (int &fd : g_pipe) {
            ::close(fd);
            fd = -1;
        }
    }
}

void CAgentLifetime::OnSignal()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) {
        if (byte == SIGHUP)
            CheckParent(); // the parent's death, or only a thread of it
        else
            emit stopRequested(byte);
    }
}

void CAgentLifetime::CheckParent()
{
    // SIGHUP and the timer may both report the same loss; m_bParentGone lets only the first
    // through.
    if (!m_parent || m_bParentGone || ::getppid() == static_cast<pid_t>(m_parent))
        return;
    m_bParentGone = true;
    m_parentPoll.stop();
    emit stopRequested(0);
}

} // namespace wd::bleagent
