#pragma once
// Ctrl+C (SIGINT) and SIGTERM while a long operation runs: the handler only
// writes a byte to a pipe; the event loop reads it and the operation decides
// how to stop cleanly (the band not left streaming, no erase started after
// the request, partial files closed as a failed transfer closes them).
// Outside the scope of one of these objects the signals keep their defaults.
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <memory>

namespace wd::cli {

class CStopSignals {
public:
    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals &) = delete;
    CStopSignals &operator=(const CStopSignals &) = delete;

    // A stop was asked for (counted: a second Ctrl+C may abandon what the
    // first let finish). Counted on the thread that made the object; read
    // from any thread (the bands of --all download look from their own).
    bool Requested() const { return m_nCount.load() > 0; }
    int Count() const { return m_nCount.load(); }

private:
    std::atomic<int> m_nCount{0};
    struct sigaction m_oldInt {
    }, m_oldTerm{}, m_oldPipe{};
    std::unique_ptr<QSocketNotifier> m_pNotifier;
};

} // namespace wd::cli
