/*
 * Ties one band's state to the operation engine that works for it. Signals of the engine are
 * chained to session signals of the same name, so results reach a front end without the session
 * handling them. A request with data first stores that data in the band's state and then posts a
 * bare command code, so the store must come before the post. The other calls pass straight to the
 * engine, or read the device rows from the engine's connection flow.
 */
#include "control/band_session.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/app_core.h"
#include "app/operation_steps.h"
#include "control/operation_engine.h"
#include "data/download_buffer.h"
#include "params/identity_records.h"
#include "params/param_kinds.h"
#include "params/param_store.h"
#include "protocol/command_table.h"

CBandSession::CBandSession(QObject *parent) : QObject(parent)
{
    // With no core, the copy is skipped and the band keeps the parameter records it was
    // constructed with.
    if (CWrenDeskCore *core = CWrenDeskCore::Instance())
        ParamRecords(m_Band) = RecentParamRecordsCopy(*core);
    // m_Band is declared before m_pEngine, so it is already constructed here and is destroyed
    // after the engine.
    m_pEngine = std::make_unique<COperationEngine>(m_Band);
    // These are signal-to-signal connections: the arguments pass through unchanged. An engine
    // signal without such a line does not reach the session's listeners.
    connect(m_pEngine.get(), &COperationEngine::ackResult, this, &CBandSession::ackResult);
    connect(m_pEngine.get(), &COperationEngine::recordUpdated, this, &CBandSession::recordUpdated);
    connect(m_pEngine.get(), &COperationEngine::frameReceived, this, &CBandSession::frameReceived);
    connect(m_pEngine.get(), &COperationEngine::deviceEvent, this, &CBandSession::deviceEvent);
    connect(m_pEngine.get(), &COperationEngine::systemStateChanged, this, &CBandSession::systemStateChanged);
    connect(m_pEngine.get(), &COperationEngine::bandInUse, this, &CBandSession::bandInUse);
    connect(m_pEngine.get(), &COperationEngine::bandReleased, this, &CBandSession::bandReleased);
    connect(m_pEngine.get(), &COperationEngine::notificationReceived, this, &CBandSession::notificationReceived);
    connect(m_pEngine.get(), &COperationEngine::linkEnded, this, &CBandSession::linkEnded);
    connect(m_pEngine.get(), &COperationEngine::deviceListChanged, this, &CBandSession::deviceListChanged);
    connect(m_pEngine.get(), &COperationEngine::bandConnected, this, &CBandSession::bandConnected);
    connect(m_pEngine.get(), &COperationEngine::bleLinkLost, this, &CBandSession::bleLinkLost);
    connect(m_pEngine.get(), &COperationEngine::backToList, this, &CBandSession::backToList);
    connect(m_pEngine.get(), &COperationEngine::sensingChanged, this, &CBandSession::sensingChanged);
    connect(m_pEngine.get(), &COperationEngine::closeReady, this, &CBandSession::closeReady);
    connect(m_pEngine.get(), &COperationEngine::gpsDownloadRequested, this, &CBandSession::gpsDownloadRequested);
    connect(m_pEngine.get(), &COperationEngine::modeChanged, this, &CBandSession::modeChanged);
    connect(m_pEngine.get(), &COperationEngine::connectResult, this, &CBandSession::connectResult);
    connect(m_pEngine.get(), &COperationEngine::notifyMode, this, &CBandSession::notifyMode);
    connect(m_pEngine.get(), &COperationEngine::uiRefresh, this, &CBandSession::uiRefresh);
}

// The engine goes first: its device manager may still report while it is torn down.
CBandSession::~CBandSession() { m_pEngine.reset(); }

void CBandSession::Open(int nInterface) { m_pEngine->Open(nInterface); }

int CBandSession::Interface() const { return m_pEngine->Interface(); }

IDeviceManager *CBandSession::DeviceManager() const { return m_pEngine->DeviceManager(); }

bool CBandSession::IsSensing() const { return m_pEngine->m_bSensing; }

// Returned by value, so the caller's copy does not follow later changes. A row number belongs to
// the list it was read with, and after deviceListChanged the list should be fetched again.
QStringList CBandSession::UsbDevices() const { return m_pEngine->Flow().m_UsbDevNames; }

QList<BleDeviceInfo> CBandSession::BleDevices() const { return m_pEngine->Flow().m_BleDevices; }

bool CBandSession::IsBootloaderRow(int row) const { return m_pEngine->IsBootloaderRow(row); }

int CBandSession::UsbIndex() const { return m_pEngine->Flow().m_nUsbIndex; }

int CBandSession::BleIndex() const { return m_pEngine->Flow().m_nBleIndex; }

bool CBandSession::IsBleSending() const { return m_pEngine->m_bBleSending; }

void CBandSession::ReadParams(ParamKind kind) { m_pEngine->PostSendCommand(ParamKindOf(kind).getCode); }

