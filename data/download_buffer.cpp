/*
 * Keeps the storage table a band reports and collects the content bytes of one kind at a time. The
 * table has to be stored first: PrepareDataBuffer takes the length and chunk count from it and
 * fixes the limit up to which AppendDataContent fills. Growing moves the bytes to a new shared
 * block, so a reader holding the old one keeps valid data. Accepted bytes can also go to a raw
 * file, whose failure is recorded without stopping the download.
 */
#include "data/download_buffer.h"

#include "app/band_state.h"
#include "data/data_kinds.h"

#include "protocol/frame_codec.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace wd::data {

// Needs 8 readable bytes at p. Assembling them singly makes the result independent of host byte
// order and alignment: 10 27 00 00 00 00 03 00 (hex) gives length 10000 and chunk count 3.
StorageInfoEntry DecodeStorageInfoEntry(const uint8_t *p)
{
    StorageInfoEntry e;
    e.dwLength = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    e.wReserved = uint16_t(p[4] | p[5] << 8);
    e.wChunkCount = uint16_t(p[6] | p[7] << 8);
    return e;
}

void CDataDownloadBuffer::StoreStorageInfo(const uint8_t *payload, int length)
{
    // Zeroed first, so a short reply decodes to zeros where it ends: 12 bytes fill entry 0 and the
    // length of entry 1. Bytes beyond the table are ignored.
    uint8_t table[kKindCount * 8] = {};
    if (payload && length > 0)
        std::memcpy(table, payload, std::min<size_t>(size_t(length), sizeof table));
    for (int i = 0; i < kKindCount; ++i)
        m_StorageInfo[i] = DecodeStorageInfoEntry(table + 8 * i);
}

void CDataDownloadBuffer::StoreRasInfo(const uint8_t *payload, int length)
{
    uint8_t entry[8] = {};
    if (payload && length > 0)
        std::memcpy(entry, payload, std::min<size_t>(size_t(length), sizeof entry));
    // Entries 1 to 3 keep what the last full table put there, so ComputeEraseStepTotal and
    // TotalLength would still count them.
    m_StorageInfo[0] = DecodeStorageInfoEntry(entry);
}

// Rounds up: 0 gives 0, 1 and 65536 give 1, 65537 gives 2. The sum is 64-bit because a length near
// 4 GiB would wrap in 32 bits.
static int StartedBlocks(uint32_t length) { return int((uint64_t(length) + 65535) / 65536); }

int CDataDownloadBuffer::ComputeEraseStepTotal(int eraseAllFlag) const
{
    int total = 0;
    for (int i = 0; i < kKindCount; ++i) {
        const uint32_t len = m_StorageInfo[i].dwLength;
        if (eraseAllFlag)
            total += len ? kKinds[i].eraseSteps : 0;
        else
            total += StartedBlocks(len);
    }
    return total;
}

int CDataDownloadBuffer::ComputeRasEraseStepTotal(int eraseAllFlag) const
{
    const uint32_t len = m_StorageInfo[0].dwLength;
    if (eraseAllFlag)
        return len ? kRasEraseSteps : 0;
    return StartedBlocks(len);
}

uint64_t CDataDownloadBuffer::TotalLength() const
{
    uint64_t sum = 0;
    for (const auto &e : m_StorageInfo)
        sum += e.dwLength;
    return sum;
}

const StorageInfoEntry *CDataDownloadBuffer::CurrentEntry() const
{
    return m_nCurrent >= 0 ? &m_StorageInfo[m_nCurrent] : nullptr;
}

// The first block of a kind: enough for most kinds, small enough that an
// absurd announcement costs nothing before any content arrives.
static constexpr uint32_t kFirstBlock = 256 * 1024;

