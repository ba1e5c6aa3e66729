#include "firmware/gps_download.h"

#include "app/app_core.h"
#include "app/log.h"
#include "control/operation_engine.h"
#include "protocol/command_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace wd::fw {

QStringList DefaultGpsFiles()
{
    return {QStringLiteral("ag3352_da.bin"), QStringLiteral("partition_table.bin"), QStringLiteral("bootloader.bin"),
            QStringLiteral("gnss_demo.bin"), QStringLiteral("gnss_config.bin")};
}

QString GpsLogStamp(const QTime &t)
{
    return QString::asprintf("[%2.2d:%2.2d:%2.2d:%3.3d] ", t.hour(), t.minute(), t.second(), t.msec());
}

CGpsDownload::CGpsDownload(COperationEngine &engine, const QStringList &files, const QString &baseDir, QObject *parent)
    : QObject(parent), m_Engine(engine), m_Files(files), m_strBaseDir(baseDir)
{
    const QStringList defaults = DefaultGpsFiles();
    while (m_Files.size() < kGpsFileCount)
        m_Files << defaults.at(m_Files.size());
    m_Files = m_Files.mid(0, kGpsFileCount);
    m_StartTimer.setSingleShot(true);
    m_StartTimer.setInterval(kStartDelayMs);
    connect(&m_StartTimer, &QTimer::timeout, this, &CGpsDownload::Begin);
    m_ReplyTimer.setSingleShot(true);
    connect(&m_ReplyTimer, &QTimer::timeout, this, &CGpsDownload::OnReplyTimeout);
    connect(&engine, &COperationEngine::linkEnded, this, &CGpsDownload::OnLinkEnded);
}

CGpsDownload::~CGpsDownload()
{
    if (m_Engine.TransferConsumer() == this)
        m_Engine.SetTransferConsumer(TransferKind::None, nullptr);
    Abort();
}

void CGpsDownload::SetReplyLimits(int replyMs, int startMs)
{
    m_nReplyLimitMs = replyMs;
    m_nStartLimitMs = startMs;
}

QString CGpsDownload::FilePath(int index) const
{
    return QDir(m_strBaseDir.isEmpty() ? QDir::currentPath() : m_strBaseDir).filePath(m_Files.value(index));
}

void CGpsDownload::Start()
{
    m_Engine.SetTransferConsumer(TransferKind::GpsDownload, this);
    m_StartTimer.start();
}

void CGpsDownload::OnEraseStep(uint32_t, bool more)
{
    if (more)
        CountEraseStep();
    else
        OnEraseDone();
}

void CGpsDownload::OnTransferFailed(uint32_t, int) { EndRun(false); }

bool CGpsDownload::OnGpsResult()
{
    const bool expected = ResultExpected();
    EndRun(true);
    return expected;
}

uint32_t GpsImageRoom(int index)
{
    const uint32_t next = index + 1 < kGpsFileCount ? kGpsFlashAddresses[size_t(index + 1)] : kGpsFlashEnd;
    return next - kGpsFlashAddresses[size_t(index)];
}

void CGpsDownload::Abort()
{
    m_StartTimer.stop();
    if (m_bRunning) {
        LogPrintf("GPS download abandoned: the dialog was closed\r\n");
        FinishDownload(false, GpsEnd::Closed);
    }
}

void CGpsDownload::AppendLog(int kind, const QString &text)
{
    const QString entry = GpsLogStamp(QTime::currentTime()) + text;
    LogPrintf("GPS: %s", text.toLocal8Bit().constData());
    emit logAppended(kind, entry);
}

void CGpsDownload::ArmReplyTimer(int ms) { m_ReplyTimer.start(ms); }

void CGpsDownload::Begin()
{
    m_Engine.Band().m_bBusy = true;
    m_bRunning = true;
    m_bFinished = false;
    m_End = GpsEnd::None;
    m_nEraseSteps = 0;
    m_nFileIndex = 0;
    m_bStarting = false;
    m_StartTime = QDateTime::currentDateTime();
    // Every image is read before the first erase: a file that is missing or
    // unreadable must not cost the user the band's stored data.
    if (!ReadAllFiles()) {
        m_Engine.Band().m_bBusy = false;
        AppendLog(kGpsRed, QStringLiteral("Open gps files error\r\n"));
        FinishDownload(false, GpsEnd::Files);
        return;
    }
    AppendLog(kGpsWhite, QStringLiteral("Erase flash for download files.\r\n"));
    m_Engine.PostSendCommand(wd::protocol::cmd::EraseStorage, 0);
    ArmReplyTimer(m_nReplyLimitMs);
}

