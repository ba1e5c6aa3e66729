#pragma once
// What a transfer broken by one of wr2sim's faults left behind, checked the
// same way for the window and for wrendesk-cli: the data files against those
// of the complete retry, and the frames in wr2sim's trace.
#include <QMap>
#include <QString>
#include <QStringList>
#include <cctype>
#include <cstdint>
#include <string>

namespace simtest {

// The data lines of a CSV file; whether it was closed with its trailer and
// marked incomplete.
QStringList DataLines(const QString &path, bool *closed, bool *incomplete);

// The CSV files of `dir` by the part of their name after the time stamp.
QMap<QString, QString> FilesByKind(const QString &dir);

// The files of a cut transfer in `cutDir` against the `kinds` files of the
// complete one in `fullDir`: each is closed, holds only records that arrived
// and, unless marked incomplete, all of them. `completed`: the fault did not
// keep the transfer from completing, so every file is whole.
void ExpectCutFilesTrue(const QString &cutDir, const QString &fullDir, int kinds, bool completed);

// Frames of `code` the band sent ("TX 7D ..." lines of the trace).
int BandSent(const QString &tracePath, uint8_t code);

// Whether the host sent a frame of `code` ("RX 7E ..." lines of the trace).
bool HostSent(const QString &tracePath, uint8_t code);
// Frames of `code` the host sent.
int HostFrames(const QString &tracePath, uint8_t code);

// A matrix row's gtest name: its `name` with every character that is not a
// letter or digit made '_'.
template <class Info>
std::string RowName(const Info &info)
{
    std::string s;
    for (const char *c = info.param.name; *c; ++c)
        s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return s;
}

} // namespace simtest
