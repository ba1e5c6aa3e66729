#pragma once
// When wrendesk-ble-agent has to end: SIGTERM or SIGINT, or the program that
// started it (WrenDesk) gone, even killed without a word. The signal handler
// only writes the signal's number to a pipe; the event loop reads it and
// emits stopRequested, so the agent can give the band back before it exits.
//
// The parent is watched two ways: on Linux the kernel sends SIGHUP when the
// parent ends (prctl PR_SET_PDEATHSIG); everywhere a timer compares
// getppid() with the parent seen at start (a process whose parent ended is
// taken over by another). A SIGHUP while the parent is still there (the
// parent's thread that started the agent ended, not the parent) is ignored.
//
// One object at a time; outside its life the signals keep their handlers.
#include <QObject>
#include <QTimer>

#include <csignal>
#include <memory>

class QSocketNotifier;

namespace wd::bleagent {

class CAgentLifetime : public QObject {
    Q_OBJECT
public:
    explicit CAgentLifetime(QObject *parent = nullptr);
    ~CAgentLifetime() override;
    CAgentLifetime(const CAgentLifetime &) = delete;
    CAgentLifetime &operator=(const CAgentLifetime &) = delete;

    // How often the parent is looked for where the kernel does not say.
    static constexpr int kParentPollMs = 500;

signals:
    // signal: SIGTERM or SIGINT; 0 when the parent has gone.
    void stopRequested(int signal);

private:
    void OnSignal();
    void CheckParent();

    long m_parent = 0; // the parent's process id at start (0: none to watch)
    bool m_bParentGone = false;
    struct sigaction m_oldInt {
    }, m_oldTerm{}, m_oldHup{};
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_parentPoll;
};

} // namespace wd::bleagent
