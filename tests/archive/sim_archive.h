#pragma once
// Archives filled with the simulator's work shifts (the records a band
// really hands out), for the archive view's tests and the screenshots.
#include "archive/archive.h"
#include "sim/data_generator.h"

#include <QDateTime>

namespace wdtest {

struct Shift {
    QString serial;
    QDate day;
    int startHour = 8;
    double hours = 4.0;
    uint64_t seed = 1;
    bool minutesOnly = false; // a download that brought only 1-minute records
};

// One download per shift, closed an hour after the shift ends.
inline bool ImportShift(wd::archive::CArchive &archive, const Shift &s, QString *error,
                        wd::sim::StoredData *generated = nullptr)
{
    wd::sim::GeneratorSettings g;
    g.seed = s.seed;
    g.hours = s.hours;
    g.startTime = uint32_t(QDateTime(s.day, QTime(s.startHour, 0)).toSecsSinceEpoch());
    const wd::sim::StoredData data = wd::sim::GenerateStoredData(g);
    wd::archive::DownloadRecords d;
    d.serialNo = s.serial;
    d.downloadedMs = (qint64(g.startTime) + qint64(s.hours * 3600) + 3600) * 1000;
    d.source = QStringLiteral("wr2sim seed %1").arg(s.seed);
    auto kind = [&](wd::archive::RecordKind k, int index) {
        wd::archive::KindRecords r;
        r.kind = k;
        r.data = QByteArray(reinterpret_cast<const char *>(data.kinds[index].bytes.data()),
                            qsizetype(data.kinds[index].bytes.size()));
        d.kinds << r;
    };
    if (!s.minutesOnly)
        kind(wd::archive::RecordKind::Seconds, 0);
    kind(wd::archive::RecordKind::Minutes, 2);
    if (generated)
        *generated = data;
    wd::archive::ImportResult result;
    return archive.Import(d, &result, error);
}

} // namespace wdtest
