// wrendesk-cli clock, serial, tag, advertise and reset: the identity, clock
// and reset views of the window, on the same records, checks and texts.
#include "app/app_core.h"
#include "app/message_box.h"
#include "app/password_prompt.h"
#include "cli/band_job.h"
#include "cli/cli_command_parts.h"
#include "cli/cli_stop_signals.h"
#include "cli/cli_commands.h"
#include "cli/cli_console.h"
#include "cli/cli_session.h"
#include "data/reset_eraser.h"
#include "params/identity_records.h"
#include "protocol/command_table.h"
#include "protocol/status_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <memory>

using namespace wd::identity;
namespace cmd = wd::protocol::cmd;
namespace ack = wd::protocol::ack;

namespace wd::cli {

namespace {

int Usage(const QString &text)
{
    Err(text);
    return kExitUsage;
}

int PasswordFailure(CliContext &ctx)
{
    Err(ctx.prompt.m_bWrong ? QStringLiteral("wrong password; nothing was sent")
                            : QStringLiteral("password not given; nothing was sent"));
    return kExitPassword;
}

int Finish(CCliSession &session, int rc)
{
    if (rc == kExitBandError)
        rc = ReportBandStatus(session);
    session.Disconnect();
    return rc;
}

// Connects, sends `code` as the view would post it and waits for `reply`.
int SendOne(CliContext &ctx, uint8_t code, uint32_t reply, std::unique_ptr<CCliSession> &session)
{
    int rc = OpenBandSession(ctx, session);
    if (rc != kExitOk)
        return rc;
    return session->Request(code, reply);
}

// The view's question; --yes answers it, otherwise the terminal.
bool Confirm(const QString &question) { return MessageBoxText(question, MB_YESNO | MB_ICONINFORMATION) == IDYES; }

QJsonObject AdvertiseJson(const TagReply &r)
{
    QString uuid;
    for (uint8_t b : r.uuid)
        uuid += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return QJsonObject{{QStringLiteral("id"), qint64(r.advertiseId)},
                       {QStringLiteral("uuid"), uuid},
                       {QStringLiteral("power"), int(r.power)}};
}

TagReply ReadTagReply(CCliSession &session)
{
    const auto &rec = IdentityOf(session.Band()).tagReply;
    return DecodeTagReply(rec.data(), int(rec.size()));
}

} // namespace

// ------------------------------------------------------------------- clock

int ClockRecordFromOptions(const CliOptions &opts, ClockRecord &record)
{
    const QDateTime now = QDateTime::currentDateTime();
    if (opts.time.isEmpty()) {
        if (!ClockRecordFromPcTime(now, record)) {
            Err(ClockRangeText());
            return kExitUsage;
        }
        return kExitOk;
    }
    const QDateTime entered = QDateTime::fromString(opts.time.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!entered.isValid())
        return Usage(QStringLiteral("--time takes \"YYYY-MM-DD HH:MM\": %1").arg(opts.time));
    const ClockEntryResult r = ClockRecordFromEntry(entered.date(), unsigned(entered.time().hour()),
                                                    unsigned(entered.time().minute()), 0, PcBiasMinutes(now), record);
    if (r != ClockEntryResult::Ok) {
        Err(ClockRangeText());
        return kExitUsage;
    }
    return kExitOk;
}

QString ClockLine(const ClockRecord &record)
{
    return QStringLiteral("clock\t%1-%2-%3 %4:%5:%6 bias %7")
        .arg(record[0] | record[1] << 8)
        .arg(record[2], 2, 10, QLatin1Char('0'))
        .arg(record[3], 2, 10, QLatin1Char('0'))
        .arg(record[4], 2, 10, QLatin1Char('0'))
        .arg(record[5], 2, 10, QLatin1Char('0'))
        .arg(record[6], 2, 10, QLatin1Char('0'))
        .arg(int16_t(record[7] | record[8] << 8));
}

int RunClock(CliContext &ctx)
{
    if (ctx.opts.args != QStringList{QStringLiteral("set")})
        return Usage(QStringLiteral("usage: clock set [--time \"YYYY-MM-DD HH:MM\"]"));
    ClockRecord record{};
    int rc = ClockRecordFromOptions(ctx.opts, record);
    if (rc != kExitOk)
        return rc;
    std::unique_ptr<CCliSession> session;
    rc = OpenBandSession(ctx, session);
    if (rc != kExitOk)
        return rc;
    // The job a band runs under --all (it takes the time again, as it would
    // on a band of many).
    CStopSignals stop;
    const CBandJob::Run run{ctx.core, ctx.opts, stop, std::nullopt, QString()};
    return RunOnConsole(ctx, *MakeBandJob(run, std::move(session)));
}

// ----------------------------------------------------------- serial number

int RunSerial(CliContext &ctx)
{
    if (ctx.opts.args.size() != 2 || ctx.opts.args[0] != QLatin1String("set"))
        return Usage(QStringLiteral("usage: serial set SN"));
    const QString sn = ctx.opts.args[1];
    if (sn.isEmpty()) {
        Err(QCoreApplication::translate("WrenDesk", "SNを入力してください!"));
        return kExitUsage;
    }
    if (!IsNlsText(sn, kSerialMaxChars))
        return Usage(QStringLiteral("a serial number has at most %1 ASCII characters").arg(kSerialMaxChars));
    // The window offers "シリアル番号設定" only when FuncSnFlag is above 0.
    if (ctx.core.m_nFuncSnFlag <= 0)
        return Usage(QStringLiteral("serial set is turned off (FuncSnFlag in [FlagInfo] is not above 0)"));
    if (!wd::AskPassword(ctx.core.m_strPassWord))
        return PasswordFailure(ctx);
    std::unique_ptr<CCliSession> session;
    int rc = OpenBandSession(ctx, session);
    if (rc != kExitOk)
        return rc;
    rc = session->Request([&] { session->Session().SetSerial(sn); }, ack::SetSerialNo);
    if (rc == kExitOk && !ctx.opts.quiet)
        Out(QCoreApplication::translate("WrenDesk", "シリアル番号：%1").arg(session->Band().m_strSerialNo));
    return Finish(*session, rc);
}

// ----------------------------------------------------------------------- tag

int RunTag(CliContext &ctx)
{
    const QString sub = ctx.opts.args.value(0);
    const bool get = sub == QLatin1String("get") && ctx.opts.args.size() == 1;
    const bool set = sub == QLatin1String("set") && ctx.opts.args.size() == 2;
    if (!get && !set)
        return Usage(QStringLiteral("usage: tag get | tag set TEXT"));
    const QString text = set ? ctx.opts.args[1] : QString();
    if (set && text.isEmpty()) {
        Err(QCoreApplication::translate("WrenDesk", "管理記号を入力してください!"));
        return kExitUsage;
    }
    if (set && !IsNlsText(text, kTagMaxChars))
        return Usage(QStringLiteral("a management symbol has at most %1 ASCII characters").arg(kTagMaxChars));
    if (!wd::AskPassword(ctx.core.m_strTagPassWord))
        return PasswordFailure(ctx);
    std::unique_ptr<CCliSession> session;
    int rc = SendOne(ctx, 0x2C, 0x6C, session); // the view reads the band's symbol on opening
    if (!session)
        return rc;
    if (rc != kExitOk)
        return Finish(*session, rc);
    session->Band().m_strTag = ReadTagReply(*session).tag;
    if (get) {
        Out(ctx.opts.json ? QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("tag"), session->Band().m_strTag}})
                                                  .toJson(QJsonDocument::Compact))
                          : session->Band().m_strTag);
        return Finish(*session, kExitOk);
    }
    if (!Confirm(QCoreApplication::translate("WrenDesk", "新しい管理記号をWR2に保存しますか？"))) {
        Err(QStringLiteral("not saved; nothing was sent"));
        return Finish(*session, kExitDeclined);
    }
    rc = session->Request([&] { session->Session().SetTag(text); }, ack::SetTag);
    if (rc == kExitOk && !ctx.opts.quiet)
        Out(QCoreApplication::translate("WrenDesk", "WR2の管理記号 : %1").arg(session->Band().m_strTag));
    return Finish(*session, rc);
}

