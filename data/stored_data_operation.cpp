#include "data/stored_data_operation.h"

#include "app/app_core.h"
#include "app/band_state.h"
#include "app/log.h"
#include "app/message_box.h"
#include "app/queued_call.h"
#include "data/data_kinds.h"
#include "protocol/data_protocol.h"
#include "data/download_buffer.h"
#include "data/download_hook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <ctime>

namespace wd::data {

namespace {
// Keeps a band-supplied serial number from steering the file name: it is
// used as one path component, never as a path.
QString FileNameSafe(const QString &serial)
{
    QString s = serial;
    for (QChar &c : s) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == '/' || u == '\\' || u == ':' || u == '*' || u == '?' || u == '"' || u == '<' || u == '>' ||
            u == '|')
            c = QLatin1Char('_');
    }
    if (s.startsWith(QLatin1Char('.')))
        s[0] = QLatin1Char('_');
    return s;
}
} // namespace

CStoredDataOperation::CStoredDataOperation(CWrenDeskCore &core, IDataHost &host, Config config, QObject *parent)
    : QObject(parent), m_core(core), m_host(host), m_cfg(std::move(config))
{
    m_elapsedTimer.setInterval(500);
    connect(&m_elapsedTimer, &QTimer::timeout, this, [this] { emit elapsedChanged(m_startTick.elapsed()); });
}

CStoredDataOperation::~CStoredDataOperation()
{
    // Leaving the view: the writer completes its file with what it has.
    StopTimers();
    if (m_pWriter) {
        if (m_bTransferring)
            m_pWriter->MarkIncomplete(m_dwSendSize, m_dwLength);
        m_pWriter->StopRunning();
        m_pWriter->Join();
    }
}

void CStoredDataOperation::NoteFault(TransferFault fault, const QString &file, int err)
{
    m_bFailed = true;
    if (m_eFault != TransferFault::None)
        return;
    m_eFault = fault;
    m_strFaultFile = file;
    m_nFaultError = err;
}

void CStoredDataOperation::PostFailureBox(const QString &text)
{
    // The band's own boxes, as they are when the box comes up.
    QMetaObject::invokeMethod(
        this, [this, text] { MessageBoxTextVia(m_host.Band().m_pBoxes, text, wd::MB_OK | wd::MB_ICONSTOP); },
        Qt::QueuedConnection);
}

void CStoredDataOperation::AbortKind(TransferFault fault, const QString &file, int err)
{
    LogPrintf("Kind %d failed (%d), download stopped\r\n", m_nIndex, int(fault));
    NoteFault(fault, file, err);
    if (m_pWriter)
        m_pWriter->MarkIncomplete(m_dwSendSize, m_dwLength);
    FailTransfer(true);
    PostFailureBox(WriteFailureText(file, err));
    if (m_pWriter)
        m_pWriter->StopRunning(); // its end reports the kind, which ends the walk
    else
        OnWalkEnd();
}

uint8_t CStoredDataOperation::KindCode(int index) const
{
    if (m_cfg.ras)
        return kRasKindCode;
    return kKinds[std::clamp(index, 0, kKindCount - 1)].code;
}

bool CStoredDataOperation::WriterRunning() const { return m_pWriter && m_pWriter->IsRunFlagSet(); }

void CStoredDataOperation::SetStatus(const QString &text)
{
    m_strStatus = text;
    emit statusChanged(text);
}

void CStoredDataOperation::SetProgress(int percent)
{
    m_nProgress = std::clamp(percent, 0, 100);
    emit progressChanged(m_nProgress);
}

void CStoredDataOperation::StartElapsedTimer()
{
    m_startTick.start();
    m_elapsedTimer.start();
}

void CStoredDataOperation::StopTimers() { m_elapsedTimer.stop(); }

void CStoredDataOperation::SetBusy(bool busy) { m_host.Band().m_bBusy = busy ? 1 : 0; }

QString CStoredDataOperation::CsvPath(int index) const
{
    const QString dir =
        m_strDataDir.isEmpty() ? QDir(m_core.m_strWorkDir).filePath(QStringLiteral("data")) : m_strDataDir;
    const char *suffix = m_cfg.ras ? "_exc.csv" : kKinds[index].csvSuffix;
    const QString name = FileNameSafe(m_host.Band().m_strSerialNo) + QLatin1Char('_') +
        QString::fromStdString(FileTimeStamp(time(nullptr))) + QLatin1String(suffix);
    return QDir(dir).filePath(name);
}

