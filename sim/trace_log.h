#pragma once
// Frame trace of the simulator (--trace FILE): one line per frame received
// or sent, "<local time with ms> <band> <direction> <hex bytes>". Directions:
// RX (a whole frame; "RX-BADSUM" when its checksum failed), TX (a frame as it
// leaves, after any requested corruption), DROP (bytes that were no frame),
// and NOTE (what the band did besides framing: restart, vanish, ignore).
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace wd::sim {

class TraceLog {
public:
    bool Open(const QString &path);
    bool IsOpen() const { return m_file.isOpen(); }
    void Bytes(const QString &band, const char *direction, const uint8_t *data, size_t n);
    void Note(const QString &band, const QString &text);

private:
    void Line(const QString &band, const char *direction, const QByteArray &rest);
    QFile m_file;
};

} // namespace wd::sim