// ------------------------------------------------------------- Advertise ID

int RunAdvertise(CliContext &ctx)
{
    const QString sub = ctx.opts.args.value(0);
    const bool get = sub == QLatin1String("get") && ctx.opts.args.size() == 1;
    const bool set = sub == QLatin1String("set") && ctx.opts.args.size() == 1;
    if (!get && !set)
        return Usage(QStringLiteral("usage: advertise get | advertise set --id N [--uuid HEX32] [--power DB]"));
    AdvertiseInput in;
    QStringList uuidFields;
    if (set) {
        if (ctx.opts.id.isEmpty())
            return Usage(QStringLiteral("advertise set needs --id N"));
        bool ok = false;
        in.id = ctx.opts.id.toLongLong(&ok);
        if (!ok || in.id < 0 || in.id > qint64(kAdvertiseIdMax))
            return Usage(QStringLiteral("--id takes 0 to 131071: %1").arg(ctx.opts.id));
        if (!ctx.opts.uuid.isEmpty() && !ParseUuidHex32(ctx.opts.uuid, uuidFields))
            return Usage(QStringLiteral("--uuid takes 32 hexadecimal digits: %1").arg(ctx.opts.uuid));
        if (!ctx.opts.power.isEmpty()) {
            const int power = ctx.opts.power.toInt(&ok);
            if (!ok || power < -128 || power > 127)
                return Usage(QStringLiteral("--power takes -128 to 127 dB: %1").arg(ctx.opts.power));
            in.power = power;
        }
        in.change = !ctx.opts.uuid.isEmpty() || !ctx.opts.power.isEmpty();
    }
    if (!wd::AdminCheck())
        return PasswordFailure(ctx);
    std::unique_ptr<CCliSession> session;
    int rc = SendOne(ctx, 0x2C, 0x6C, session); // as the view on opening
    if (!session)
        return rc;
    if (rc != kExitOk)
        return Finish(*session, rc);
    const TagReply current = ReadTagReply(*session);
    if (get) {
        const QJsonObject obj = AdvertiseJson(current);
        if (ctx.opts.json) {
            Out(QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact)));
        } else {
            Out(QStringLiteral("id\t%1").arg(obj.value(QStringLiteral("id")).toInteger()));
            Out(QStringLiteral("uuid\t%1").arg(obj.value(QStringLiteral("uuid")).toString()));
            Out(QStringLiteral("power\t%1").arg(obj.value(QStringLiteral("power")).toInt()));
        }
        return Finish(*session, kExitOk);
    }
    // What is not given keeps the band's value, as the view's edits show it.
    in.uuid = uuidFields.isEmpty() ? UuidFieldTexts(current.uuid) : uuidFields;
    if (ctx.opts.power.isEmpty())
        in.power = current.power;
    if (CheckAdvertise(in) != AdvertiseCheck::Ok)
        return Usage(QStringLiteral("the Advertise record is out of range"));
    const AdvertiseRecord record = BuildAdvertiseRecord(in);
    if (!Confirm(QCoreApplication::translate("WrenDesk", "新しいID番号をWR2に保存しますか？"))) {
        Err(QStringLiteral("not saved; nothing was sent"));
        return Finish(*session, kExitDeclined);
    }
    rc = session->Request([&] { session->Session().SetAdvertiseId(record); }, ack::SetAdvertiseId);
    if (rc == kExitOk && !ctx.opts.quiet)
        Out(QCoreApplication::translate("WrenDesk", "現在のID番号 ： %1").arg(in.id));
    return Finish(*session, rc);
}