// ---------------------------------------------------------------- transfer

void CStoredDataOperation::vResetGetDataView(bool changeStatus)
{
    if (changeStatus)
        SetStatus(m_cfg.transferRunning);
    const StorageInfoEntry *e = DataBuffer(m_host.Band()).CurrentEntry();
    m_nProgressDivisor = (e && e->wChunkCount) ? e->wChunkCount : 100;
    SetProgress(0);
    StopTimers();
}

void CStoredDataOperation::PrepareBuffer(int index)
{
    DataBuffer(m_host.Band()).m_nSaveBinFlag = m_core.m_nSaveBinFlag;
    DataBuffer(m_host.Band()).PrepareDataBuffer(index);
    m_host.ResetDataTotal();
}

void CStoredDataOperation::OnStorageInfoAck(const uint8_t *payload, int length, int eraseStepTotal)
{
    if (m_bTransferring || m_bErasing)
        return; // a late duplicate must not replace the buffer being filled
    if (m_cfg.ras)
        DataBuffer(m_host.Band()).StoreRasInfo(payload, length);
    else
        DataBuffer(m_host.Band()).StoreStorageInfo(payload, length);
    DataBuffer(m_host.Band()).m_nEraseStepTotal = eraseStepTotal;
    OnStorageInfo(eraseStepTotal);
}

void CStoredDataOperation::StartFirstKind()
{
    m_nIndex = 0;
    m_bFailed = false;
    m_bHalted = false;
    m_bDownloadComplete = false;
    m_eFault = TransferFault::None;
    m_strFaultFile.clear();
    m_nFaultError = 0;
    m_Results.clear();
    PrepareBuffer(0);
    vResetGetDataView();
    // Started from the queue, not inside the acknowledgement dispatch: opening
    // the CSV file may have to show a box.
    QMetaObject::invokeMethod(
        this, [this] { vStartGetData(); }, Qt::QueuedConnection);
}

void CStoredDataOperation::vStartGetData()
{
    if (m_bStopped || m_bHalted)
        return;
    m_startTick.start();
    SetBusy(true);
    SetProgress(0);
    const StorageInfoEntry *e = DataBuffer(m_host.Band()).CurrentEntry();
    m_dwLength = e ? e->dwLength : 0;
    m_dwChunkCount = e ? e->wChunkCount : 0;
    m_dwSendSize = 0;
    m_dwChunkCounter = 0;
    m_bKindFailed = false;
    KindResult result;
    result.index = m_nIndex;
    result.length = m_dwLength;
    m_Results.push_back(result);

    if (m_dwLength == 0) {
        m_bTransferring = true;
        SetProgress(100);
        SendEndRequest();
        return;
    }

    // The file is created here, before the first request: a kind whose file
    // cannot be created is never fetched, and the walk stops with it.
    auto file = std::make_unique<CCSVFile>();
    const QString path = CsvPath(m_nIndex);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const RecordLayout layout = m_cfg.ras ? RecordLayout::Ras : LayoutOfKind(m_nIndex);
    const char *header = m_cfg.ras ? RasCsvHeader() : CsvHeader(m_nIndex, m_host.Band().m_nLastModeByte != 0);
    bool opened = false;
    {
        // CCSVFile's box about a file it cannot create is this band's.
        const wd::CMessageBoxScope boxes(m_host.Band().m_pBoxes);
        opened = file->Open(path, header);
    }
    if (!opened) {
        // CCSVFile has shown "Operation Failed. [ErrorCode=%d]".
        LogPrintf("CSV file of kind %d cannot be created, download stopped\r\n", m_nIndex);
        NoteFault(TransferFault::FileError, path);
        FailTransfer(true);
        OnWalkEnd();
        return;
    }
    if (DataBuffer(m_host.Band()).NoMemory()) {
        // Not even the first block of the buffer could be had.
        file->Close(); // header only: removed
        AbortKind(TransferFault::NoMemory, path, ENOMEM);
        return;
    }

    CCsvWriterThread::Setup setup;
    setup.data = DataBuffer(m_host.Band()).SharedData();
    setup.layout = layout;
    setup.file = std::move(file);
    setup.serialNo = m_host.Band().m_strSerialNo.toStdString();
    setup.closeLog = m_cfg.ras ? "CFormRasData::vCloseCsvFile\r\n" : "CFormDataLog::vCloseCsvFile\r\n";
    setup.kindCloseLog = m_cfg.ras ? "CFormDataLog::vCloseExcDataCsvFile\r\n" : kKinds[m_nIndex].closeLog;
    // Called on the writer thread: its end comes to this object's thread.
    setup.onDone = [this] { wd::PostToThreadOf(this, [this] { OnKindDone(); }); };
    m_pWriter = std::make_unique<CCsvWriterThread>();
    m_pWriter->Start(std::move(setup));
    m_bTransferring = true;
    emit progressChanged(m_nProgress); // the views follow the transfer's start (their stop button)
    vRequestDataContent();
}

