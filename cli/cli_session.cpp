#include "cli/cli_session.h"

#include "cli/cli_console.h"

#include "app/app_core.h"
#include "params/param_kinds.h"
#include "params/param_store.h"
#include "data/data_downloader.h"
#include "data/ras_collector.h"
#include "protocol/command_table.h"
#include "data/reset_eraser.h"
#include "protocol/status_text.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace wd::cli {

void CLinkWatch::OnFrame(uint32_t code, const QByteArray &payload)
{
    m_Activity.restart();
    m_nLastCode = code;
    m_LastPayload = payload;
    if (code == wd::protocol::ack::GetSerialNo)
        m_ConnectPayload = m_LastPayload;
    // Note the first error status the band gives, whatever the reply's
    // length (some firmware pads its status replies, some cuts them short):
    // - an error report (a status-sized reply, its first byte not 0);
    // - a nonzero first byte in a reply that carries only a status (the
    //   reset, the start of sensing, a GPS image's address or block);
    // - a first byte other than 0 and "more to erase" in an erase step's
    //   reply (the walk ends on it before the result is shown);
    // - a nonzero first byte in a parameter reply shorter than the record:
    //   no record, only part of one, would be stored.
    // The replies that carry a record (parameters, tag and Advertise ID, the
    // serial number) are the record whatever their first byte, as the window
    // stores them.
    namespace ack = wd::protocol::ack;
    const auto *p = reinterpret_cast<const uint8_t *>(payload.constData());
    const int length = int(payload.size());
    if (length == 0 || p[0] == 0 || m_nErrorStatus != 0)
        return;
    const ParamKindInfo *kind = ParamKindByGetReply(code);
    const bool erase = code == ack::EraseStorage || code == ack::EraseRas;
    if (wd::protocol::IsEraseNotFinished(p[0], code))
        return;
    if (wd::protocol::IsErrorAck(code, p, length) || wd::protocol::IsStatusOnlyRefusal(code, p, length) || erase ||
        (kind && size_t(length) < kind->recordSize)) {
        m_nErrorStatus = p[0];
        m_nErrorCode = code;
    }
}

void CLinkWatch::OnDeviceEvent(int event)
{
    m_Activity.restart();
    if (event == kDevEventBleList)
        m_bScanDone = true;
}

QString NoReplyText(int timeoutMs)
{
    // In the unit --timeout takes, so that the figure can be given back to it.
    return QStringLiteral("no reply from the band within %1 s (--timeout)").arg(double(timeoutMs) / 1000.0, 0, 'g', 6);
}

QList<ComPortEntry> ListBands(const CWrenDeskCore &core)
{
    QList<ComPortEntry> bands;
    for (const ComPortEntry &e : EnumeratePresentPorts())
        if (HardwareIdMatches(e.strHardwareId, core.m_strDeviceVidPid))
            bands << e;
    return bands;
}

QList<ComPortEntry> ListBootloaders(const CWrenDeskCore &core)
{
    QList<ComPortEntry> boots;
    for (const ComPortEntry &e : EnumeratePresentPorts())
        if (HardwareIdMatches(e.strHardwareId, core.m_strDfuVidPid))
            boots << e;
    return boots;
}

CCliSession::CCliSession(CWrenDeskCore &core, int replyTimeoutMs, QObject *parent, int interfaceSel)
    : QObject(parent), m_core(core), m_nReplyTimeoutMs(replyTimeoutMs)
{
    ParamRecords(m_session.Band()) = RecentParamRecordsCopy(core);
    connect(&m_session, &CBandSession::frameReceived, this,
            [this](uint32_t code, const QByteArray &payload) { m_watch.OnFrame(code, payload); });
    connect(&m_session, &CBandSession::deviceEvent, this, [this](int event, qintptr) { m_watch.OnDeviceEvent(event); });
    connect(&m_session, &CBandSession::linkEnded, this, [this] { m_watch.OnLinkEnded(); });
    connect(&m_session, &CBandSession::bandInUse, this, [this](int row, const QString &) { m_nRowInUse = row; });
    connect(&m_session, &CBandSession::bandReleased, this, [this](int row) {
        if (row == m_nRowInUse)
            m_nRowInUse = -1;
    });
    m_watch.m_Activity.start();
    // The interface is the core's, shared by every band of the process: it
    // is written only when it changes (under --all it is set before the
    // bands' threads start, and each band's session only reads it).
    if (m_core.m_nInterface != interfaceSel)
        m_core.m_nInterface = interfaceSel;
    m_session.Open(interfaceSel);
}

CCliSession::~CCliSession()
{
    QObject::disconnect(m_AwaitIdle);
    // The band session outlives the members its signals reach.
    m_session.disconnect(this);
    Engine().SetTransferConsumer(TransferKind::None, nullptr);
}

void CCliSession::SetOperation(wd::data::CStoredDataOperation *op, TransferKind kind)
{
    m_WalkConsumer.SetWalk(op);
    Engine().SetTransferConsumer(kind, &m_WalkConsumer);
}

// ------------------------------------------------------------ waits without a loop