bool CGpsDownload::ReadAllFiles()
{
    for (int i = 0; i < kGpsFileCount; ++i) {
        const QString path = FilePath(i);
        QFile f(path);
        // A folder opens on Linux and reads as nothing; it is no image.
        if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
            LogPrintf("GPS file %s cannot be opened\r\n", path.toLocal8Bit().constData());
            return false;
        }
        const qint64 size = f.size();
        QByteArray bytes = f.readAll();
        if (bytes.size() != size || f.error() != QFileDevice::NoError || size > 0xFFFFFFFFLL) {
            LogPrintf("GPS file %s cannot be read\r\n", path.toLocal8Bit().constData());
            return false;
        }
        // An image larger than the gap to the next address would overwrite
        // the next one in the receiver's flash.
        if (uint64_t(size) > GpsImageRoom(i)) {
            LogPrintf("GPS file %s is larger than its flash area\r\n", path.toLocal8Bit().constData());
            AppendLog(kGpsRed, QString::asprintf("%s: 0x%llX bytes do not fit the 0x%X bytes at 0x%X\r\n",
                                                 m_Files.at(i).toLocal8Bit().constData(),
                                                 static_cast<unsigned long long>(size), GpsImageRoom(i),
                                                 kGpsFlashAddresses[size_t(i)]));
            return false;
        }
        m_Images[size_t(i)] = bytes;
    }
    return true;
}

void CGpsDownload::CountEraseStep()
{
    if (!m_bRunning)
        return;
    ++m_nEraseSteps;
    AppendLog(kGpsWhite, QString::asprintf("Erase data %d of %d\r\n", m_nEraseSteps, kExpectedEraseSteps));
    m_Engine.PostSendCommand(wd::protocol::cmd::EraseStorage, 0);
    ArmReplyTimer(m_nReplyLimitMs);
}

void CGpsDownload::OnEraseDone()
{
    if (!m_bRunning)
        return;
    AppendLog(kGpsWhite, QCoreApplication::translate("WrenDesk", "データ削除完了!") + QStringLiteral("\r\n"));
    m_nFileIndex = 0;
    SendNextFile();
}

void CGpsDownload::SendNextFile()
{
    const QByteArray &image = m_Images[size_t(m_nFileIndex)];
    m_dwFileSize = uint32_t(image.size());
    m_dwAddress = kGpsFlashAddresses[size_t(m_nFileIndex)];
    m_dwSent = 0;
    AppendLog(kGpsWhite,
              QString::asprintf("Open %s for download, Address = 0x%X, Size = 0x%X \r\n",
                                m_Files.at(m_nFileIndex).toLocal8Bit().constData(), m_dwAddress, m_dwFileSize));
    const uint8_t address[4] = {uint8_t(m_dwAddress), uint8_t(m_dwAddress >> 8), uint8_t(m_dwAddress >> 16),
                                uint8_t(m_dwAddress >> 24)};
    // A frame that cannot go out is logged where it is dropped; the reply
    // timer then ends the run.
    static_cast<void>(m_Engine.SendCommand(wd::protocol::cmd::GpsFileAddress, address, 4));
    ArmReplyTimer(m_nReplyLimitMs);
}

void CGpsDownload::SendNextBlock()
{
    const QByteArray &image = m_Images[size_t(m_nFileIndex)];
    const int count = int(std::min<uint32_t>(kBlockSize, m_dwFileSize - m_dwSent));
    static_cast<void>(m_Engine.SendCommand(wd::protocol::cmd::GpsFileData,
                                           reinterpret_cast<const uint8_t *>(image.constData()) + m_dwSent, count));
    m_dwSent += uint32_t(count);
    ArmReplyTimer(m_nReplyLimitMs);
}

