#pragma once
// The pieces of the one-band commands (cli_commands.cpp, cli_identity.cpp)
// that the band jobs of --all (band_job.h) run as well, so that a band gives
// the same lines, files and exit codes either way.
#include "params/identity_records.h"
#include "params/param_kinds.h"
#include "params/param_transfer.h"

#include <QString>
#include <functional>
#include <memory>

class CBandState;
namespace wd::data {
class CStoredDataOperation;
}

namespace wd::cli {

struct CliContext;
struct CliOptions;
class CCliSession;
class CStopSignals;

// A session connected to the band --device chooses (messages on stderr).
// With `stop`, Ctrl+C ends the opening's waits (kExitInterrupted, "interrupted").
int OpenBandSession(CliContext &ctx, std::unique_ptr<CCliSession> &session, const CStopSignals *stop = nullptr);
// The same in steps, for a job that opens its band itself: a session of the
// chosen interface whose band's error statuses are watched, and its opening
// (the scan or the first enumeration, the choice, the connection check);
// `then` gets kExitOk once connected, otherwise the exit code, its reason said.
std::unique_ptr<CCliSession> NewBandSession(CliContext &ctx);
void OpenBandAsync(CliContext &ctx, CCliSession &session, std::function<void(int)> then);
// Bluetooth: the scan the session's device manager starts has finished
// (kExitNoBand with its reason when it did not; kExitInterrupted on Ctrl+C).
void ScanBandsAsync(CliContext &ctx, CCliSession &session, std::function<void(int)> then);
// Prints the band's error status; kExitBandError.
int ReportBandStatus(CCliSession &session);
// From now on the session's watch also notes a result the engine reports
// with its error box, as the window shows it (cli_commands.cpp).
void WatchReplyStatus(CCliSession &session);

// Why an incomplete stored-data transfer ended, on Err(); its exit code.
int ReportTransferFailure(CCliSession &session, const wd::data::CStoredDataOperation &op);
// "<csv file>\t<n> records" on Out() for every kind the walk wrote (none with -q).
void PrintTransferResults(const CliOptions &opts, const wd::data::CStoredDataOperation &op);
// The last reply was the storage table and it holds nothing.
bool StorageIsEmpty(CCliSession &session);
// The parameter kind named on the command line; nullptr for none (cli_params.cpp).
const ParamKindInfo *ParamKindNamed(const QString &name);
// The clock record --time (or the PC's time) gives; kExitOk, or kExitUsage
// with the reason on Err().
int ClockRecordFromOptions(const CliOptions &opts, wd::identity::ClockRecord &record);
// The "clock\t..." line clock set prints.
QString ClockLine(const wd::identity::ClockRecord &record);

} // namespace wd::cli
