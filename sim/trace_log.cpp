/*
 * Writes one timestamped text line per event to the trace file; Bytes and Note both end in Line,
 * which drops everything while no file is open.
 */
#include "sim/trace_log.h"

#include <QDateTime>

namespace wd::sim {

bool TraceLog::Open(const QString &path)
{
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
}

void TraceLog::Line(const QString &band, const char *direction, const QByteArray &rest)
{
    if (!m_file.isOpen())
        return;
    QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1();
    line += ' ';
    line += band.toUtf8();
    line += ' ';
    line += direction;
    line += ' ';
    line += rest;
    line += '\n';
    m_file.write(line);
    m_file.flush(); // a trace is read while the band runs, or after it was killed
}

void TraceLog::Bytes(const QString &band, const char *direction, const uint8_t *data, size_t n)
{
    // Line makes the same test; returning here spares the hex formatting when tracing is off.
    if (!m_file.isOpen())
        return;
    // fromRawData wraps the caller's buffer without copying it, so the data need only last for
    // this call.
    Line(band, direction,
         QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(n)).toHex(' ').toUpper());
}

void TraceLog::Note(const QString &band, const QString &text) { Line(band, "NOTE", text.toUtf8()); }

} // namespace wd::sim