void CCliSession::Await(std::function<bool()> done, std::function<void(int)> then, bool oneReply)
{
    m_fnAwaitDone = std::move(done);
    m_fnAwaitThen = std::move(then);
    m_bAwaitOneReply = oneReply;
    m_nAwaitAnswers = UserAnswers();
    m_watch.m_Activity.restart();
    m_AwaitWaited.start();
    if (!m_pAwaitTick) {
        m_pAwaitTick = new QTimer(this);
        connect(m_pAwaitTick, &QTimer::timeout, this, &CCliSession::CheckAwait);
    }
    m_pAwaitTick->start(std::clamp(m_nReplyTimeoutMs / 4, 10, 250));
    if (!m_AwaitIdle)
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            m_AwaitIdle = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CCliSession::CheckAwait);
    // Looked at first from the loop, never inside the caller.
    QMetaObject::invokeMethod(this, &CCliSession::CheckAwait, Qt::QueuedConnection);
}

void CCliSession::CheckAwait()
{
    if (!m_fnAwaitThen)
        return;
    const CLineCapture capture(m_pSink);
    if (UserAnswers() != m_nAwaitAnswers) {
        m_nAwaitAnswers = UserAnswers();
        m_watch.m_Activity.restart();
        m_AwaitWaited.restart();
    }
    int result = -1;
    if (m_fnAwaitDone()) {
        result = kExitOk;
    } else if (m_fnStopped && m_fnStopped()) {
        Err(QStringLiteral("interrupted"));
        result = kExitInterrupted;
    } else if (m_watch.m_bLinkDown) {
        Err(QStringLiteral("the link to the band was lost"));
        result = kExitLink;
    } else if ((m_bAwaitOneReply ? m_AwaitWaited : m_watch.m_Activity).elapsed() > m_nReplyTimeoutMs) {
        Err(NoReplyText(m_nReplyTimeoutMs));
        result = kExitLink;
    }
    if (result < 0)
        return;
    std::function<void(int)> then = std::move(m_fnAwaitThen);
    m_fnAwaitThen = nullptr;
    m_fnAwaitDone = nullptr;
    m_pAwaitTick->stop();
    QObject::disconnect(m_AwaitIdle);
    m_AwaitIdle = {};
    then(result); // may start the next wait
}

void CCliSession::FoundBandsAsync(std::function<void(QList<ComPortEntry>)> then)
{
    auto *dm = dynamic_cast<CDeviceWnd *>(Engine().DeviceManager());
    if (!dm) {
        QMetaObject::invokeMethod(this, [this, then] { then(ListBands(m_core)); }, Qt::QueuedConnection);
        return;
    }
    // The first enumeration runs as soon as the loop does.
    Await([dm] { return dm->EnumerationCount() > 0; },
          [dm, then](int rc) {
              if (rc != kExitOk)
                  return then({});
              // Bands waiting in their bootloader are listed after the
              // bands; only dfu uses them.
              QList<ComPortEntry> bands;
              for (int i = 0; i < dm->m_ComDevPorts.size(); ++i)
                  if (!dm->IsBootloaderEntry(i))
                      bands << dm->m_ComDevPorts.at(i);
              then(bands);
          });
}

void CCliSession::WaitForScanAsync(std::function<void(int)> then)
{
    Await([this] { return m_watch.m_bScanDone; }, std::move(then));
}

void CCliSession::ConnectAsync(const ComPortEntry &entry, std::function<void(int)> then)
{
    // The device manager's list reaches the engine as a device event.
    auto index = std::make_shared<int>(-1);
    Await(
        [this, entry, index] {
            *index = m_session.UsbDevices().indexOf(entry.strFriendlyName);
            return *index >= 0;
        },
        [this, index, then](int rc) {
            if (rc != kExitOk)
                return then(kExitNoBand);
            SelectAsync(*index, then);
        });
}

void CCliSession::ConnectBleAsync(int index, std::function<void(int)> then) { SelectAsync(index, std::move(then)); }

void CCliSession::SelectAsync(int index, std::function<void(int)> then)
{
    m_watch.m_bLinkDown = false;
    Engine().PostSelectDevice(index);
    Await([this, index] { return m_nRowInUse == index || m_watch.m_nErrorStatus != 0; },
          [this, then](int rc) {
              if (rc != kExitOk)
                  return then(rc);
              if (m_watch.m_nErrorStatus == 0)
                  return then(kExitOk);
              // The result box (and the disconnect after a refusal) first.
              QMetaObject::invokeMethod(this, [then] { then(kExitBandError); }, Qt::QueuedConnection);
          });
}

void CCliSession::RequestAsync(std::function<void()> send, uint32_t replyCode, std::function<void(int)> then)
{
    const int errorsBefore = m_watch.m_nErrorStatus;
    m_watch.m_nLastCode = 0;
    send();
    Await([this, replyCode] { return m_watch.m_nLastCode == replyCode; },
          [this, then, errorsBefore](int rc) {
              if (rc != kExitOk)
                  return then(rc);
              // The posted result (box) runs before the caller goes on.
              QMetaObject::invokeMethod(
                  this, [this, then, errorsBefore] { then(m_watch.m_nErrorStatus != errorsBefore ? kExitBandError : kExitOk); },
                  Qt::QueuedConnection);
          },
          true);
}

void CCliSession::DisconnectAsync(std::function<void()> then)
{
    m_fnStopped = nullptr; // letting the band go is never cut short
    if (m_nRowInUse < 0)
        return then();
    Engine().PostSelectDevice(m_nRowInUse);
    Await([this] { return m_nRowInUse < 0 || m_watch.m_bLinkDown; }, [then](int) { then(); });
}

} // namespace wd::cli
