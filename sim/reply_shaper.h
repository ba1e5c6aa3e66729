#pragma once
// How the band's frames leave it: at once, or late (--delay), or in small
// random pieces with pauses between them (--split), always in order. Any
// front that carries bytes can put one of these before its writer.
#include "sim/data_generator.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

namespace wd::sim {

class ReplyShaper : public QObject {
    Q_OBJECT
public:
    using Writer = std::function<void(const QByteArray &bytes)>;

    ReplyShaper(int delayMs, bool split, uint64_t seed, QObject *parent = nullptr);

    // `write` gets the bytes as they leave; `leaving` each whole frame at the
    // moment its first byte does (for the trace).
    void SetWriter(Writer write, Writer leaving);
    void Push(const QByteArray &frame);
    // The same, written in pieces of 1 to maxPiece bytes a moment apart
    // whatever the split setting (the dongle's texts cut in pieces).
    void PushInPieces(const QByteArray &bytes, int maxPiece);
    bool IsIdle() const { return m_queue.empty(); }
    void Clear();

private:
    struct Item {
        QByteArray bytes;
        qint64 due = 0;
        qsizetype sent = 0;
        int maxPiece = 0; // 0: as the split setting says
    };
    void Pump();

    int m_delayMs;
    bool m_split;
    Rng m_rng;
    Writer m_write, m_leaving;
    std::deque<Item> m_queue;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace wd::sim