void CStoredDataOperation::vRequestDataContent()
{
    LogPrintf(m_cfg.contentLog, m_nIndex, m_dwSendSize);
    uint8_t payload[13] = {};
    payload[0] = KindCode(m_nIndex);
    payload[1] = uint8_t(m_dwSendSize);
    payload[2] = uint8_t(m_dwSendSize >> 8);
    payload[3] = uint8_t(m_dwSendSize >> 16);
    payload[4] = uint8_t(m_dwSendSize >> 24);
    m_host.SendDataFrame(m_cfg.contentCmd, payload, sizeof payload);
}

void CStoredDataOperation::SendEndRequest()
{
    uint8_t payload[12] = {};
    payload[0] = KindCode(m_nIndex);
    m_host.SendDataFrame(m_cfg.endCmd, payload, sizeof payload);
    LogPrintf("Get data end of %d\r\n", m_nIndex);
}

void CStoredDataOperation::OnDataContent(const uint8_t *payload, int length)
{
    // Content that arrives after the kind ended (or was stopped) has no place
    // to go: the buffer already belongs to the end of the kind.
    if (!m_bTransferring || m_bStopped || length < 0)
        return;
    if (m_pWriter && m_pWriter->Failed()) {
        // The kind's file already lost a write: fetching more only fills a
        // file that cannot hold it.
        AbortKind(TransferFault::FileError, m_pWriter->FilePath(), m_pWriter->ErrorCode());
        return;
    }
    CDataDownloadBuffer &buffer = DataBuffer(m_host.Band());
    const uint32_t n = buffer.AppendDataContent(payload, uint32_t(length));
    if (buffer.NoMemory()) {
        AbortKind(TransferFault::NoMemory, m_pWriter ? m_pWriter->FilePath() : QString(), ENOMEM);
        return;
    }
    if (buffer.RawCopyError()) {
        // The bytes are in the buffer: the CSV file keeps them, marked incomplete.
        m_dwSendSize += n;
        if (!m_Results.empty())
            m_Results.back().received = m_dwSendSize;
        if (m_pWriter)
            m_pWriter->AdvanceWritePosition(n, buffer.SharedData());
        AbortKind(TransferFault::FileError,
                  QDir::current().absoluteFilePath(QString::fromStdString(buffer.RawCopyPath())),
                  buffer.RawCopyError());
        return;
    }
    vOnDataContent(n);
}

void CStoredDataOperation::vOnDataContent(uint32_t n)
{
    ++m_dwChunkCounter;
    m_dwSendSize += n;
    if (m_pWriter)
        m_pWriter->AdvanceWritePosition(n, DataBuffer(m_host.Band()).SharedData());
    if (!m_Results.empty())
        m_Results.back().received = m_dwSendSize;
    SetProgress(int(uint64_t(m_dwChunkCounter) * 100 / uint32_t(m_nProgressDivisor)));
    if (m_dwChunkCounter < m_dwChunkCount)
        vRequestDataContent();
    else
        SendEndRequest();
}

void CStoredDataOperation::OnDataEnd()
{
    if (!m_bTransferring || m_bStopped)
        return;
    vGetDataEnd(false);
}

