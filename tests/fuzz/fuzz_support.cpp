/*
 * Holds the process-wide state that fuzz targets reuse from one input to the next, and cuts an
 * input into repeatable pieces. The application object and the scratch folder are made on first
 * use and shared by later inputs, so files a target leaves there are still present for the next
 * one. Next and Coin draw from one generator, so the order in which a target calls them also
 * shapes the split.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace wdfuzz {

void EnsureApp()
{
    if (QCoreApplication::instance())
        return;
    // Static because QCoreApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "wd-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv); // lives until exit
    (void)app;
}

const QString &ScratchDir()
{
    static std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/wd-fuzz-XXXXXX"));
        if (!d->isValid())
            Fail("no scratch folder", __FILE__, __LINE__);
        return d;
    }();
    static const QString path = dir->path();
    return path;
}

bool WriteFile(const QString &path, const uint8_t *data, size_t size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // An empty input writes nothing and still succeeds: n is 0, equal to size, and the file is
    // left empty.
    const qint64 n = size ? f.write(reinterpret_cast<const char *>(data), qint64(size)) : 0;
    return n == qint64(size);
}

int EntryCount(const QString &dir)
{
    return int(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size());
}

void Fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

// A maxPiece of 0 becomes 1, as Rand() % 0 is undefined. The seed is never 0, a state xorshift
// cannot leave, and data[0] is not read when size is 0.
Splitter::Splitter(const uint8_t *data, size_t size, size_t maxPiece)
    : m_data(data), m_size(size), m_max(maxPiece ? maxPiece : 1), m_state(size ? 0x9E3779B9u ^ data[0] : 1u)
{}

uint32_t Splitter::Rand()
{
    // xorshift32: cheap and the same on every platform.
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
}

bool Splitter::Next(const uint8_t **piece, size_t *length)
{
    if (m_pos >= m_size)
        return false;
    // With m_max 48, a draw of 100 gives 1 + 100 % 48 = 5 bytes; the last piece is cut to what
    // remains.
    size_t n = 1 + Rand() % m_max;
    if (n > m_size - m_pos)
        n = m_size - m_pos;
    *piece = m_data + m_pos;
    *length = n;
    m_pos += n;
    return true;
}

bool Splitter::Coin() { return (Rand() & 1u) != 0; }

} // namespace wdfuzz
