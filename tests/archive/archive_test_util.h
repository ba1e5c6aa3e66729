#pragma once
// Helpers of the archive tests: download files written by the same record
// formatting the download uses, and the archive under test on either engine
// (SQLite in a scratch folder, or the PostgreSQL server the test command
// started, named by WD_TEST_PG_URL).
#include "archive/archive.h"
#include "data/record_format.h"
#include "tests/data/record_builders.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace wdtest {

// Writes a download's CSV file of `kindIndex` (0 1s, 1 96ms, 2 1m, 3 user; 4 the RAS log)
// from whole records, as the download's writer does: header, lines, trailer, CR LF.
inline bool WriteDownloadCsv(const QString &path, int kindIndex, bool siMode, const std::vector<uint8_t> &records,
                             const std::string &serial, time_t closing, bool incomplete = false)
{
    using namespace wd::data;
    const RecordLayout layout = kindIndex == 4 ? RecordLayout::Ras : LayoutOfKind(kindIndex);
    const int size = RecordSize(layout);
    std::string out = kindIndex == 4 ? RasCsvHeader() : CsvHeader(kindIndex, siMode);
    CLocalTimeFormatter time;
    char line[kMaxLineLength];
    for (size_t at = 0; at + size_t(size) <= records.size(); at += size_t(size)) {
        const int n = FormatRecordLine(layout, records.data() + at, line, time);
        if (n > 0)
            out.append(line, size_t(n));
    }
    out += FormatTrailer(serial, closing);
    if (incomplete)
        out += "*incomplete,received 100 of 200 bytes\n";
    std::string crlf;
    for (char c : out) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(crlf.data(), qint64(crlf.size())) == qint64(crlf.size());
}

// `count` 1-second (or, with step 60, 1-minute) records from `start`.
inline std::vector<uint8_t> SecondsRecords(uint32_t start, int count, int step = 1)
{
    std::vector<uint8_t> v;
    v.reserve(size_t(count) * 40);
    for (int i = 0; i < count; ++i)
        Append(v, SecondsRecord(start + uint32_t(i * step), i));
    return v;
}

// The server's URL: WD_TEST_PG_URL, or the file the test command's server
// fixture wrote (WD_TEST_PG_URL_FILE); empty when no server runs.
inline QString PostgresUrl()
{
    const QString url = qEnvironmentVariable("WD_TEST_PG_URL");
    if (!url.isEmpty())
        return url;
    QFile f(qEnvironmentVariable("WD_TEST_PG_URL_FILE"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll()).trimmed();
}

// Empties the PostgreSQL test database (every table the archive makes).
inline bool ResetPostgres(QString *error)
{
    const QUrl url(PostgresUrl());
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("wdtest_reset"));
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
        if (!db.open()) {
            *error = db.lastError().text();
            ok = false;
        } else {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("DROP TABLE IF EXISTS series, records, band_slots, downloads, bands, wd_schema CASCADE"));
            if (!ok)
                *error = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wdtest_reset"));
    return ok;
}

} // namespace wdtest
