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
    // Always goes through Err(), so a job under a line capture can use it too; the return value
    // lets a caller report and leave in one statement, as CAdvertiseJob does with End(Usage(...)).
    Err(text);
    return kExitUsage;
}

int PasswordFailure(CliContext &ctx)
{
    // m_bWrong is set by the prompt, so a refused password and one that could not be asked for get
    // different texts but the same exit status. Callers must use this before they create a job, or
    // "nothing was sent" would no longer hold.
    Err(ctx.prompt.m_bWrong ? QStringLiteral("wrong password; nothing was sent")
                            : QStringLiteral("password not given; nothing was sent"));
    return kExitPassword;
}

// An identity or reset view's work on one band, as a band job on the
// console: Read() sends the view's read on opening (or nothing), Act() goes
// on from there and ends with End().
class CIdentityJob : public CBandJob {
public:
    CIdentityJob(const Run &run, std::unique_ptr<CCliSession> session) : CBandJob(run, std::move(session)) {}

protected:
    // Sends `code` as the view would post it; Act() once `reply` is in.
    void Read(uint8_t code, uint32_t reply)
    {
        // The code is sent from inside the request, together with the reply it waits for. A failed
        // read ends the job here, so Act() may rely on the reply having arrived.
        Session().RequestAsync([this, code] { Session().Session().Send(code); }, reply, [this](int rc) {
            // The callback makes its own capture so that the lines Act() prints, questions refused
            // included, go to this band's sink.
            const CLineCapture capture(Sink());
            if (rc != kExitOk)
                return End(rc);
            Act();
        });
    }
    // Every path through an override has to reach End() or start a request whose callback does;
    // otherwise the job stays open. It runs from Read()'s reply, directly from Work(), or posted,
    // depending on the job.
    virtual void Act() = 0;
    // Sends a request that carries its data; `done` prints the success line.
    void Set(std::function<void()> send, uint32_t reply, std::function<void()> done)
    {
        Session().RequestAsync(std::move(send), reply, [this, done](int rc) {
            const CLineCapture capture(Sink());
            // `done` is skipped after a failure and in quiet mode, so it may only print; anything
            // the job depends on must not be put there.
            if (rc == kExitOk && !RunOf().opts.quiet)
                done();
            End(rc);
        });
    }
    // A question not answered yes: Ctrl+C at the question is a stop, any
    // other answer the view's No.
    void Declined()
    {
        // The stop is looked at first because a question cut short by Ctrl+C also comes back as
        // "not yes" and would otherwise be reported as a refusal.
        if (RunOf().stop.Requested()) {
            Err(QStringLiteral("interrupted"));
            return End(kExitInterrupted, false);
        }
        Err(QStringLiteral("not saved; nothing was sent"));
        End(kExitDeclined);
    }
};


// The view's question; --yes answers it, otherwise the terminal.
bool Confirm(const QString &question) { return MessageBoxText(question, MB_YESNO | MB_ICONINFORMATION) == IDYES; }

QJsonObject AdvertiseJson(const TagReply &r)
{
    QString uuid;
    // Each byte becomes two upper-case digits with a leading zero, in the record's order: 0x0A
    // gives "0A". Without the padding the text could not be given back to --uuid, which wants 32
    // digits.
    for (uint8_t b : r.uuid)
        uuid += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return QJsonObject{{QStringLiteral("id"), qint64(r.advertiseId)},
                       {QStringLiteral("uuid"), uuid},
                       {QStringLiteral("power"), int(r.power)}};
}

TagReply ReadTagReply(CCliSession &session)
{
    // Decodes the raw reply kept in the band's state, so it means something only after the 0x2C
    // read has been answered. The tag and advertise jobs both take their part from this one
    // record.
    const auto &rec = IdentityOf(session.Band()).tagReply;
    return DecodeTagReply(rec.data(), int(rec.size()));
}

} // namespace

// ------------------------------------------------------------------- clock

