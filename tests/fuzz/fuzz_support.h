#pragma once
// Shared pieces of the fuzz targets. Every target is one
// LLVMFuzzerTestOneInput; libFuzzer drives it in the fuzz build, and
// replay_main.cpp runs it over the committed corpus in the normal build.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace wdfuzz {

// A QCoreApplication for targets that use timers, queued calls or QObjects;
// created on first use and kept for the whole process.
void EnsureApp();

// A private scratch folder for the process (removed at exit).
const QString &ScratchDir();

// Writes `size` bytes to `path`, replacing it. False when it cannot.
bool WriteFile(const QString &path, const uint8_t *data, size_t size);

// Number of entries (files and folders, hidden ones included) in `dir`.
int EntryCount(const QString &dir);

// A failed property: prints the reason and aborts, which libFuzzer reports
// as a crash and the replay as a failed test.
[[noreturn]] void Fail(const char *what, const char *file, int line);

// Cuts an input into pieces of varying length, as bytes arrive from a port
// or a socket. The lengths come from a small generator seeded by the input's
// own first byte, so a given input always splits the same way.
class Splitter {
public:
    Splitter(const uint8_t *data, size_t size, size_t maxPiece = 64);
    // The next piece; false once the input is used up.
    bool Next(const uint8_t **piece, size_t *length);
    // A yes/no decision from the same generator (nested feeds, flags).
    bool Coin();

private:
    uint32_t Rand();
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
    size_t m_max;
    uint32_t m_state;
};

} // namespace wdfuzz

#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::wdfuzz::Fail(#cond, __FILE__, __LINE__);                                                                 \
    } while (0)
