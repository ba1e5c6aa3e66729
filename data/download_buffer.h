#pragma once
// A band's download buffer: its storage information table and the bytes of
// the one kind being downloaded (stored data or the RAS log). One per band
// session, attached to its CBandState (DataBuffer); the walks fill it on the
// user-interface thread while their CSV writer thread reads what is below the
// received count.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CBandState;

namespace wd::data {

// One entry of the storage information table (8 bytes on the wire).
struct StorageInfoEntry {
    uint32_t dwLength = 0;    // stored bytes of the kind
    uint16_t wReserved = 0;   // not used by the host
    uint16_t wChunkCount = 0; // content requests the band expects
};

class CDataDownloadBuffer {
public:
    CDataDownloadBuffer() = default;
    CDataDownloadBuffer(const CDataDownloadBuffer &) = delete;
    CDataDownloadBuffer &operator=(const CDataDownloadBuffer &) = delete;

    // Copies the reply to "get storage data information" (four 8-byte
    // entries); a short payload leaves the missing entries zero.
    void StoreStorageInfo(const uint8_t *payload, int length);
    // Copies the reply to "get storage system LOG information" into entry 0.
    void StoreRasInfo(const uint8_t *payload, int length);

    // Erase steps the band will report for the whole table: with
    // "EraseAllFlag" set the fixed count of every kind holding data, otherwise
    // the number of started 64 KiB blocks.
    int ComputeEraseStepTotal(int eraseAllFlag) const;
    // The same for the RAS log held in entry 0.
    int ComputeRasEraseStepTotal(int eraseAllFlag) const;
    uint64_t TotalLength() const;

    // Frees the previous block, clears the received count and the running
    // data total, makes entry i current and, with "SaveBinFlag" 1, names a
    // fresh raw copy file. The block is not allocated at the announced length
    // (a band may announce up to 4 GiB): it starts small and grows as content
    // arrives, never beyond what the announced chunk count can carry. False
    // when even the first block cannot be had.
    bool PrepareDataBuffer(int index);
    // Accepts at most the bytes still missing from the current entry (and
    // what its chunk count can carry), copies them in, appends them to the raw
    // copy file when one is kept, and returns how many were accepted. A block
    // that cannot grow accepts nothing and sets NoMemory(); a raw copy that
    // cannot be written sets RawCopyError().
    uint32_t AppendDataContent(const uint8_t *data, uint32_t count);
    // Most bytes the current entry can deliver: its length, bounded by its
    // chunk count (at least one request) times the largest content payload.
    uint32_t Deliverable() const { return m_dwDeliverable; }
    uint32_t Capacity() const { return m_dwCapacity; }
    bool NoMemory() const { return m_bNoMemory; }
    int RawCopyError() const { return m_nRawCopyError; }

    // The running data total of content payloads since PrepareDataBuffer.
    void AddToDataTotal(const uint8_t *data, int count);
    uint16_t DataTotal() const { return m_wDataTotal; }
    void ResetDataTotal() { m_wDataTotal = 0; }

    const StorageInfoEntry &Entry(int index) const { return m_StorageInfo.at(index); }
    void SetEntry(int index, const StorageInfoEntry &e) { m_StorageInfo.at(index) = e; }
    void ClearEntry(int index) { m_StorageInfo.at(index) = {}; }
    int CurrentIndex() const { return m_nCurrent; }
    // The current entry, or nullptr before the first PrepareDataBuffer.
    const StorageInfoEntry *CurrentEntry() const;
    const uint8_t *Data() const { return m_pBuffer.get(); }
    // The block itself, shared: a CSV writer thread keeps it alive while it
    // drains, even if growing or the next PrepareDataBuffer replaces it.
    std::shared_ptr<const uint8_t[]> SharedData() const { return m_pBuffer; }
    uint32_t Received() const { return m_dwReceived; }
    const std::string &RawCopyPath() const { return m_strRawPath; }

    // Copy of the configuration flag; 1 keeps a raw copy of every download.
    int m_nSaveBinFlag = 0;
    // The folder of the raw copies; empty: the current folder. Bands
    // downloaded at the same time in one process each name their own.
    std::string m_strRawDir;
    // Erase steps of the last table received (kept for the erase walks).
    int m_nEraseStepTotal = 0;

private:
    std::array<StorageInfoEntry, 4> m_StorageInfo{};
    bool Grow(uint32_t needed);
    void AppendRawCopy(const uint8_t *data, uint32_t count);

    std::shared_ptr<uint8_t[]> m_pBuffer;
    uint32_t m_dwCapacity = 0;
    uint32_t m_dwDeliverable = 0;
    bool m_bNoMemory = false;
    int m_nRawCopyError = 0;
    uint32_t m_dwReceived = 0;
    uint16_t m_wDataTotal = 0;
    int m_nCurrent = -1;
    std::string m_strRawPath;
};

// Decodes one little-endian 8-byte storage information entry.
StorageInfoEntry DecodeStorageInfoEntry(const uint8_t *p);

// The download buffer of the band `band`.
CDataDownloadBuffer &DataBuffer(CBandState &band);

} // namespace wd::data