int ClockRecordFromOptions(const CliOptions &opts, ClockRecord &record)
{
    // Taken once, because it serves both as the time to set when --time is missing and as the
    // moment whose bias goes with an entered time.
    const QDateTime now = QDateTime::currentDateTime();
    if (opts.time.isEmpty()) {
        if (!ClockRecordFromPcTime(now, record)) {
            Err(ClockRangeText());
            return kExitUsage;
        }
        return kExitOk;
    }
    // The format has no seconds, and a date that does not exist, such as 2023-02-30, is invalid
    // here and gets the format message rather than the range one.
    const QDateTime entered = QDateTime::fromString(opts.time.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!entered.isValid())
        return Usage(QStringLiteral("--time takes \"YYYY-MM-DD HH:MM\": %1").arg(opts.time));
    // Seconds are sent as 0, and the bias is the PC's at this moment, not the one in force on the
    // entered date.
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
    // Two-byte values have the low byte first: E8 07 is 0x07E8, the year 2024. The bias is signed,
    // hence the cast: E4 FD is 0xFDE4 and prints as -540, where without the cast it would print as
    // 64996.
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
    // Compares the whole list, so a missing word, another word and an extra one all end in the
    // usage text.
    if (ctx.opts.args != QStringList{QStringLiteral("set")})
        return Usage(QStringLiteral("usage: clock set [--time \"YYYY-MM-DD HH:MM\"]"));
    // Filled only to test the options and then dropped: a bad --time ends the command before a
    // band is opened.
    ClockRecord record{};
    int rc = ClockRecordFromOptions(ctx.opts, record);
    if (rc != kExitOk)
        return rc;
    // The job a band runs under --all (it takes the time again, as it would
    // on a band of many).
    return RunOneBand(ctx, QString());
}

// ----------------------------------------------------------- serial number

namespace {

class CSerialSetJob : public CIdentityJob {
public:
    CSerialSetJob(const Run &run, std::unique_ptr<CCliSession> session, QString sn)
        : CIdentityJob(run, std::move(session)), m_strSerial(std::move(sn))
    {
    }

protected:
    // Nothing has to be read first, so the work goes straight to the sending step.
    void Work() override { Act(); }
    void Act() override
    {
        // The line printed shows the serial number in the band's state once the reply is in, not
        // the text from the command line.
        Set([this] { Session().Session().SetSerial(m_strSerial); }, ack::SetSerialNo, [this] {
            Out(QCoreApplication::translate("WrenDesk", "シリアル番号：%1").arg(Session().Band().m_strSerialNo));
        });
    }

private:
    QString m_strSerial;
};

} // namespace

int RunSerial(CliContext &ctx)
{
    // The checks run from cheap to costly: arguments, text, configuration flag, then the password.
    // Nobody is asked for a password for a command that would be refused anyway.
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
    return RunOneBandJob<CSerialSetJob>(ctx, QString(), sn);
}

// ----------------------------------------------------------------------- tag

namespace {

// The view reads the band's symbol on opening (0x2C); get prints it, set
// asks, sends the new one and prints it.
class CTagJob : public CIdentityJob {
public:
    // `text` is empty for get and is not looked at then.
    CTagJob(const Run &run, std::unique_ptr<CCliSession> session, bool get, QString text)
        : CIdentityJob(run, std::move(session)), m_bGet(get), m_strText(std::move(text))
    {
    }

protected:
    // 0x2C is the request and 0x6C, the same code plus 0x40, the reply waited for.
    void Work() override { Read(0x2C, 0x6C); }
    void Act() override
    {
        CBandState &band = Session().Band();
        // Stored for get and set alike, so the band's state holds the current symbol before the
        // question is asked.
        band.m_strTag = ReadTagReply(Session()).tag;
        if (m_bGet) {
            Out(RunOf().opts.json
                    ? QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("tag"), band.m_strTag}})
                                            .toJson(QJsonDocument::Compact))
                    : band.m_strTag);
            return End(kExitOk);
        }
        if (!Confirm(QCoreApplication::translate("WrenDesk", "新しい管理記号をWR2に保存しますか？")))
            return Declined();
        Set([this] { Session().Session().SetTag(m_strText); }, ack::SetTag, [this] {
            Out(QCoreApplication::translate("WrenDesk", "WR2の管理記号 : %1").arg(Session().Band().m_strTag));
        });
    }

