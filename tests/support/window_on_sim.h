#pragma once
// The window on wr2sim: the real main window and device manager in this
// process, a running wr2sim behind a pseudo-terminal, and the first band of
// the device list connected the way a user does it (its 接続 button). Every
// end-to-end test of a view starts here.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "app/message_box.h"
#include "tests/sim/sim_peer.h"

class CMainFrame;
class CWrenDeskCore;

namespace simtest {

constexpr int kWindowWaitMs = 30000;

// Starts wr2sim with `args` and points this process's device manager at its
// devices (and nobody else's). Fails the test when it does not start.
void StartSimForWindow(SimProcess &sim, const QStringList &args, int bands = 1);

// Shows the window and waits until it is on screen.
void ShowWindow(CMainFrame &frame);

// Waits for `rows` bands in the device list, clicks the first row's button
// and waits until the band's serial number is read and the engine is idle.
void ConnectFirstRow(CMainFrame &frame, const CWrenDeskCore &core, const QString &serial, int rows = 1,
                     int timeoutMs = kWindowWaitMs);

// ShowWindow, then ConnectFirstRow.
void ShowAndConnectFirstRow(CMainFrame &frame, const CWrenDeskCore &core, const QString &serial);

// Payloads of the frames with `code` in a wr2sim trace, in order; `direction`
// "RX" for what the band received from the host (frames starting 0x7E),
// "TX" for what it sent (0x7D).
QList<QByteArray> TracedFrames(const QString &tracePath, const char *direction, uint8_t code);

// Records every message box the window shows and answers it as a user who
// clicks OK would; a Yes/No question gets `yesNoAnswer`.
class RecordingBoxes : public wd::IMessageBoxHandler {
public:
    RecordingBoxes();
    ~RecordingBoxes() override;
    int Show(const QString &text, unsigned style) override;
    bool Saw(const QString &part) const;

    QStringList shown;
    int yesNoAnswer = wd::IDOK;
};

// A text file's contents (the text log, a wr2sim trace); empty when missing.
QString ReadFile(const QString &path);

// For a failed test: the boxes shown and the last `logTail` characters of the
// text log, and with a trace, its last `traceTail` characters.
void PrintFailureContext(const RecordingBoxes &boxes, const QString &logPath, int logTail,
                         const QString &tracePath = QString(), int traceTail = 0);

} // namespace simtest