bool CDataDownloadBuffer::PrepareDataBuffer(int index)
{
    m_pBuffer.reset();
    m_dwCapacity = 0;
    m_bNoMemory = false;
    m_nRawCopyError = 0;
    // An index out of range is clamped, not refused: -1 selects entry 0.
    m_nCurrent = std::clamp(index, 0, kKindCount - 1);
    const StorageInfoEntry &e = m_StorageInfo[m_nCurrent];
    // A chunk count of 0 still makes one content request.
    const uint64_t carry = uint64_t(std::max<uint16_t>(e.wChunkCount, 1)) * uint64_t(frame::kMaxPayload);
    // The cast cannot truncate, as the minimum is at most the 32-bit length.
    m_dwDeliverable = uint32_t(std::min<uint64_t>(e.dwLength, carry));
    m_dwReceived = 0;
    m_wDataTotal = 0;
    m_strRawPath.clear();
    if (m_nSaveBinFlag == 1) {
        // In the raw folder (or the current one), named by kind and local time.
        const time_t now = time(nullptr);
        struct tm lt {};
        localtime_r(&now, &lt);
        char name[64];
        std::snprintf(name, sizeof name, "%s%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d.bin", kKinds[m_nCurrent].rawPrefix,
                      lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
        m_strRawPath = m_strRawDir.empty() ? std::string(name) : m_strRawDir + '/' + name;
    }
    // A kind without data allocates nothing and still succeeds; Data() is then null.
    if (m_dwDeliverable && !Grow(std::min(m_dwDeliverable, kFirstBlock)))
        return false;
    return true;
}

bool CDataDownloadBuffer::Grow(uint32_t needed)
{
    if (needed <= m_dwCapacity)
        return true;
    // Doubling keeps the copies linear in the kind's size.
    const uint64_t want = std::max<uint64_t>(needed, uint64_t(m_dwCapacity) * 2);
    // With 1000000 deliverable bytes arriving in small pieces, the capacity goes 262144, 524288,
    // 1000000. Callers never ask for more than m_dwDeliverable, so the cap cannot fall below what
    // is needed.
    const uint32_t size = uint32_t(std::min<uint64_t>(want, m_dwDeliverable));
    uint8_t *raw = new (std::nothrow) uint8_t[size];
    if (!raw) {
        m_bNoMemory = true;
        return false;
    }
    std::shared_ptr<uint8_t[]> block(raw);
    if (m_dwReceived)
        std::memcpy(block.get(), m_pBuffer.get(), m_dwReceived);
    // The old block stays alive for as long as a writer thread still reads it.
    m_pBuffer = std::move(block);
    m_dwCapacity = size;
    return true;
}

uint32_t CDataDownloadBuffer::AppendDataContent(const uint8_t *data, uint32_t count)
{
    const StorageInfoEntry *e = CurrentEntry();
    if (!e || !data || m_bNoMemory)
        return 0;
    // The received count never passes the limit, so the subtraction cannot wrap. With 100 bytes
    // missing, a piece of 240 is cut to 100, and the return value is how the caller learns of it.
    const uint32_t accept = std::min(count, m_dwDeliverable - m_dwReceived);
    if (accept == 0)
        return 0;
    if (!Grow(m_dwReceived + accept))
        return 0;
    std::memcpy(m_pBuffer.get() + m_dwReceived, data, accept);
    m_dwReceived += accept;
    if (m_nSaveBinFlag == 1 && !m_strRawPath.empty())
        AppendRawCopy(data, accept);
    return accept;
}

void CDataDownloadBuffer::AppendRawCopy(const uint8_t *data, uint32_t count)
{
    if (m_nRawCopyError)
        return; // the copy is already known to be incomplete
    errno = 0;
    // Opened and closed for each piece, so between calls no file handle is left to release.
    FILE *f = std::fopen(m_strRawPath.c_str(), "ab+");
    if (!f) {
        m_nRawCopyError = errno ? errno : EIO;
        return;
    }
    errno = 0;
    const bool wrote = std::fwrite(data, 1, count, f) == count;
    // The first failure is the one kept. errno is cleared before each call so that a stale value
    // is not taken for its error, and EIO stands in when a failure sets none.
    int err = wrote ? 0 : (errno ? errno : EIO);
    errno = 0;
    if (std::fflush(f) != 0 && !err)
        err = errno ? errno : EIO;
    errno = 0;
    if (std::fclose(f) != 0 && !err)
        err = errno ? errno : EIO;
    m_nRawCopyError = err;
}

void CDataDownloadBuffer::AddToDataTotal(const uint8_t *data, int count)
{
    // Wraps modulo 65536: 0xFFFF plus a byte of 2 gives 1. Every byte passed counts, whether or
    // not AppendDataContent accepted it.
    uint16_t sum = m_wDataTotal;
    for (int i = 0; i < count; ++i)
        sum = uint16_t(sum + data[i]);
    m_wDataTotal = sum;
}

CDataDownloadBuffer &DataBuffer(CBandState &band) { return band.Attached<CDataDownloadBuffer>(); }

} // namespace wd::data