void CGpsDownload::OnGpsBlockAck(uint32_t)
{
    // A late acknowledgement after the run ended (failure, time limit)
    // sends nothing further.
    if (!m_bRunning || m_bStarting)
        return;
    if (m_dwSent < m_dwFileSize) {
        SendNextBlock();
        return;
    }
    // This file is done (a file of 0 bytes is done with its address).
    m_Images[size_t(m_nFileIndex)].clear();
    ++m_nFileIndex;
    if (m_nFileIndex >= kGpsFileCount) {
        m_bStarting = true;
        static_cast<void>(m_Engine.SendCommandNoData(wd::protocol::cmd::GpsStartUpdate));
        ArmReplyTimer(m_nStartLimitMs);
    } else {
        SendNextFile();
    }
}

void CGpsDownload::OnGpsProgress(int code, const QString &text)
{
    if (!m_bRunning)
        return;
    AppendLog(code, text.endsWith(QLatin1Char('\n')) ? text : text + QStringLiteral("\r\n"));
    if (code > 2) {
        FinishDownload(false, GpsEnd::Band);
        return;
    }
    ArmReplyTimer(m_nStartLimitMs);
}

void CGpsDownload::EndRun(bool success)
{
    if (success && !m_bRunning && m_bFinished && m_bSilentFlashing) {
        m_bSilentFlashing = false;
        // The band was declared silent and then reported success after all:
        // the log says what happened, in place of a box under the error.
        AppendLog(kGpsGreen,
                  QStringLiteral("The band reported its result after the time limit: GPS update OK.\r\n"));
        m_End = GpsEnd::LateOk;
        m_bSucceeded = true;
        emit lateResult(true);
        return;
    }
    // The result counts only after the start command; a status frame of
    // 0x7B that comes earlier is out of sequence.
    FinishDownload(success && m_bStarting, success && m_bStarting ? GpsEnd::Ok : GpsEnd::Band);
}

void CGpsDownload::OnReplyTimeout()
{
    if (!m_bRunning)
        return;
    const int ms = m_bStarting ? m_nStartLimitMs : m_nReplyLimitMs;
    AppendLog(kGpsRed, QString::asprintf("No answer from the band within %d s\r\n", (ms + 999) / 1000));
    FinishDownload(false, GpsEnd::NoReply);
}

void CGpsDownload::OnLinkEnded()
{
    // Nothing answers over a link that is gone, and over Bluetooth the device
    // manager goes on to reconnect the band: waiting out the reply limit
    // would only hold the user (and the busy flag) for nothing.
    if (m_StartTimer.isActive()) {
        // Not begun yet: nothing was erased or sent.
        m_StartTimer.stop();
        m_bRunning = true;
        m_StartTime = QDateTime::currentDateTime();
    }
    if (!m_bRunning)
        return;
    LogPrintf("GPS download ended: the link to the band was lost\r\n");
    AppendLog(kGpsRed, QStringLiteral("The link to the band was lost\r\n"));
    FinishDownload(false, GpsEnd::LinkLost);
}

void CGpsDownload::FinishDownload(bool success, GpsEnd why)
{
    if (!m_bRunning)
        return;
    m_End = why;
    m_bSilentFlashing = why == GpsEnd::NoReply && m_bStarting;
    m_ReplyTimer.stop();
    m_Engine.Band().m_bBusy = false;
    m_bRunning = false;
    m_bStarting = false;
    for (QByteArray &image : m_Images)
        image.clear();
    if (success)
        AppendLog(kGpsGreen, QStringLiteral("GPS update OK.\r\n"));
    else
        AppendLog(kGpsRed, QStringLiteral("GPS update Error.\r\n"));
    // Calendar days plus the difference of the seconds of the day.
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 days = m_StartTime.date().daysTo(now.date());
    const qint64 total =
        days * 86400 + now.time().msecsSinceStartOfDay() / 1000 - m_StartTime.time().msecsSinceStartOfDay() / 1000;
    AppendLog(kGpsOrange, QString::asprintf("Total %lld s\r\n", static_cast<long long>(total)));
    m_bFinished = true;
    m_bSucceeded = success;
    emit finished(success);
}

} // namespace wd::fw
