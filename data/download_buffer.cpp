#include "data/download_buffer.h"

#include "app/app_core.h"
#include "data/data_kinds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace wd::data {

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
    m_StorageInfo[0] = DecodeStorageInfoEntry(entry);
}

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

void CDataDownloadBuffer::PrepareDataBuffer(int index)
{
    m_pBuffer.reset();
    m_nCurrent = std::clamp(index, 0, kKindCount - 1);
    const uint32_t len = m_StorageInfo[m_nCurrent].dwLength;
    if (len)
        m_pBuffer = std::shared_ptr<uint8_t[]>(new uint8_t[len]);
    m_dwReceived = 0;
    m_wDataTotal = 0;
    m_strRawPath.clear();
    if (m_nSaveBinFlag == 1) {
        // Relative to the current folder, named by kind and local time.
        const time_t now = time(nullptr);
        struct tm lt{};
        localtime_r(&now, &lt);
        char name[64];
        std::snprintf(name, sizeof name, "%s%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d.bin", kKinds[m_nCurrent].rawPrefix,
                      lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
        m_strRawPath = name;
    }
}

uint32_t CDataDownloadBuffer::AppendDataContent(const uint8_t *data, uint32_t count)
{
    const StorageInfoEntry *e = CurrentEntry();
    if (!e || !data)
        return 0;
    const uint32_t accept = std::min(count, e->dwLength - m_dwReceived);
    if (accept == 0)
        return 0;
    std::memcpy(m_pBuffer.get() + m_dwReceived, data, accept);
    m_dwReceived += accept;
    if (m_nSaveBinFlag == 1 && !m_strRawPath.empty()) {
        // A raw copy that cannot be written is skipped for this payload; the
        // CSV files are what the user relies on.
        if (FILE *f = std::fopen(m_strRawPath.c_str(), "ab+")) {
            std::fwrite(data, 1, accept, f);
            std::fclose(f);
        }
    }
    return accept;
}

void CDataDownloadBuffer::AddToDataTotal(const uint8_t *data, int count)
{
    uint16_t sum = m_wDataTotal;
    for (int i = 0; i < count; ++i)
        sum = uint16_t(sum + data[i]);
    m_wDataTotal = sum;
}

CDataDownloadBuffer &DataBuffer(CWrenDeskCore &core) { return core.Attached<CDataDownloadBuffer>(); }

} // namespace wd::data