private:
    bool m_bGet;
    QString m_strText;
};

} // namespace

int RunTag(CliContext &ctx)
{
    // value(0) gives an empty string when there are no arguments, so neither form matches and the
    // usage text follows; indexing with [0] would not be allowed there.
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
    // Reading the symbol needs the password as well, not just changing it.
    if (!wd::AskPassword(ctx.core.m_strTagPassWord))
        return PasswordFailure(ctx);
    return RunOneBandJob<CTagJob>(ctx, QString(), get, text);
}

// ------------------------------------------------------------- Advertise ID

namespace {

// As the view on opening, the band's record is read first (0x2C); get
// prints it, set keeps what is not given, asks, sends and prints the ID.
class CAdvertiseJob : public CIdentityJob {
public:
    CAdvertiseJob(const Run &run, std::unique_ptr<CCliSession> session, bool get, AdvertiseInput in,
                  QStringList uuidFields)
        : CIdentityJob(run, std::move(session)), m_bGet(get), m_In(std::move(in)), m_UuidFields(std::move(uuidFields))
    {
    }

protected:
    void Work() override { Read(0x2C, 0x6C); }
    void Act() override
    {
        const CliOptions &opts = RunOf().opts;
        const TagReply current = ReadTagReply(Session());
        if (m_bGet) {
            // The plain lines below are taken from this object too, so both output forms show the
            // same values.
            const QJsonObject obj = AdvertiseJson(current);
            if (opts.json) {
                Out(QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact)));
            } else {
                Out(QStringLiteral("id\t%1").arg(obj.value(QStringLiteral("id")).toInteger()));
                Out(QStringLiteral("uuid\t%1").arg(obj.value(QStringLiteral("uuid")).toString()));
                Out(QStringLiteral("power\t%1").arg(obj.value(QStringLiteral("power")).toInt()));
            }
            return End(kExitOk);
        }
        // What is not given keeps the band's value, as the view's edits show it.
        m_In.uuid = m_UuidFields.isEmpty() ? UuidFieldTexts(current.uuid) : m_UuidFields;
        // Tests the option's text, not the number, because 0 and negative values are valid powers:
        // --power 0 is sent as 0 and does not mean "keep".
        if (opts.power.isEmpty())
            m_In.power = current.power;
        // Has to come after the merge, since the record is judged as it will be sent, with the
        // values kept from the band included.
        if (CheckAdvertise(m_In) != AdvertiseCheck::Ok)
            return End(Usage(QStringLiteral("the Advertise record is out of range")));
        const AdvertiseRecord record = BuildAdvertiseRecord(m_In);
        if (!Confirm(QCoreApplication::translate("WrenDesk", "新しいID番号をWR2に保存しますか？")))
            return Declined();
        // The record is copied into the closure because the local one ends with Act(). The ID
        // printed is the one that was sent; it is not read back.
        Set([this, record] { Session().Session().SetAdvertiseId(record); }, ack::SetAdvertiseId,
            [this] { Out(QCoreApplication::translate("WrenDesk", "現在のID番号 ： %1").arg(m_In.id)); });
    }

private:
    bool m_bGet;
    AdvertiseInput m_In;
    QStringList m_UuidFields;
};

} // namespace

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
        // The ID is the one value that is not kept from the band, so set cannot do without it.
        if (ctx.opts.id.isEmpty())
            return Usage(QStringLiteral("advertise set needs --id N"));
        bool ok = false;
        in.id = ctx.opts.id.toLongLong(&ok);
        // Parsing into 64 bits lets a number that is too large be refused by the range test
        // instead of wrapping into it. The message spells the limit out, so it must be changed
        // along with kAdvertiseIdMax.
        if (!ok || in.id < 0 || in.id > qint64(kAdvertiseIdMax))
            return Usage(QStringLiteral("--id takes 0 to 131071: %1").arg(ctx.opts.id));
        // Without --uuid the list stays empty, which the job takes as "keep the band's UUID".
        if (!ctx.opts.uuid.isEmpty() && !ParseUuidHex32(ctx.opts.uuid, uuidFields))
            return Usage(QStringLiteral("--uuid takes 32 hexadecimal digits: %1").arg(ctx.opts.uuid));
        if (!ctx.opts.power.isEmpty()) {
            // The range is that of a signed byte.
            const int power = ctx.opts.power.toInt(&ok);
            if (!ok || power < -128 || power > 127)
                return Usage(QStringLiteral("--power takes -128 to 127 dB: %1").arg(ctx.opts.power));
            in.power = power;
        }
        // True when more than the ID was given: --id 5 alone leaves it false, --id 5 --power 0
        // makes it true.
        in.change = !ctx.opts.uuid.isEmpty() || !ctx.opts.power.isEmpty();
    }
    if (!wd::AdminCheck())
        return PasswordFailure(ctx);
    return RunOneBandJob<CAdvertiseJob>(ctx, QString(), get, in, uuidFields);
}

