/*
 * Checks what an interrupted transfer left behind by comparing its CSV files with those of a
 * complete one, and counts frames in a text trace. FilesByKind pairs the files of the two
 * directories, DataLines splits each into records and end markers, and ExpectCutFilesTrue requires
 * the cut records to be a prefix of the full ones.
 */
#include "tests/support/fault_checks.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace simtest {

QStringList DataLines(const QString &path, bool *closed, bool *incomplete)
{
    QFile f(path);
    QStringList data;
    *closed = *incomplete = false;
    if (!f.open(QIODevice::ReadOnly))
        return data;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Starts at 1 to skip the heading line. Heading, a, b, "*incomplete,..", "*serial number,.."
    // gives data a and b with both flags set.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].startsWith(QStringLiteral("*serial number,")))
            *closed = true;
        else if (lines[i].startsWith(QStringLiteral("*incomplete,")))
            *incomplete = true;
        else if (!*closed)
            data << lines[i];
    }
    return data;
}

QMap<QString, QString> FilesByKind(const QString &dir)
{
    QMap<QString, QString> out;
    // The key keeps the underscore: "x_1_hr.csv" is filed under "_hr.csv". Two files with the same
    // ending share a key, and the later insert replaces the earlier.
    for (const QString &name : QDir(dir).entryList({QStringLiteral("*.csv")}, QDir::Files))
        out.insert(name.mid(name.lastIndexOf(u'_')), QDir(dir).filePath(name));
    return out;
}

void ExpectCutFilesTrue(const QString &cutDir, const QString &fullDir, int kinds, bool completed)
{
    const QMap<QString, QString> cut = FilesByKind(cutDir), full = FilesByKind(fullDir);
    // A failed ASSERT_ returns from this function only; the calling test goes on.
    ASSERT_EQ(full.size(), kinds);
    for (auto it = cut.cbegin(); it != cut.cend(); ++it) {
        SCOPED_TRACE(it.value().toStdString());
        ASSERT_TRUE(full.contains(it.key()));
        bool closed = false, incomplete = false, fullClosed = false, fullIncomplete = false;
        const QStringList got = DataLines(it.value(), &closed, &incomplete);
        const QStringList all = DataLines(full[it.key()], &fullClosed, &fullIncomplete);
        EXPECT_TRUE(fullClosed && !fullIncomplete);
        EXPECT_TRUE(closed) << "a file cut short is closed with its trailer";
        // A prefix is enough for a cut file: 3 records are compared with the first 3 of 10.
        ASSERT_LE(got.size(), all.size());
        EXPECT_EQ(got, all.mid(0, got.size())) << "only records that arrived";
        if (!incomplete) {
            EXPECT_EQ(got.size(), all.size()) << "a file not marked incomplete holds the whole kind";
        }
        if (completed) {
            EXPECT_FALSE(incomplete);
        }
    }
    if (completed) {
        EXPECT_EQ(cut.size(), full.size());
    }
}

namespace {

// Lines "<time> <band> RX 7E 04 00 0C ..": after the start byte come two
// length bytes, then the code.
int CountFrames(const QString &tracePath, const QByteArray &marker, uint8_t code)
{
    QFile f(tracePath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray hex = QByteArray::number(code, 16).toUpper().rightJustified(2, '0');
    int n = 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype at = line.indexOf(marker);
        // The 6 skips two length bytes written as "04 00 ", so in " RX 7E 04 00 0C" the two
        // characters compared are "0C". This is why the code is padded to two upper-case digits.
        if (at >= 0 && line.mid(at + marker.size() + 6, 2) == hex)
            ++n;
    }
    return n;
}

} // namespace

int BandSent(const QString &tracePath, uint8_t code) { return CountFrames(tracePath, " TX 7D ", code); }

bool HostSent(const QString &tracePath, uint8_t code) { return CountFrames(tracePath, " RX 7E ", code) > 0; }

int HostFrames(const QString &tracePath, uint8_t code) { return CountFrames(tracePath, " RX 7E ", code); }

} // namespace simtest
