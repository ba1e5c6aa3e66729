// The transfer requests of CBandSession. They build the stored-data walks
// and the GPS run, which sit above wd_control (wd_data_host and
// wd_gps_download link it), so they are compiled into wd_band_transfers; a
// front end that calls them links that library.
#include "control/band_session.h"

#include "app/app_core.h"
#include "control/operation_engine.h"
#include "data/data_downloader.h"
#include "data/download_buffer.h"
#include "data/engine_data_host.h"
#include "data/ras_collector.h"
#include "data/walk_consumer.h"
#include "firmware/gps_download.h"
#include "protocol/command_table.h"

#include <QFile>

namespace {

// One transfer a request made: the walk, its link to the engine and the
// consumer the engine hands the transfer's acknowledgements to. The walk is
// its child and goes with it.
class CTransferRun : public QObject {
public:
    CTransferRun(COperationEngine &engine, QObject *parent) : QObject(parent), m_Host(engine) {}
    wd::data::CEngineDataHost m_Host;
    wd::data::CWalkConsumer m_Consumer;
};

} // namespace

void CBandSession::DropTransfer()
{
    // The previous transfer's consumer is replaced before its objects go.
    m_pEngine->SetTransferConsumer(TransferKind::None, nullptr);
    if (m_pTransfer)
        m_pTransfer->deleteLater();
}

template <class Walk>
Walk *CBandSession::StartWalk(TransferKind kind, const QString &folder)
{
    DropTransfer();
    auto *run = new CTransferRun(*m_pEngine, this);
    m_pTransfer = run;
    CWrenDeskCore *core = CWrenDeskCore::Instance();
    Q_ASSERT(core);
    auto *walk = new Walk(*core, run->m_Host, run);
    walk->m_strDataDir = folder;
    run->m_Consumer.SetWalk(walk);
    m_pEngine->SetTransferConsumer(kind, &run->m_Consumer);
    using Op = wd::data::CStoredDataOperation;
    connect(walk, &Op::progressChanged, this, [this, walk](int p) { emit transferProgressed(p, walk->StatusText()); });
    connect(walk, &Op::statusChanged, this, [this, walk](const QString &t) { emit transferProgressed(walk->Progress(), t); });
    connect(walk, &Op::transferFinished, this, [this, kind](bool complete) { emit transferEnded(kind, complete); });
    connect(walk, &Op::eraseFinished, this, [this, kind](bool done) { emit eraseEnded(kind, done); });
    return walk;
}

wd::data::CDataDownloader *CBandSession::Download(const DownloadOptions &options)
{
    if (!options.rawFolder.isEmpty())
        wd::data::DataBuffer(m_Band).m_strRawDir = QFile::encodeName(options.rawFolder).toStdString();
    auto *walk = StartWalk<wd::data::CDataDownloader>(TransferKind::StoredDataDownload, options.folder);
    m_Band.m_bBusy = true;
    OpenDownload();
    return walk;
}

wd::data::CDataEraser *CBandSession::Erase()
{
    auto *walk = StartWalk<wd::data::CDataEraser>(TransferKind::StoredDataErase, QString());
    m_pEngine->PostSendCommand(wd::protocol::cmd::GetStorageInfo, 0);
    return walk;
}

wd::data::CRasCollector *CBandSession::CollectRas(const QString &folder)
{
    auto *walk = StartWalk<wd::data::CRasCollector>(TransferKind::RasLog, folder);
    walk->vRasCollect();
    return walk;
}

wd::data::CRasCollector *CBandSession::EraseRas()
{
    auto *walk = StartWalk<wd::data::CRasCollector>(TransferKind::RasLog, QString());
    walk->vRasErase();
    return walk;
}

wd::fw::CGpsDownload *CBandSession::UpdateGps(const QStringList &files, const GpsOptions &options)
{
    using wd::fw::CGpsDownload;
    DropTransfer();
    auto *run = new CGpsDownload(*m_pEngine, files, options.folder, this);
    m_pTransfer = run;
    if (options.replyMs >= 0 || options.startMs >= 0)
        run->SetReplyLimits(options.replyMs >= 0 ? options.replyMs : int(CGpsDownload::kReplyLimitMs),
                            options.startMs >= 0 ? options.startMs : int(CGpsDownload::kStartLimitMs));
    connect(run, &CGpsDownload::finished, this,
            [this](bool success) { emit transferEnded(TransferKind::GpsDownload, success); });
    // It registers itself as the GPS download's consumer.
    run->Start();
    return run;
}
