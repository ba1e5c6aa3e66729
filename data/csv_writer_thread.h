#pragma once
// The CSV writer thread of one downloaded kind: turns the records between its
// read position and the write position into CSV lines while the
// user-interface thread keeps receiving, and completes the file (trailer,
// close, deletion of an empty file) once its run flag is cleared.
//
// The run flag and the two positions are atomics: each guards one integer,
// which is all the locks around them ever protected. The bytes below the
// write position are never written again while the thread runs, so they are
// read without a lock. The block itself may be replaced when the download
// buffer grows: the new block arrives with the write position that covers
// it, under one small lock, and holds every byte the old one held.
//
// The thread is woken when kWakeBytes wait (or the run flag clears), and
// otherwise drains what is there every 200 ms: one file write per batch.
//
// A file counts as written only when every write, the flush and the close
// succeeded: Failed() tells the user-interface thread after the thread ended.
#include "data/record_format.h"
#include "params/csv_file.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace wd::data {

// The last line of a file whose kind did not arrive completely.
QByteArray IncompleteMark(uint32_t received, uint32_t announced);

class CCsvWriterThread {
public:
    static constexpr uint32_t kWakeBytes = 16 * 1024;

    struct Setup {
        std::shared_ptr<const uint8_t[]> data; // the kind's download buffer
        RecordLayout layout = RecordLayout::Seconds;
        std::unique_ptr<CCSVFile> file;     // already open, header written
        std::string serialNo;               // for the trailer
        const char *closeLog = nullptr;     // logged before the trailer
        const char *kindCloseLog = nullptr; // logged after the trailer
        std::function<void()> onDone;       // called on the thread as its last act
    };

    CCsvWriterThread() = default;
    ~CCsvWriterThread(); // stops and joins
    CCsvWriterThread(const CCsvWriterThread &) = delete;
    CCsvWriterThread &operator=(const CCsvWriterThread &) = delete;

    // Sets the run flag, puts both positions at the buffer start and starts
    // the thread.
    void Start(Setup setup);
    // The user-interface thread accepted `count` more bytes into the buffer;
    // `block` is the buffer's block now (it may have grown into a new one).
    void AdvanceWritePosition(uint32_t count, std::shared_ptr<const uint8_t[]> block = nullptr);
    // The kind did not arrive completely: the file gets a last line after its
    // trailer saying so. Call before StopRunning.
    void MarkIncomplete(uint32_t received, uint32_t announced);
    // Clears the run flag: the thread drains what is there and completes the file.
    void StopRunning();
    // Waits for the thread to end (it ends by itself after StopRunning).
    void Join();

    bool IsRunFlagSet() const { return m_bRun.load(); }
    uint32_t ReadPosition() const { return m_dwRead.load(); }
    uint32_t WritePosition() const { return m_dwWrite.load(); }
    // Record lines written so far (header and trailer not counted).
    uint32_t RecordsWritten() const { return m_dwRecords.load(); }
    // Path of the file that remained after closing (empty when it was deleted).
    std::string KeptFile() const;
    // The file being written (known from the start).
    QString FilePath() const { return m_strPath; }
    // Some write failed (known while the thread runs) or, after Join, the
    // flush or the close failed (errno in ErrorCode()).
    bool Failed() const { return m_nError.load() != 0; }
    int ErrorCode() const { return m_nError.load(); }

private:
    void Run();
    void Drain(int recordSize);
    void CloseFile();

    Setup m_setup;
    std::thread m_thread;
    std::atomic<bool> m_bRun{false};
    std::atomic<uint32_t> m_dwRead{0};
    std::atomic<uint32_t> m_dwWrite{0};
    std::atomic<uint32_t> m_dwRecords{0};
    std::atomic<int> m_nError{0};
    std::atomic<bool> m_bIncomplete{false};
    uint32_t m_dwMarkReceived = 0, m_dwMarkAnnounced = 0; // set before the run flag clears
    std::mutex m_dataMutex;
    std::shared_ptr<const uint8_t[]> m_pData;
    QString m_strPath;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    mutable std::mutex m_keptMutex;
    std::string m_strKept;
    CLocalTimeFormatter m_time;
};

} // namespace wd::data