// Two sets of the same kind share one place in the band's records, so the later record replaces
// the earlier one.
void CBandSession::SetParams(ParamKind kind, const QByteArray &record)
{
    const ParamKindInfo &k = ParamKindOf(kind);
    auto *dst = static_cast<uint8_t *>(k.record(ParamRecords(m_Band)));
    // Clearing the whole record first keeps bytes of the previous one from surviving behind a
    // shorter input. With a 16-byte kind, 10 bytes of input give 10 copied bytes and 6 zeros,
    // while 20 bytes lose their last 4.
    std::memset(dst, 0, k.recordSize);
    std::memcpy(dst, record.constData(), std::min<size_t>(k.recordSize, size_t(record.size())));
    // The command carries no record, just its code, so the copy above has to be finished before
    // this post.
    m_pEngine->PostSendCommand(k.setCode);
}

// The array type fixes the length at 9 bytes, so no clearing or cutting as in SetParams is needed.
void CBandSession::SetClock(const std::array<uint8_t, 9> &record)
{
    wd::identity::IdentityOf(m_Band).clock = record;
    m_pEngine->PostSendCommand(wd::protocol::cmd::SetClock);
}

// The text goes to newSerialNo. SerialNo() reads m_strSerialNo, which this call leaves alone, so
// it does not return the requested number just because it was requested.
void CBandSession::SetSerial(const QString &text)
{
    wd::identity::IdentityOf(m_Band).newSerialNo = text;
    m_pEngine->PostSendCommand(wd::protocol::cmd::SetSerialNo);
}

// As with the serial number, the wish is kept in newTag, apart from the m_strTag that Tag()
// returns.
void CBandSession::SetTag(const QString &text)
{
    wd::identity::IdentityOf(m_Band).newTag = text;
    m_pEngine->PostSendCommand(wd::protocol::cmd::SetTag);
}

void CBandSession::SetAdvertiseId(const std::array<uint8_t, 30> &record)
{
    wd::identity::IdentityOf(m_Band).advertise = record;
    m_pEngine->PostSendCommand(wd::protocol::cmd::SetAdvertiseId);
}

void CBandSession::Send(uint8_t code, uint8_t arg) { m_pEngine->PostSendCommand(code, arg); }

void CBandSession::StartSensing() { m_pEngine->PostSendCommand(wd::protocol::cmd::StartSensing); }

void CBandSession::StopSensing() { m_pEngine->PostSendCommand(wd::protocol::cmd::StopSensing); }

void CBandSession::OpenDownload()
{
    // Done before the step is posted, so no entry 0 from an earlier download is left when the new
    // storage information comes in.
    wd::data::DataBuffer(m_Band).ClearEntry(0);
    m_pEngine->PostOperationStep(kStepGetStorageInfo, 0);
}

void CBandSession::PostSelectDevice(int row) { m_pEngine->PostSelectDevice(row); }

void CBandSession::Rescan() { m_pEngine->vRescan(); }

void CBandSession::ChangeInterface(int newInterface) { m_pEngine->vChangeInterface(newInterface); }

void CBandSession::ChooseBootloaderRow(int row) { m_pEngine->m_nBootloaderRow = row; }

// Reading also resets the choice: after ChooseBootloaderRow(2) the first call returns 2 and the
// next one -1, so an old choice cannot steer a later update.
int CBandSession::TakeBootloaderRow() { return std::exchange(m_pEngine->m_nBootloaderRow, -1); }

void CBandSession::PostGpsPrompt() { m_pEngine->PostGpsPrompt(); }

void CBandSession::SetModeChangeAwaited(bool awaited) { m_pEngine->SetModeChangeAwaited(awaited); }

bool CBandSession::IsModeChangeAwaited() const { return m_pEngine->IsModeChangeAwaited(); }

void CBandSession::SetConnectResultAwaited(bool awaited) { m_pEngine->SetConnectResultAwaited(awaited); }

bool CBandSession::IsConnectResultAwaited() const { return m_pEngine->IsConnectResultAwaited(); }

void CBandSession::EndViewWork() { m_pEngine->EndViewWork(); }

// Resets the state on this side and posts no stop command of its own. Callers that want the band
// itself to stop have to send that separately.
void CBandSession::EndStreaming()
{
    m_pEngine->SetSensing(false);
    m_pEngine->m_bBleSending = false;
    m_pEngine->SetSystemState(kStateIdle);
}

void CBandSession::SetSystemState(uint8_t state) { m_pEngine->SetSystemState(state); }

void CBandSession::SetTransferConsumer(TransferKind kind, ITransferConsumer *consumer)
{
    m_pEngine->SetTransferConsumer(kind, consumer);
}

void CBandSession::SetReplyLimit(int ms) { m_pEngine->SetReplyLimit(ms); }

bool CBandSession::RequestClose() { return m_pEngine->RequestClose(); }

void CBandSession::OnPowerBroadcast(int event) { m_pEngine->OnPowerBroadcast(event); }
