// Reading a download's CSV file back into the band's record bytes, so that a
// file and a live download are imported alike.
#include "archive/archive.h"

#include "data/record_format.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <charconv>
#include <cstring>
#include <ctime>
#include <limits>

namespace wd::archive {

namespace {

using wd::data::CsvHeader;
using wd::data::RasCsvHeader;

QByteArray Chomp(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArray HeaderOf(const char *h) { return Chomp(QByteArray(h)); }

void Put16(uint8_t *p, int64_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t *p, int64_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Local "YYYY-mm-dd HH:MM:SS" back to the band's seconds. Rows come in time
// order: the minute is looked up once, and where the clock was set back (the
// end of summer time) the later of the two readings that keeps the order wins.
class CLocalTimeParser {
public:
    bool Parse(const char *s, size_t n, int64_t *out)
    {
        if (n != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
            return false;
        int sec = 0;
        if (!Num(s + 17, 2, &sec) || sec > 59)
            return false;
        if (m_bHave && std::memcmp(s, m_prefix, 17) == 0) {
            *out = m_minute + sec;
            m_last = *out;
            return true;
        }
        struct tm t {};
        if (!Num(s, 4, &t.tm_year) || !Num(s + 5, 2, &t.tm_mon) || !Num(s + 8, 2, &t.tm_mday) ||
            !Num(s + 11, 2, &t.tm_hour) || !Num(s + 14, 2, &t.tm_min))
            return false;
        if (t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59)
            return false;
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        struct tm probe = t;
        probe.tm_isdst = -1;
        int64_t minute = int64_t(mktime(&probe));
        if (m_bHave && minute + sec < m_last) {
            struct tm standard = t;
            standard.tm_isdst = 0;
            const int64_t later = int64_t(mktime(&standard));
            if (later + sec >= m_last)
                minute = later;
        }
        if (minute + sec < 0 || minute + sec > int64_t(std::numeric_limits<uint32_t>::max()))
            return false;
        std::memcpy(m_prefix, s, 17);
        m_bHave = true;
        m_minute = minute;
        *out = minute + sec;
        m_last = *out;
        return true;
    }

private:
    static bool Num(const char *b, int len, int *out)
    {
        const auto r = std::from_chars(b, b + len, *out);
        return r.ec == std::errc() && r.ptr == b + len && *out >= 0;
    }
    bool m_bHave = false;
    char m_prefix[17] = {};
    int64_t m_minute = 0;
    int64_t m_last = 0;
};

struct Column {
    int offset;
    int width; // 1, 2, 4 bytes
    bool isSigned;
};

// The columns after Time_stamp, in CSV order, and where each goes in the record.
const Column kSecondsColumns[] = {
    {5, 1, false},  {6, 1, false},  {7, 1, false},  {8, 2, true},   {10, 2, false}, {12, 1, false},
    {13, 1, true},  {14, 1, false}, {15, 1, false}, {16, 2, true},  {18, 2, false}, {20, 4, true},
    {24, 4, true},  {28, 2, true},  {30, 2, false}, {32, 2, false}, {34, 2, false},
};
const Column kUserColumns[] = {{4, 1, false}, {5, 1, false}, {6, 1, false}};
const Column kRasColumns[] = {{4, 1, false}, {5, 2, false}};

struct Layout {
    const Column *columns;
    int count;
    int size;
    int stampOffset;
    int marker; // -1: none
};

constexpr auto kMotionColumns = [] {
    std::array<Column, 20> c{};
    c[0] = {5, 2, false}; // Sequence
    for (int i = 0; i < 18; ++i)
        c[size_t(1 + i)] = {7 + 2 * i, 2, true};
    c[19] = {43, 2, true}; // delta_h
    return c;
}();

Layout LayoutOf(RecordKind kind)
{
    switch (kind) {
    case RecordKind::Seconds:
    case RecordKind::Minutes: return {kSecondsColumns, 17, 40, 1, 0xA6};
    case RecordKind::Motion: return {kMotionColumns.data(), 20, 52, 1, 0xD6};
    case RecordKind::User: return {kUserColumns, 3, 8, 0, -1};
    case RecordKind::Ras: return {kRasColumns, 2, 8, 0, -1};
    }
    return {kSecondsColumns, 17, 40, 1, 0xA6};
}

bool Fits(int64_t v, const Column &c)
{
    const int bits = c.width * 8;
    if (c.isSigned)
        return v >= -(int64_t(1) << (bits - 1)) && v < (int64_t(1) << (bits - 1));
    return v >= 0 && v < (int64_t(1) << bits);
}

QString Tr(const char *text) { return QCoreApplication::translate("WrenDesk", text); }

} // namespace

bool ReadDownloadCsv(const QString &path, CsvDownloadFile *out, QString *error) { return ReadDownloadCsv(path, out, error, true); }

bool ReadDownloadCsv(const QString &path, CsvDownloadFile *out, QString *error, bool motionRecords)
{
    *out = CsvDownloadFile();
    out->path = path;
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = Tr("ファイル%1を開けません。").arg(name);
        return false;
    }
    // Mapped rather than copied: the 96-millisecond file of a day is about 28 MB.
    QByteArray all;
    const qint64 fileSize = file.size();
    const uchar *mapped = fileSize > 0 ? file.map(0, fileSize) : nullptr;
    if (!mapped)
        all = file.readAll();
    const char *p = mapped ? reinterpret_cast<const char *>(mapped) : all.constData();
    const char *end = p + (mapped ? fileSize : all.size());
    auto nextLine = [&](const char **b, size_t *n) {
        if (p >= end)
            return false;
        const char *nl = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        const char *e = nl ? nl : end;
        *b = p;
        *n = size_t(e - p);
        while (*n > 0 && ((*b)[*n - 1] == '\r'))
            --*n;
        p = nl ? nl + 1 : end;
        return true;
    };

    const char *lb = nullptr;
    size_t ln = 0;
    if (!nextLine(&lb, &ln)) {
        if (error)
            *error = Tr("%1はWR2のダウンロードのファイルではありません。").arg(name);
        return false;
    }
    const QByteArray header(lb, qsizetype(ln));
    RecordKind kind;
    bool siMode = false;
    if (header == HeaderOf(CsvHeader(0, false)) || header == HeaderOf(CsvHeader(0, true))) {
        siMode = header == HeaderOf(CsvHeader(0, true));
        kind = name.endsWith(QLatin1String("_1m.csv"), Qt::CaseInsensitive) ? RecordKind::Minutes : RecordKind::Seconds;
    } else if (header == HeaderOf(CsvHeader(1, false))) {
        kind = RecordKind::Motion;
    } else if (header == HeaderOf(CsvHeader(3, false))) {
        kind = RecordKind::User;
    } else if (header == HeaderOf(RasCsvHeader())) {
        kind = RecordKind::Ras;
    } else {
        if (error)
            *error = Tr("%1はWR2のダウンロードのファイルではありません。").arg(name);
        return false;
    }
    const bool guessMinutes = kind == RecordKind::Seconds && !name.endsWith(QLatin1String("_1s.csv"), Qt::CaseInsensitive);

    const Layout layout = LayoutOf(kind);
    // Motion records left out: their lines are counted, the trailer still read.
    const bool countOnly = kind == RecordKind::Motion && !motionRecords;
    QByteArray &data = out->records.data;
    if (!countOnly)
        data.reserve(qsizetype((end - p) / 2));
    CLocalTimeParser times;
    std::vector<uint8_t> rec(size_t(layout.size));
    int64_t firstStamp = -1, secondStamp = -1;
    while (nextLine(&lb, &ln)) {
        if (ln == 0)
            continue;
        if (lb[0] == '*') {
            const QByteArray line(lb, qsizetype(ln));
            if (line.startsWith(wd::data::kTrailerPrefix)) {
                const QList<QByteArray> f = line.split(',');
                out->serialNo = QString::fromLatin1(f.value(1));
                CLocalTimeParser closing;
                int64_t when = 0;
                const QByteArray stamp = f.value(3);
                if (closing.Parse(stamp.constData(), size_t(stamp.size()), &when))
                    out->closedMs = when * 1000;
            } else if (line.startsWith(wd::data::kIncompletePrefix)) {
                out->incomplete = true;
            }
            continue;
        }
        if (countOnly) {
            ++out->rowsSkipped;
            continue;
        }
        std::fill(rec.begin(), rec.end(), uint8_t(0));
        if (layout.marker >= 0)
            rec[0] = uint8_t(layout.marker);
        const char *q = lb;
        const char *le = lb + ln;
        const char *comma = static_cast<const char *>(memchr(q, ',', size_t(le - q)));
        int64_t stamp = 0;
        bool ok = comma && times.Parse(q, size_t(comma - q), &stamp);
        int col = 0;
        q = comma ? comma + 1 : le;
        while (ok && col < layout.count) {
            const char *fe = static_cast<const char *>(memchr(q, ',', size_t(le - q)));
            if (!fe)
                fe = le;
            int64_t v = 0;
            const auto r = std::from_chars(q, fe, v);
            const Column &c = layout.columns[col];
            if (r.ec != std::errc() || r.ptr != fe || !Fits(v, c)) {
                ok = false;
                break;
            }
            uint8_t *dst = rec.data() + c.offset;
            if (c.width == 1)
                *dst = uint8_t(v);
            else if (c.width == 2)
                Put16(dst, v);
            else
                Put32(dst, v);
            ++col;
            if (fe == le) {
                q = le;
                break;
            }
            q = fe + 1;
        }
        if (!ok || col != layout.count || q != le) {
            ++out->rowsSkipped;
            continue;
        }
        Put32(rec.data() + layout.stampOffset, stamp);
        data.append(reinterpret_cast<const char *>(rec.data()), layout.size);
        ++out->rowsTaken;
        if (firstStamp < 0)
            firstStamp = stamp;
        else if (secondStamp < 0)
            secondStamp = stamp;
    }
    // A 1-second layout without the kind in its name: a minute apart is the 1-minute kind.
    if (guessMinutes && firstStamp >= 0 && secondStamp >= 0 && secondStamp - firstStamp >= 60)
        kind = RecordKind::Minutes;
    if (out->serialNo.isEmpty())
        out->serialNo = name.section(QLatin1Char('_'), 0, 0);
    out->records.kind = kind;
    out->records.siMode = siMode;
    return true;
}

} // namespace wd::archive
