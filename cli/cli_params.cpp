// wrendesk-cli params get|set: the parameter set views of the window, on the
// same records, checks and texts. Both run as one band job (CParamsJob): on
// one band on the console (RunParams), and params get on every band of --all
// (MakeParamsJob, band_job.h).
#include "app/app_core.h"
#include "app/message_box.h"
#include "app/password_prompt.h"
#include "app/password_store.h"
#include "cli/band_job.h"
#include "cli/cli_command_parts.h"
#include "cli/cli_commands.h"
#include "cli/cli_console.h"
#include "cli/cli_session.h"
#include "cli/cli_stop_signals.h"
#include "params/param_csv.h"
#include "params/param_kinds.h"
#include "params/param_store.h"
#include "params/param_transfer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

namespace wd::cli {

namespace {

int PasswordFailure(CliContext &ctx)
{
    Err(ctx.prompt.m_bWrong ? QStringLiteral("wrong password; nothing was sent")
                            : QStringLiteral("password not given; nothing was sent"));
    return kExitPassword;
}

// The kind's guard at the console's prompt (one band, before it is connected).
bool PassGuard(ParamKindInfo::Guard guard, const CWrenDeskCore &core)
{
    switch (guard) {
    case ParamKindInfo::Password: return wd::AskPassword(core.m_strPassWord);
    case ParamKindInfo::Admin: return wd::AdminCheck();
    default: return true;
    }
}

// Runs `fn` on the application's record of the kind (the band's last reply).
template <typename Fn>
auto WithParamRecord(CBandState &band, ParamKind kind, Fn fn)
{
    switch (kind) {
    case ParamKind::User: return fn(ParamRecords(band).m_UserParam);
    case ParamKind::System: return fn(ParamRecords(band).m_SysParam);
    case ParamKind::WorkIntensity: return fn(ParamRecords(band).m_PwiParam);
    case ParamKind::Mode: return fn(ParamRecords(band).m_ModeParam);
    case ParamKind::Calibration: break;
    }
    return fn(ParamRecords(band).m_CalData);
}

// The band's record as it stands, for printing: no view in between.
bool WriteRawParamFile(CBandState &band, ParamKind kind, const QString &path)
{
    const QStringList ids = MakeIdentificationFields(band.m_strSerialNo, QDateTime::currentDateTime());
    switch (kind) {
    case ParamKind::User: return WriteUserParamCsv(ids, path, ParamRecords(band).m_UserParam);
    case ParamKind::System: return WriteSysParamCsv(ids, path, ParamRecords(band).m_SysParam);
    case ParamKind::WorkIntensity: return WritePwiParamCsv(ids, path, ParamRecords(band).m_PwiParam);
    case ParamKind::Mode: return WriteModeParamCsv(ids, path, ParamRecords(band).m_ModeParam);
    case ParamKind::Calibration: return WriteCalDataCsv(ids, path, ParamRecords(band).m_CalData);
    }
    return false;
}

// The file the kind's set view exports after showing the band's last reply.
ParamExportResult ExportAsWindow(CBandState &band, ParamKind kind, const QString &path)
{
    const QStringList ids = MakeIdentificationFields(band.m_strSerialNo, QDateTime::currentDateTime());
    // A file that cannot be written is this band's box (its own under --all).
    const wd::CMessageBoxScope boxes(band.m_pBoxes);
    return WithParamRecord(band, kind,
                           [&](const auto &record) { return ExportParamFile(ids, path, SetViewValues(record)); });
}

enum class ImportSave { Ready, Unreadable, FormatError, Refused };

// The record the set view's Import followed by Save sends (kept bytes stay
// those of the band's last reply), in `out` when the result is Ready. The
// band's record is untouched: the band session's SetParams writes it.
ImportSave ImportAsWindow(CBandState &band, ParamKind kind, const QString &path, QByteArray &out)
{
    return WithParamRecord(band, kind, [&](const auto &current) {
        auto record = current;
        auto values = SetViewValues(record);
        const int read = ImportParamFile(path, values);
        if (read != kParamReadOk)
            return read == kParamReadNoFile ? ImportSave::Unreadable : ImportSave::FormatError;
        if (!SaveParamValues(values, record))
            return ImportSave::Refused;
        out = QByteArray(reinterpret_cast<const char *>(&record), int(sizeof record));
        return ImportSave::Ready;
    });
}

QList<QByteArray> CsvFields(const QByteArray &line)
{
    QByteArray l = line;
    while (l.endsWith('\n') || l.endsWith('\r'))
        l.chop(1);
    return l.split(',');
}

// The record's fields under the names of the CSV header, as the file has them.
int PrintParamFields(const CliOptions &opts, CBandState &band, ParamKind kind)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("record.csv"));
    if (!tmp.isValid() || !WriteRawParamFile(band, kind, path)) {
        Err(QStringLiteral("cannot format the record"));
        return kExitFile;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return kExitFile;
    const QList<QByteArray> names = CsvFields(f.readLine());
    const QList<QByteArray> values = CsvFields(f.readLine());
    if (opts.json) {
        QJsonObject obj;
        obj.insert(QStringLiteral("serial"), band.m_strSerialNo);
        QJsonObject fields;
        for (int i = 0; i < names.size() && i < values.size(); ++i) {
            bool isNumber = false;
            const double v = values[i].toDouble(&isNumber);
            const QString name = QString::fromLocal8Bit(names[i]);
            if (isNumber)
                fields.insert(name, v);
            else
                fields.insert(name, QString::fromLocal8Bit(values[i]));
        }
        obj.insert(QStringLiteral("fields"), fields);
        Out(QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact)));
    } else {
        for (int i = 0; i < names.size() && i < values.size(); ++i)
            Out(QStringLiteral("%1=%2").arg(QString::fromLocal8Bit(names[i]), QString::fromLocal8Bit(values[i])));
    }
    return kExitOk;
}

