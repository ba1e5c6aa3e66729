#pragma once
// The archive: every download of every band, kept in one database beside the
// CSV files (never instead of them). SQLite at "archive.sqlite" in the
// working folder by default, or a PostgreSQL server named by a connection URL
// (several stations importing into one archive).
//
// Records are keyed by band, record kind, the band's time stamp and, where
// one second holds several records (motion, RAS), a sub-key from the record
// itself: a record that two downloads both carry is stored once. One download
// is imported in one transaction: all of it or nothing.
//
// Threads: a CArchive is used on the thread that opened it (Qt SQL's rule for
// a connection); open one per thread. Different CArchive objects, in one
// process or in several, may use the same archive at once.
#include "data/plot_series.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

namespace wd::archive {

// The kinds a download brings. The values are those stored in the archive:
// the download's kind index, and 4 for the RAS log.
enum class RecordKind { Seconds = 0, Motion = 1, Minutes = 2, User = 3, Ras = 4 };

// "1s", "96ms", "1m", "user", "ras" (command line, JSON).
const char *KindKey(RecordKind kind);
bool KindByKey(const QString &key, RecordKind *kind);
// Bytes of one record of the kind, as the band stores it.
int KindRecordSize(RecordKind kind);

// How the program finds its archive: [Archive] in WrenDesk.ini.
//   Database=   empty: archive.sqlite in the working folder; a file path; or
//               postgresql://user:password@host:port/dbname
//   Motion=     1 keeps the 96-millisecond motion records too (default 0)
//   Enabled=    0 imports nothing after a download (default 1)
struct ArchiveSettings {
    bool enabled = true;
    bool keepMotion = false;
    QString location; // path or connection URL, never empty
};
ArchiveSettings ReadArchiveSettings(const QString &iniFile, const QString &workDir);
// The default location: archive.sqlite in `workDir`.
QString DefaultArchivePath(const QString &workDir);

// One band in the archive.
struct BandSummary {
    QString serialNo;
    qint64 firstRecordMs = 0; // milliseconds since 1970 UTC
    qint64 lastRecordMs = 0;
    qint64 records = 0;        // every kind
    qint64 lastDownloadMs = 0; // closing time of the newest download imported
};

// The records of one kind of one download, as the band stores them: whole
// records back to back (a CSV file read back is turned into the same bytes).
struct KindRecords {
    RecordKind kind = RecordKind::Seconds;
    bool siMode = false; // 1-second and 1-minute: the last three columns are the circumstance index
    QByteArray data;
};

// One download of one band.
struct DownloadRecords {
    QString serialNo;
    qint64 downloadedMs = 0; // the download's closing time (the files' trailer)
    QString source;          // where it came from (file names), kept with the download
    QVector<KindRecords> kinds;
};

struct ImportResult {
    qint64 taken = 0; // records offered
    qint64 added = 0; // records the archive did not hold yet
    QVector<qint64> addedByKind; // per entry of DownloadRecords::kinds
};

// One CSV file of a download read back (by its header; both SIModes; a file
// marked "*incomplete", or cut without its trailer, is taken as far as it
// goes).
struct CsvDownloadFile {
    QString path;
    QString serialNo;
    qint64 closedMs = 0; // trailer's time stamp, 0 when the file has none
    bool incomplete = false;
    KindRecords records;
    qint64 rowsTaken = 0;
    qint64 rowsSkipped = 0; // lines that are not records of the kind
};
bool ReadDownloadCsv(const QString &path, CsvDownloadFile *out, QString *error);
// The same; without `motionRecords` a 96-millisecond file's record lines are
// only counted (all of them as rowsSkipped, its records left empty).
bool ReadDownloadCsv(const QString &path, CsvDownloadFile *out, QString *error, bool motionRecords);

// What `archive import` reports per file.
struct FileImportReport {
    QString path;
    qint64 rowsTaken = 0;
    qint64 rowsSkipped = 0;
    qint64 added = 0; // records new to the archive (the file's share of its download)
    bool ok = false;
    QString error;
};

class CArchive {
public:
    ~CArchive();
    CArchive(const CArchive &) = delete;
    CArchive &operator=(const CArchive &) = delete;

    // Opens (creating and migrating as needed) the archive at `location`: a
    // file path (SQLite, created readable by its owner only) or a
    // postgresql:// URL. Null with `error` set when it cannot be used.
    static std::unique_ptr<CArchive> Open(const QString &location, QString *error);

    bool IsPostgres() const;
    QString Location() const;
    int SchemaVersion() const;

    // Imports one download in one transaction. False (and the archive as it
    // was) on any failure.
    bool Import(const DownloadRecords &download, ImportResult *result, QString *error);
    // Reads the files and imports them, one transaction per download (files
    // whose names share "<serial>_<time>" are one download). Motion records
    // are left out unless `keepMotion`. False when any file failed; each
    // file's outcome in `reports`.
    // With `oneDownload` the files are one download whatever their names say
    // (a download's files are named by the second each was begun in).
    bool ImportFiles(const QStringList &paths, bool keepMotion, QList<FileImportReport> *reports,
                     QString *error, bool oneDownload = false);

    QList<BandSummary> Bands(QString *error = nullptr) const;
    // Local dates on which the band has records, ascending.
    QList<QDate> Days(const QString &serialNo, QString *error = nullptr) const;

    // The band's 1-second (or 1-minute) records with fromMs <= time <= toMs
    // as a plot draws them. An empty range is no error.
    bool LoadSeries(const QString &serialNo, qint64 fromMs, qint64 toMs, RecordKind kind,
                    wd::data::PlotSeries *out, QString *error) const;

    // The band's records of `kind` with fromMs <= time <= toMs, in time
    // order, as whole records (the download's bytes).
    struct StoredRecord {
        qint64 stamp = 0; // the band's seconds since 1970 UTC
        bool siMode = false;
        QByteArray data;
    };
    bool LoadRecords(const QString &serialNo, qint64 fromMs, qint64 toMs, RecordKind kind,
                     QVector<StoredRecord> *out, QString *error) const;

    enum class ExportFormat { Csv, Jsonl };
    // Writes the records as the download's own CSV file (header, record lines,
    // trailer) or as JSON lines (one object per record, the CSV's column
    // names as keys). False with `error` when the band is unknown or the
    // device fails.
    bool Export(const QString &serialNo, qint64 fromMs, qint64 toMs, RecordKind kind, ExportFormat format,
                class QIODevice *out, QString *error) const;

private:
    struct Impl;
    explicit CArchive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace wd::archive
