#include "data/csv_writer_thread.h"

#include "app/log.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace wd::data {

QByteArray IncompleteMark(uint32_t received, uint32_t announced)
{
    // In the trailer's style: a line starting with "*", name/value pairs.
    return QByteArray(kIncompletePrefix) + "received bytes," + QByteArray::number(received) + ",announced bytes," +
        QByteArray::number(announced) + "\n";
}

CCsvWriterThread::~CCsvWriterThread()
{
    StopRunning();
    Join();
}

void CCsvWriterThread::Start(Setup setup)
{
    Join();
    m_setup = std::move(setup);
    m_dwRead.store(0);
    m_dwWrite.store(0);
    m_dwRecords.store(0);
    m_nError.store(0);
    m_bIncomplete.store(false);
    m_strPath = m_setup.file ? m_setup.file->FileName() : QString();
    {
        std::lock_guard lk(m_dataMutex);
        m_pData = m_setup.data;
    }
    {
        std::lock_guard lk(m_keptMutex);
        m_strKept.clear();
    }
    m_bRun.store(true);
    m_thread = std::thread([this] { Run(); });
}

void CCsvWriterThread::AdvanceWritePosition(uint32_t count, std::shared_ptr<const uint8_t[]> block)
{
    uint32_t write;
    {
        std::lock_guard lk(m_dataMutex);
        if (block)
            m_pData = std::move(block);
        write = m_dwWrite.fetch_add(count) + count;
    }
    // The thread is woken once a batch waits, not for every payload: a wake
    // per frame costs the receiving thread two futex calls and the writer
    // one write per frame. Less waits for the thread's own timeout.
    if (write - m_dwRead.load() < kWakeBytes)
        return;
    std::lock_guard lk(m_wakeMutex);
    m_wake.notify_one();
}

void CCsvWriterThread::MarkIncomplete(uint32_t received, uint32_t announced)
{
    m_dwMarkReceived = received;
    m_dwMarkAnnounced = announced;
    m_bIncomplete.store(true);
}

void CCsvWriterThread::StopRunning()
{
    m_bRun.store(false);
    std::lock_guard lk(m_wakeMutex);
    m_wake.notify_one();
}

void CCsvWriterThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::string CCsvWriterThread::KeptFile() const
{
    std::lock_guard lk(m_keptMutex);
    return m_strKept;
}

void CCsvWriterThread::Run()
{
    const int size = RecordSize(m_setup.layout);
    for (;;) {
        // The flag is read before the drain: once it is seen cleared, the
        // drain that follows sees every byte accepted before it was cleared.
        const bool run = m_bRun.load();
        Drain(size);
        if (!run)
            break;
        std::unique_lock lk(m_wakeMutex);
        m_wake.wait_for(lk, std::chrono::milliseconds(200),
                        [&] { return !m_bRun.load() || m_dwWrite.load() - m_dwRead.load() >= kWakeBytes; });
    }
    CloseFile();
    if (m_setup.onDone)
        m_setup.onDone();
}

void CCsvWriterThread::Drain(int recordSize)
{
    std::shared_ptr<const uint8_t[]> data;
    uint32_t write;
    {
        std::lock_guard lk(m_dataMutex);
        data = m_pData;
        write = m_dwWrite.load();
    }
    const uint8_t *base = data.get();
    CCSVFile *file = m_setup.file.get();
    if (!base || !file)
        return;
    uint32_t read = m_dwRead.load();
    // Lines are collected into blocks so the file sees one write per block.
    constexpr size_t kBlock = 64 * 1024;
    std::string block;
    block.reserve(kBlock + kMaxLineLength);
    uint32_t linesInBlock = 0;
    auto flush = [&] {
        if (linesInBlock) {
            // The first failed write is published at once, so that the
            // transfer can stop before it fetches more for a lost file.
            if (!file->WriteLines(block.data(), block.size(), linesInBlock) && m_nError.load() == 0)
                m_nError.store(file->ErrorCode() ? file->ErrorCode() : EIO);
            m_dwRecords.fetch_add(linesInBlock);
        }
        block.clear();
        linesInBlock = 0;
        m_dwRead.store(read);
    };
    char line[kMaxLineLength];
    // A record still split across payloads waits for the rest of its bytes.
    while (write - read >= uint32_t(recordSize)) {
        const int n = FormatRecordLine(m_setup.layout, base + read, line, m_time);
        if (n > 0) {
            block.append(line, size_t(n));
            ++linesInBlock;
        }
        read += uint32_t(recordSize);
        if (block.size() >= kBlock)
            flush();
    }
    flush();
}

void CCsvWriterThread::CloseFile()
{
    CCSVFile *file = m_setup.file.get();
    if (!file)
        return;
    if (m_setup.closeLog)
        LogPrintf("%s", m_setup.closeLog);
    file->WriteLine(QByteArray::fromStdString(FormatTrailer(m_setup.serialNo, time(nullptr))));
    if (m_bIncomplete.load())
        file->WriteLine(IncompleteMark(m_dwMarkReceived, m_dwMarkAnnounced));
    if (m_setup.kindCloseLog)
        LogPrintf("%s", m_setup.kindCloseLog);
    const QString name = file->FileName();
    if (!file->Close())
        m_nError.store(file->ErrorCode());
    std::lock_guard lk(m_keptMutex);
    m_strKept = QFile::exists(name) ? QFile::encodeName(name).toStdString() : std::string();
}

} // namespace wd::data