void CStoredDataOperation::OnTransferFailed(uint32_t code, int status)
{
    const uint8_t cmd = uint8_t(code - cmd::AckOffset);
    if (cmd == m_cfg.eraseCmd) {
        if (m_bErasing)
            vEraseEnd(true);
        return;
    }
    if ((cmd != m_cfg.contentCmd && cmd != m_cfg.endCmd) || !m_bTransferring)
        return;
    if (status <= 0) {
        // Data total mismatch: what arrived cannot be trusted to be all of
        // the kind. The file is completed with what was written, and no
        // further kind is fetched.
        LogPrintf("Data total mismatch on kind %d, download stopped\r\n", m_nIndex);
        NoteFault(TransferFault::DataTotal, m_pWriter ? m_pWriter->FilePath() : QString());
        if (m_pWriter)
            m_pWriter->MarkIncomplete(m_dwSendSize, m_dwLength);
        FailTransfer(true);
        if (m_pWriter)
            m_pWriter->StopRunning();
        else
            OnWalkEnd();
        return;
    }
    NoteFault(TransferFault::BandError, m_pWriter ? m_pWriter->FilePath() : QString());
    vGetDataEnd(true);
}

void CStoredDataOperation::FailTransfer(bool haltWalk)
{
    m_bFailed = true;
    m_bKindFailed = true;
    m_bTransferring = false;
    if (haltWalk)
        m_bHalted = true;
    StopTimers();
    SetBusy(false);
    SetStatus(m_cfg.transferInterrupted);
}

void CStoredDataOperation::vGetDataEnd(bool aborted)
{
    StopTimers();
    m_bTransferring = false;
    const QString file = m_pWriter ? m_pWriter->FilePath() : QString();
    if (!aborted && m_dwSendSize < m_dwLength) {
        // The band ended the kind before every announced byte arrived: the
        // file keeps what came, marked, and the kind is not complete.
        LogPrintf("Get data short of %d: %u of %u bytes\r\n", m_nIndex, m_dwSendSize, m_dwLength);
        NoteFault(TransferFault::ShortTransfer, file);
        PostFailureBox(QStringLiteral("Operation Failed. The band ended the transfer after %1 of %2 bytes.\n%3")
                           .arg(m_dwSendSize)
                           .arg(m_dwLength)
                           .arg(QDir::toNativeSeparators(file)));
        aborted = true;
    }
    if (aborted) {
        m_bFailed = true;
        m_bKindFailed = true;
        SetStatus(m_cfg.transferInterrupted);
        if (m_pWriter)
            m_pWriter->MarkIncomplete(m_dwSendSize, m_dwLength);
    } else {
        SetProgress(100);
        SetStatus(m_cfg.transferDone);
    }
    // m_bBusy stays set: the walk goes on with the next kind once this one's
    // file is closed, and only the walk's end clears it. The writer learns of
    // the end through its run flag, drains what is left, completes the file
    // and reports; a kind without a file reports at once.
    if (m_pWriter)
        m_pWriter->StopRunning();
    else
        QMetaObject::invokeMethod(
            this, [this] { OnKindDone(); }, Qt::QueuedConnection);
}

void CStoredDataOperation::OnKindDone()
{
    bool fileOk = true;
    if (m_pWriter) {
        m_pWriter->Join();
        if (!m_Results.empty()) {
            m_Results.back().records = m_pWriter->RecordsWritten();
            m_Results.back().csvFile = m_pWriter->KeptFile();
        }
        if (m_pWriter->Failed()) {
            // The file on disk is not what was written: the kind is not
            // complete, and nothing more is fetched.
            fileOk = false;
            LogPrintf("CSV file of kind %d could not be written, download stopped\r\n", m_nIndex);
            const bool reported = m_eFault == TransferFault::FileError && m_strFaultFile == m_pWriter->FilePath();
            NoteFault(TransferFault::FileError, m_pWriter->FilePath(), m_pWriter->ErrorCode());
            m_bHalted = true;
            SetStatus(m_cfg.transferInterrupted);
            if (!reported)
                PostFailureBox(WriteFailureText(m_pWriter->FilePath(), m_pWriter->ErrorCode()));
        }
        m_pWriter.reset();
    }
    if (!m_Results.empty())
        m_Results.back().ok = fileOk && !m_bKindFailed && !m_bStopped && !m_bHalted;
    emit kindFinished(m_nIndex);
    if (m_bStopped || m_bHalted) {
        SetBusy(false);
        OnWalkEnd();
        return;
    }
    ++m_nIndex;
    if (m_nIndex < m_cfg.kindCount) {
        PrepareBuffer(m_nIndex);
        vResetGetDataView();
        vStartGetData();
        return;
    }
    SetBusy(false);
    m_nIndex = 0;
    OnWalkEnd();
}