// params get KIND [-o FILE] and params set KIND FILE on one band: a fresh
// get (its kept bytes are what a set sends back unchanged), then the record
// printed, exported, or imported from FILE and sent. Under --all (params
// get) the job checks the run's password itself and exports to
// DIR/<serial number>/KIND.csv when --dir is given.
class CParamsJob : public CBandJob {
public:
    CParamsJob(const Run &run, const ComPortEntry &band)
        : CBandJob(run, band), m_pKind(ParamKindNamed(run.opts.args.value(1)))
    {
    }
    CParamsJob(const Run &run, std::unique_ptr<CCliSession> session)
        : CBandJob(run, std::move(session)), m_pKind(ParamKindNamed(run.opts.args.value(1)))
    {
    }

protected:
    // The kind's guard with the run's password: a band that does not get
    // the right one sends nothing and ends on its own. One band has passed
    // the console's prompt before it was connected.
    int Check() override
    {
        if (!m_pKind)
            return kExitUsage;
        if (Alone())
            return kExitOk;
        QStringList accepted;
        const CWrenDeskCore &core = RunOf().core;
        switch (m_pKind->guard) {
        case ParamKindInfo::None: return kExitOk;
        case ParamKindInfo::Password: accepted << core.m_strPassWord; break;
        case ParamKindInfo::Admin:
            if (wd::AdminPasswordIsUnset())
                return kExitOk;
            accepted << core.m_strAdminPsw;
            break;
        }
        if (!RunOf().password) {
            Err(QStringLiteral("a password is needed: set WRENDESK_PASSWORD or run at a terminal"));
            Err(QStringLiteral("password not given; nothing was sent"));
            return kExitPassword;
        }
        for (const QString &a : accepted)
            if (!a.isEmpty() && *RunOf().password == a)
                return kExitOk;
        Err(QCoreApplication::translate("WrenDesk", "パスワードエラー") + QStringLiteral(" (wrong password)"));
        Err(QStringLiteral("wrong password; nothing was sent"));
        return kExitPassword;
    }

