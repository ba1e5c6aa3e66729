/*
 * Holds outgoing frames in a queue and releases them late, in random pieces, or both, without
 * changing their order. Push() and PushInPieces() append an item with its due time; Pump() sends
 * what is due and sets the single-shot timer for the next item. SetWriter() has to come before the
 * first frame, or its bytes go nowhere.
 */
#include "sim/reply_shaper.h"

#include <algorithm>

namespace wd::sim {

namespace {
constexpr int kPiecePauseMs = 2; // long enough for the host to see separate reads
constexpr int kMaxPiece = 7;
} // namespace

ReplyShaper::ReplyShaper(int delayMs, bool split, uint64_t seed, QObject *parent)
    : QObject(parent), m_delayMs(std::max(0, delayMs)), m_split(split), m_rng(seed ^ 0x5B117)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReplyShaper::Pump);
    m_clock.start();
}

void ReplyShaper::SetWriter(Writer write, Writer leaving)
{
    m_write = std::move(write);
    m_leaving = std::move(leaving);
}

void ReplyShaper::Clear()
{
    m_queue.clear();
    m_timer.stop();
}

void ReplyShaper::Push(const QByteArray &frame)
{
    // The shortcut needs an empty queue; otherwise a new frame would overtake pieces still
    // waiting.
    if (m_delayMs == 0 && !m_split && m_queue.empty()) {
        if (m_leaving)
            m_leaving(frame);
        if (m_write)
            m_write(frame);
        return;
    }
    // The delay counts from each frame's own arrival: at 200 ms, frames pushed at 0 and 50 leave
    // at 200 and 250.
    m_queue.push_back(Item{frame, m_clock.elapsed() + m_delayMs, 0});
    // An active timer means Pump() is already scheduled.
    if (!m_timer.isActive())
        Pump();
}

void ReplyShaper::PushInPieces(const QByteArray &bytes, int maxPiece)
{
    m_queue.push_back(Item{bytes, m_clock.elapsed() + m_delayMs, 0, std::max(1, maxPiece)});
    if (!m_timer.isActive())
        Pump();
}

void ReplyShaper::Pump()
{
    while (!m_queue.empty()) {
        Item &it = m_queue.front();
        const qint64 now = m_clock.elapsed();
        if (it.due > now) {
            m_timer.start(static_cast<int>(it.due - now));
            return;
        }
        if (it.sent == 0 && m_leaving)
            m_leaving(it.bytes);
        if (!m_split && it.maxPiece == 0) {
            if (m_write)
                m_write(it.bytes);
            m_queue.pop_front();
            continue;
        }
        // The random length is capped by what is left: of 10 bytes, a first piece of 7 leaves at
        // most 3.
        const qsizetype piece =
            std::min<qsizetype>(m_rng.Range(1, it.maxPiece > 0 ? it.maxPiece : kMaxPiece), it.bytes.size() - it.sent);
        if (m_write)
            m_write(it.bytes.mid(it.sent, piece));
        it.sent += piece;
        if (it.sent >= it.bytes.size())
            m_queue.pop_front();
        if (!m_queue.empty()) {
            // The next piece (or frame) waits a moment, so the pieces arrive apart.
            Item &next = m_queue.front();
            // Pushes the due time later but not earlier, so a longer delay still holds.
            next.due = std::max(next.due, m_clock.elapsed() + kPiecePauseMs);
        }
    }
}

} // namespace wd::sim
