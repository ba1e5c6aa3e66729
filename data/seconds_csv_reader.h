#pragma once
// Reads back a 1-second (or 1-minute) data file that the download wrote, by
// the same header and trailer definitions that wrote it, and hands out the
// quantities a plot shows. A file that is not one of ours, or that was cut
// short before its trailer, is refused with a reason.
#include "data/plot_quantity.h"

#include <QString>
#include <QVector>

namespace wd::data {

struct PlotSeries;

class CSecondsCsvReader {
public:
    enum class Error { None, CannotOpen, NotOurs, OtherKind, NoTrailer, BadRecord, NoRecords };

    // Reads the whole file; false with Error() and ErrorText() set.
    bool Load(const QString &path);

    Error LastError() const { return m_error; }
    QString ErrorText() const { return m_strError; }

    QString Path() const { return m_strPath; }
    QString SerialNo() const { return m_strSerialNo; }
    // The transfer ended before the band's announced bytes arrived (the file
    // carries the download's "*incomplete" line): what is there is real.
    bool Incomplete() const { return m_bIncomplete; }
    int RecordCount() const { return int(m_Times.size()); }
    // Milliseconds since 1970 UTC of each record (read as the PC's local time,
    // as written).
    const QVector<qint64> &Times() const { return m_Times; }
    QVector<double> Values(PlotQuantity q) const;
    // The file's records as a plot takes them.
    PlotSeries Series() const;

private:
    bool Fail(Error error, const QString &text);

    Error m_error = Error::None;
    QString m_strError;
    QString m_strPath;
    QString m_strSerialNo;
    bool m_bIncomplete = false;
    QVector<qint64> m_Times;
    QVector<QVector<double>> m_Columns; // one per quantity, in PlotQuantities() order
};

} // namespace wd::data
