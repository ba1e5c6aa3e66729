/*
 * Loads a 1-second CSV file into one time vector and one value vector per plot quantity, checking
 * its structure on the way. Load works from the outside in: header first, then the closing lines,
 * then the records between them. A failing step goes through Fail, which records the reason and
 * drops the values read so far. The accessors and Series() hand out the result of the latest Load.
 */
#include "data/seconds_csv_reader.h"

#include "data/plot_series.h"
#include "data/record_format.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <ctime>

namespace wd::data {

namespace {

// Index 0 is the 1-second kind; the 1-minute kind shares its layout and header.
constexpr int kSecondsKind = 0;

QByteArray HeaderLine(int kind, bool siMode)
{
    QByteArray h(CsvHeader(kind, siMode));
    // The writer's header includes its line end, which must go before it can be compared with a
    // chomped line.
    while (h.endsWith('\n') || h.endsWith('\r'))
        h.chop(1);
    return h;
}

QByteArray Chomp(QByteArray line)
{
    // Removes a carriage return as well, so a file saved with CRLF line ends still reads.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool ParseInt(const QByteArray &field, long long *out)
{
    const char *b = field.constData();
    const char *e = b + field.size();
    const auto r = std::from_chars(b, e, *out);
    // The number has to fill the whole field: an empty field, "12a" or an overflowing value is
    // refused.
    return r.ec == std::errc() && r.ptr == e;
}

// "%Y-%m-%d %H:%M:%S" in the PC's local time, as the writer formats it.
bool ParseLocalTime(const QByteArray &field, qint64 *msecs)
{
    // The size test comes first, which keeps the fixed positions used here and in num() inside the
    // field.
    if (field.size() != 19 || field[4] != '-' || field[7] != '-' || field[10] != ' ' || field[13] != ':' ||
        field[16] != ':')
        return false;
    auto num = [&](int at, int len, int *out) {
        const char *b = field.constData() + at;
        const auto r = std::from_chars(b, b + len, *out);
        // All len characters must be consumed, so "7 " in a two-character place fails.
        return r.ec == std::errc() && r.ptr == b + len;
    };
    struct tm t {};
    if (!num(0, 4, &t.tm_year) || !num(5, 2, &t.tm_mon) || !num(8, 2, &t.tm_mday) || !num(11, 2, &t.tm_hour) ||
        !num(14, 2, &t.tm_min) || !num(17, 2, &t.tm_sec))
        return false;
    // struct tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // A negative value lets mktime work out whether daylight saving applied at that local time.
    t.tm_isdst = -1;
    const time_t when = mktime(&t);
    // mktime reports failure as -1, which is also the real instant one second before 1970 UTC; the
    // year test lets a 1969 local date through.
    if (when == time_t(-1) && t.tm_year != 69)
        return false;
    *msecs = qint64(when) * 1000;
    return true;
}


} // namespace


bool CSecondsCsvReader::Fail(Error error, const QString &text)
{
    m_error = error;
    m_strError = text;
    // Nothing half-read stays behind: after a failure RecordCount() is 0 and Values() returns
    // empty vectors.
    m_Times.clear();
    m_Columns.clear();
    return false;
}

bool CSecondsCsvReader::Load(const QString &path)
{
    // Everything is reset first, so one reader can load several files in turn.
    m_error = Error::None;
    m_strError.clear();
    m_strPath = path;
    m_strSerialNo.clear();
    m_bIncomplete = false;
    m_Times.clear();
    m_Columns = QVector<QVector<double>>(PlotQuantities().size());
    const QString name = QFileInfo(path).fileName();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(Error::CannotOpen, QCoreApplication::translate("WrenDesk", "ファイル%1を開けません。").arg(name));
    QList<QByteArray> lines = file.readAll().split('\n');
    // The file's final line end leaves an empty last piece after the split; blank lines at the end
    // are dropped too, so the last entry is a real line.
    while (!lines.isEmpty() && Chomp(lines.last()).isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return Fail(Error::NotOurs,
                    QCoreApplication::translate("WrenDesk", "%1はWR2の1秒データのファイルではありません。").arg(name));

    // The header tells ours from others, and the 1-second layout from the others of ours.
    const QByteArray header = Chomp(lines.first());
    if (header != HeaderLine(kSecondsKind, false) && header != HeaderLine(kSecondsKind, true)) {
        // Kind 2 shares the 1-second header and was accepted above, so in practice kinds 1 and 3
        // are what match here.
        for (int kind = 1; kind < 4; ++kind)
            if (header == HeaderLine(kind, false))
                return Fail(Error::OtherKind,
                            QCoreApplication::translate("WrenDesk", "%1は1秒データではありません。").arg(name));
        return Fail(Error::NotOurs,
                    QCoreApplication::translate("WrenDesk", "%1はWR2の1秒データのファイルではありません。").arg(name));
    }
    const QList<QByteArray> columns = header.split(',');
    QVector<int> columnOf;
    // Both accepted headers contain the column of every quantity, so indexOf does not return -1
    // here.
    for (const auto &info : PlotQuantities())
        columnOf << columns.indexOf(QByteArray(info.column));

    // Every closed file ends with the trailer; one that a failed transfer
    // closed has the "*incomplete" line after it.
    int last = int(lines.size()) - 1;
    // Index 0 is the header, so the test for last > 0 keeps it from being taken as a closing line.
    if (last > 0 && Chomp(lines[last]).startsWith(kIncompletePrefix)) {
        m_bIncomplete = true;
        --last;
    }
    const QByteArray trailer = Chomp(lines[last]);
    // With last below 1 nothing but the header is left, so there is no trailer to read.
    if (last < 1 || !trailer.startsWith(kTrailerPrefix))
        return Fail(
            Error::NoTrailer,
            QCoreApplication::translate("WrenDesk", "%1は途中で切れています（最後の行がありません）。").arg(name));
    const QList<QByteArray> trailerFields = trailer.split(',');
    m_strSerialNo = QString::fromLatin1(trailerFields.value(1));

    m_Times.reserve(last - 1);
    for (auto &c : m_Columns)
        c.reserve(last - 1);
    for (int i = 1; i < last; ++i) {
        const QList<QByteArray> fields = Chomp(lines[i]).split(',');
        qint64 when = 0;
        // Matching the header's field count is what makes the columnOf indexes below valid for
        // this line. The message gives i + 1, the line number counted from 1.
        if (fields.size() != columns.size() || !ParseLocalTime(fields[0], &when))
            return Fail(Error::BadRecord,
                        QCoreApplication::translate("WrenDesk", "%1の%2行目を読めません。").arg(name).arg(i + 1));
        m_Times << when;
        for (int q = 0; q < PlotQuantities().size(); ++q) {
            long long v = 0;
            if (!ParseInt(fields[columnOf[q]], &v))
                return Fail(Error::BadRecord,
                            QCoreApplication::translate("WrenDesk", "%1の%2行目を読めません。").arg(name).arg(i + 1));
            // The file holds raw integers: a temperature of 2534 with scale 0.01 becomes 25.34.
            m_Columns[q] << double(v) * PlotQuantities()[q].scale;
        }
    }
    // A header and trailer with nothing between them pass the checks above but leave nothing to
    // plot.
    if (m_Times.isEmpty())
        return Fail(Error::NoRecords, QCoreApplication::translate("WrenDesk", "%1にはデータがありません。").arg(name));
    return true;
}

// value() gives an empty vector when the index is out of range, as before the first Load.
QVector<double> CSecondsCsvReader::Values(PlotQuantity q) const { return m_Columns.value(int(q)); }

PlotSeries CSecondsCsvReader::Series() const
{
    PlotSeries series;
    series.serialNo = m_strSerialNo;
    series.times = m_Times;
    series.columns = m_Columns;
    return series;
}

} // namespace wd::data