    void Work() override
    {
        Session().RequestAsync([this] { Session().Session().ReadParams(m_pKind->kind); }, m_pKind->getReply,
                               [this](int rc) { Got(rc); });
    }

private:
    bool IsSet() const { return RunOf().opts.args.value(0) == QLatin1String("set"); }

    void Got(int rc)
    {
        const CLineCapture capture(Sink());
        if (rc != kExitOk)
            return End(rc);
        if (IsSet())
            return Send();
        // One band names its file with -o; --all a folder with --dir.
        QString outFile = RunOf().opts.outFile;
        if (!Alone() && !RunOf().dir.isEmpty()) {
            const QString folder = BandFolder();
            if (folder.isEmpty())
                return End(kExitFile);
            outFile = QDir(folder).filePath(QLatin1String(m_pKind->name) + QStringLiteral(".csv"));
        }
        if (outFile.isEmpty())
            return End(PrintParamFields(RunOf().opts, Session().Band(), m_pKind->kind));
        switch (ExportAsWindow(Session().Band(), m_pKind->kind, outFile)) {
        case ParamExportResult::Written: break;
        case ParamExportResult::Refused:
            Err(QStringLiteral("the band's %1 values are outside the ranges the window exports; nothing was written")
                    .arg(QLatin1String(m_pKind->name)));
            return End(kExitFile);
        case ParamExportResult::WriteFailed: Err(QStringLiteral("cannot write %1").arg(outFile)); return End(kExitFile);
        }
        if (Sink() || !RunOf().opts.quiet)
            Out(QCoreApplication::translate("WrenDesk", "保存完了!") + QStringLiteral(" (%1)").arg(outFile));
        End(kExitOk);
    }

    // The set view's Import, then its Save.
    void Send()
    {
        const QString file = RunOf().opts.args.value(2);
        QByteArray record;
        switch (ImportAsWindow(Session().Band(), m_pKind->kind, file, record)) {
        case ImportSave::Ready: break;
        case ImportSave::Unreadable: Err(QStringLiteral("cannot read %1").arg(file)); return End(kExitFile);
        case ImportSave::FormatError:
            Err(QCoreApplication::translate("WrenDesk", "データフォーマットエラー!") +
                QStringLiteral(" (format error in %1)").arg(file));
            return End(kExitFile);
        case ImportSave::Refused:
            Err(QStringLiteral("the values in %1 are outside the ranges the window saves; nothing was sent").arg(file));
            return End(kExitFile);
        }
        Session().RequestAsync([this, record] { Session().Session().SetParams(m_pKind->kind, record); },
                               m_pKind->setReply, [this](int rc) { End(rc); });
    }

    const ParamKindInfo *m_pKind;
};

} // namespace

const ParamKindInfo *ParamKindNamed(const QString &name)
{
    for (const auto &k : wd::params::kParamKinds)
        if (name == QLatin1String(k.name))
            return &k;
    return nullptr;
}

std::unique_ptr<CBandJob> MakeParamsJob(const CBandJob::Run &run, const ComPortEntry &band)
{
    return std::make_unique<CParamsJob>(run, band);
}

int RunParams(CliContext &ctx)
{
    const QStringList &a = ctx.opts.args;
    const bool get = a.value(0) == QLatin1String("get");
    const bool set = a.value(0) == QLatin1String("set");
    const ParamKindInfo *kind = ParamKindNamed(a.value(1));
    if ((!get && !set) || !kind || (set && a.size() != 3) || (get && a.size() != 2)) {
        Err(QStringLiteral(
            "usage: params get KIND [-o FILE] | params set KIND FILE (KIND: user, pwi, sys, mode, cal)"));
        return kExitUsage;
    }
    if (set && !QFileInfo(a[2]).isFile()) {
        Err(QStringLiteral("cannot open %1").arg(a[2]));
        return kExitFile;
    }
    // Guards first: a wrong password sends nothing at all.
    if (!PassGuard(kind->guard, ctx.core))
        return PasswordFailure(ctx);

    return RunOneBandJob<CParamsJob>(ctx, QString());
}

} // namespace wd::cli
