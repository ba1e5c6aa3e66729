/*
 * Runs the real main window against a simulator process and inspects what happened.
 * StartSimForWindow comes first, since it sets the device directory and registers the device
 * manager factory; the window is then shown and its first listed band connected by a mouse click.
 * The remaining helpers record message boxes and read back the text log and the simulator's trace.
 */
#include "tests/support/window_on_sim.h"

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>

#include "app/app_core.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "tests/support/wait_for.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"

namespace simtest {

void StartSimForWindow(SimProcess &sim, const QStringList &args, int bands)
{
    // A failed ASSERT returns from this function only, so the environment and the factory stay
    // untouched when the simulator does not start.
    ASSERT_TRUE(sim.Start(args, bands)) << "wr2sim did not start: " << qPrintable(SimPath());
    qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(sim.DeviceDir() + QStringLiteral("/devices")));
    RegisterDeviceManagerFactory();
}

void ShowWindow(CMainFrame &frame)
{
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
}

void ConnectFirstRow(CMainFrame &frame, const CWrenDeskCore & /*core*/, const QString &serial, int rows, int timeoutMs)
{
    // Looked up afresh on every call, as the frame's view can change while waiting; null when the
    // current view is not the device list.
    auto idle = [&frame] { return qobject_cast<CFormIdle *>(frame.View()); };
    ASSERT_TRUE(WaitFor([&] { return idle() != nullptr; }, timeoutMs)) << "the device list is not shown";
    ASSERT_TRUE(WaitFor([&] { return idle() && idle()->List()->rowCount() == rows; }, timeoutMs))
        << "rows: " << idle()->List()->rowCount();
    QTest::mouseClick(idle()->List()->ButtonAt(0), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return frame.Session().Band().m_strSerialNo == serial; }, timeoutMs))
        << "serial number: " << qPrintable(frame.Session().Band().m_strSerialNo);
    // Waited for after the serial number, because an idle flag alone would not show that the click
    // had led to a connection.
    ASSERT_TRUE(WaitFor([&] { return frame.Session().Band().m_bBusy == 0; }, timeoutMs)) << "still busy";
}

void ShowAndConnectFirstRow(CMainFrame &frame, const CWrenDeskCore &core, const QString &serial)
{
    // Without this wrapper a fatal failure would end only the helper, and the click would still be
    // tried.
    ASSERT_NO_FATAL_FAILURE(ShowWindow(frame));
    ASSERT_NO_FATAL_FAILURE(ConnectFirstRow(frame, core, serial));
}

QList<QByteArray> TracedFrames(const QString &tracePath, const char *direction, uint8_t code)
{
    QList<QByteArray> out;
    const uint8_t start = qstrcmp(direction, "RX") == 0 ? 0x7E : 0x7D;
    QFile f(tracePath);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // "<time> <band> RX 7E 04 00 0C ..": the frame's bytes in hex after the direction.
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 4 || parts[2] != direction)
            continue;
        const QByteArray frameBytes = QByteArray::fromHex(parts.mid(3).join());
        // Byte 3 is the code; the payload lies between the four leading and two trailing bytes. 7E
        // 04 00 0C AA BB CC DD with code 0x0C yields AA BB, and a six-byte frame yields an empty
        // entry.
        if (frameBytes.size() >= 6 && uint8_t(frameBytes[0]) == start && uint8_t(frameBytes[3]) == code)
            out.append(frameBytes.mid(4, frameBytes.size() - 6));
    }
    return out;
}

RecordingBoxes::RecordingBoxes() { wd::SetMessageBoxHandler(this); }

// Leaves no handler instead of restoring an earlier one, so two recorders must not overlap.
RecordingBoxes::~RecordingBoxes() { wd::SetMessageBoxHandler(nullptr); }

int RecordingBoxes::Show(const QString &text, unsigned style)
{
    shown << text;
    // The mask drops the higher style bits, so a question carrying further flags there still gets
    // yesNoAnswer.
    return (style & 0xF) == wd::MB_YESNO ? yesNoAnswer : wd::IDOK;
}

bool RecordingBoxes::Saw(const QString &part) const
{
    for (const QString &s : shown)
        if (s.contains(part))
            return true;
    return false;
}

QString ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void PrintFailureContext(const RecordingBoxes &boxes, const QString &logPath, int logTail, const QString &tracePath,
                         int traceTail)
{
    std::fprintf(stderr, "--- boxes ---\n%s\n--- log (tail) ---\n%s\n", qPrintable(boxes.shown.join('\n')),
                 qPrintable(ReadFile(logPath).right(logTail)));
    if (!tracePath.isEmpty())
        std::fprintf(stderr, "--- trace (tail) ---\n%s\n", qPrintable(ReadFile(tracePath).right(traceTail)));
}

} // namespace simtest