void CStoredDataOperation::OnWalkEnd()
{
    m_bTransferring = false;
    m_bDownloadComplete = !m_bFailed && !m_bStopped && !m_bHalted;
    if (!m_bDownloadComplete)
        SetStatus(m_cfg.transferInterrupted);
    if (m_bDownloadComplete) {
        CompletedDownload done{m_cfg.ras, {}};
        for (const KindResult &r : m_Results)
            if (!r.csvFile.empty())
                done.csvFiles << QFileInfo(QString::fromStdString(r.csvFile)).absoluteFilePath();
        NotifyDownloadComplete(m_core, done);
    }
    emit transferFinished(m_bDownloadComplete);
}

bool CStoredDataOperation::Stop(QString *partialFile)
{
    StopTimers();
    SetBusy(false);
    const bool running = m_bTransferring;
    if (running) {
        const QString file = m_pWriter ? m_pWriter->FilePath() : QString();
        NoteFault(TransferFault::LinkLost, file);
        if (partialFile)
            *partialFile = file;
        if (m_pWriter)
            m_pWriter->MarkIncomplete(m_dwSendSize, m_dwLength);
    }
    if (m_pWriter)
        m_pWriter->StopRunning();
    m_bStopped = true;
    if (running) {
        m_bTransferring = false;
        SetStatus(m_cfg.transferInterrupted);
        if (!m_pWriter)
            OnWalkEnd();
    }
    m_bErasing = false;
    return running;
}

bool CStoredDataOperation::Cancel(QString *partialFile)
{
    if (!m_bTransferring || m_bErasing)
        return false;
    const bool stopped = Stop(partialFile);
    m_bCancelled = stopped;
    return stopped;
}

// ------------------------------------------------------------------- erase

void CStoredDataOperation::vBeginErase(int eraseStepTotal)
{
    m_nEraseTotal = eraseStepTotal;
    StartElapsedTimer();
    SetBusy(true);
    SetStatus(m_cfg.eraseRunning);
    SetProgress(0);
    m_nEraseStep = 0;
    m_nIndex = 0;
    m_bErasing = true;
    m_bEraseDone = false;
}

void CStoredDataOperation::OnEraseStep(bool more)
{
    if (!m_bErasing)
        return;
    if (more)
        vEraseNextStep();
    else
        vEraseEnd(false);
}

void CStoredDataOperation::vEraseNextStep()
{
    ++m_nEraseStep;
    if (m_nEraseTotal > 0)
        SetProgress(m_nEraseStep * 100 / m_nEraseTotal);
    LogPrintf("Erase data(%d) %d of %d\r\n", KindCode(m_nIndex), m_nEraseStep, m_nEraseTotal);
    m_host.PostSendCommand(m_cfg.eraseCmd, KindCode(m_nIndex));
}

void CStoredDataOperation::vEraseEnd(bool aborted)
{
    StopTimers();
    SetBusy(false);
    LogPrintf("Erase data end of %d\r\n", m_nIndex);
    if (aborted) {
        m_bErasing = false;
        SetStatus(m_cfg.eraseInterrupted);
        OnEraseWalkEnd(false);
        return;
    }
    ++m_nIndex;
    if (m_nIndex < m_cfg.kindCount) {
        SetBusy(true);
        if (m_cfg.timerEveryKind)
            m_elapsedTimer.start();
        vEraseNextStep();
        return;
    }
    m_bErasing = false;
    m_bEraseDone = true;
    m_nIndex = 0;
    SetProgress(100);
    SetStatus(m_cfg.eraseDone);
    OnEraseWalkEnd(true);
}

void CStoredDataOperation::OnEraseWalkEnd(bool done) { emit eraseFinished(done); }

} // namespace wd::data