// ------------------------------------------------------------------- reset

namespace {

// As opening the view: the storage table, then the reset with its question
// (the engine's box: --yes or the terminal answers it), then the erase of
// every kind, on the reset's own walk.
class CResetJob : public CIdentityJob {
public:
    using CIdentityJob::CIdentityJob;

protected:
    void Work() override
    {
        m_pOp = new wd::data::CResetEraser(RunOf().core, Session().DataHost(), &Session());
        // The operation is registered and its signals are connected before the storage request
        // goes out, so no reply or early end can be missed.
        Session().SetOperation(m_pOp, TransferKind::ResetErase);
        using Op = wd::data::CStoredDataOperation;
        // This signal carries only the percentage and the next only the text; each handler fetches
        // the other half from the operation, so the display gets both.
        QObject::connect(m_pOp, &Op::progressChanged, this, [this](int p) { SetProgress(p, m_pOp->StatusText()); });
        QObject::connect(m_pOp, &Op::statusChanged, this, [this](const QString &t) { SetProgress(m_pOp->Progress(), t); });
        // Only notes the outcome. The wait below sees the flag and ends the job from there.
        QObject::connect(m_pOp, &Op::eraseFinished, this, [this](bool d) {
            m_bEraseEnded = true;
            m_bDone = d;
        });
        Session().DataHost().PostSendCommand(cmd::GetStorageInfo, 0);
        // An error status ends the wait too, because a band that refuses a request may never bring
        // the erase to its end.
        Session().Await([this] { return m_bEraseEnded || Session().Watch().m_nErrorStatus != 0; },
                        [this](int rc) {
                            emit linesFollow();
                            if (rc != kExitOk)
                                return End(rc);
                            // The result box of an error reply first.
                            QMetaObject::invokeMethod(this, [this] { Act(); }, Qt::QueuedConnection);
                        });
    }
    void Act() override
    {
        const CLineCapture capture(Sink());
        const bool quiet = RunOf().opts.quiet;
        // Checked before m_bDone, since after an error reply the erase may not have ended and
        // m_bDone would then be false, which would read as a refusal.
        if (Session().Watch().m_nErrorStatus != 0) {
            if (!quiet)
                Err(m_pOp->StatusText());
            return End(kExitBandError);
        }
        // The erase ended without being carried out: Ctrl+C at the question or a No. Both are
        // reported even in quiet mode.
        if (!m_bDone) {
            if (RunOf().stop.Requested()) {
                Err(QStringLiteral("interrupted"));
                return End(kExitInterrupted, false);
            }
            Err(m_pOp->StatusText() + QStringLiteral(" (nothing was sent)"));
            return End(kExitDeclined);
        }
        if (!quiet)
            Out(m_pOp->StatusText());
        End(kExitOk);
    }

private:
    wd::data::CResetEraser *m_pOp = nullptr;
    // The first says that the walk is over, the second whether it erased; ended but not done is
    // the declined case.
    bool m_bEraseEnded = false, m_bDone = false;
};

} // namespace

int RunReset(CliContext &ctx)
{
    // Neither a password nor a question is asked at this point; the confirmation comes later, from
    // the engine's box during the job.
    if (!ctx.opts.args.isEmpty())
        return Usage(QStringLiteral("usage: reset"));
    return RunOneBandJob<CResetJob>(ctx, QString());
}

} // namespace wd::cli
