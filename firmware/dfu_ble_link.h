#pragma once
// The Bluetooth links under the sequencer (dongle and agent): requests leave
// as they are through a byte writer (the device manager's Send); a response
// starts with 0x60 and is complete when the bytes collected since the last
// request reach the length the sequencer expects. Other bytes are dropped
// with the trace "Discard byte[0x..]"; on the dongle they pass the status
// watcher, which keeps the last 11 of them and reports "OK+LOST\r\n" (the
// dongle lost the target) and traces "OK+RESET".
#include "firmware/dfu_sequencer.h"

#include <functional>

namespace wd::fw {

// The dongle's in-band status texts among the dropped bytes, in any split.
class CDongleStatusWatcher {
public:
    static constexpr int kWindow = 11;
    enum Seen { kNothing, kLost, kReset };
    Seen Feed(uint8_t byte);
    void Clear() { m_Window.clear(); }

private:
    QByteArray m_Window;
};

class CDfuBleLink : public IDfuLink {
public:
    using Writer = std::function<void(const QByteArray &bytes)>;
    // watchDongle: the dropped bytes go through the dongle's status watcher;
    // onLost is called when it sees "OK+LOST".
    CDfuBleLink(Writer writer, bool watchDongle, std::function<void()> onLost)
        : m_fnWrite(std::move(writer)), m_bWatch(watchDongle), m_fnLost(std::move(onLost))
    {}

    void SetSequencer(CDfuSequencer *sequencer) { m_pSequencer = sequencer; }
    void SetWatchDongle(bool watch) { m_bWatch = watch; }
    void SendRequest(const QByteArray &request) override;
    void OnBytes(const uint8_t *bytes, int count);
    void Reset();

private:
    Writer m_fnWrite;
    bool m_bWatch;
    std::function<void()> m_fnLost;
    CDfuSequencer *m_pSequencer = nullptr;
    CDongleStatusWatcher m_Watcher;
    QByteArray m_Response;
    bool m_bCollecting = false;
};

} // namespace wd::fw