// ------------------------------------------------------------------- reset

int RunReset(CliContext &ctx)
{
    if (!ctx.opts.args.isEmpty())
        return Usage(QStringLiteral("usage: reset"));
    std::unique_ptr<CCliSession> session;
    int rc = OpenBandSession(ctx, session);
    if (rc != kExitOk)
        return rc;
    CProgressBar bar(!ctx.opts.quiet);
    auto *op = new wd::data::CResetEraser(ctx.core, session->DataHost(), session.get());
    session->SetOperation(op, TransferKind::ResetErase);
    QObject::connect(op, &wd::data::CStoredDataOperation::progressChanged, op,
                     [op, &bar](int p) { bar.Update(p, op->StatusText()); });
    QObject::connect(op, &wd::data::CStoredDataOperation::statusChanged, op,
                     [op, &bar](const QString &t) { bar.Update(op->Progress(), t); });
    bool ended = false, done = false;
    QObject::connect(op, &wd::data::CStoredDataOperation::eraseFinished, op, [&](bool d) {
        ended = true;
        done = d;
    });
    // As opening the view: the storage table, then the reset with its question.
    session->DataHost().PostSendCommand(cmd::GetStorageInfo, 0);
    rc = session->WaitFor([&] { return ended || session->Watch().m_nErrorStatus != 0; });
    bar.Finish();
    if (rc != kExitOk)
        return Finish(*session, rc);
    // Let the result box of an error reply run.
    QCoreApplication::processEvents();
    if (session->Watch().m_nErrorStatus != 0) {
        if (!ctx.opts.quiet)
            Err(op->StatusText());
        return Finish(*session, kExitBandError);
    }
    if (!done) {
        Err(op->StatusText() + QStringLiteral(" (nothing was sent)"));
        return Finish(*session, kExitDeclined);
    }
    if (!ctx.opts.quiet)
        Out(op->StatusText());
    return Finish(*session, kExitOk);
}

} // namespace wd::cli
