// The five parameter CSV readers on any file content. A file a reader
// accepts must survive the round trip: written back by the matching writer
// and read again, it gives the same record.
#include "fuzz_support.h"
#include "params/param_csv.h"

#include <QDateTime>
#include <QFile>
#include <cstring>

namespace {

template <typename Record>
void RoundTrip(const QString &in, const QString &out, int (*read)(const QString &, Record &, QStringList &),
               bool (*write)(const QStringList &, const QString &, Record))
{
    Record first;
    std::memset(&first, 0, sizeof first);
    QStringList ids;
    const int result = read(in, first, ids);
    FUZZ_CHECK(result == kParamReadOk || result == kParamReadNoFile || result == kParamReadFormatError);
    if (result != kParamReadOk)
        return;
    const QStringList newIds =
        MakeIdentificationFields(QStringLiteral("FZ000001"), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    FUZZ_CHECK(write(newIds, out, first));
    Record second;
    std::memset(&second, 0, sizeof second);
    QStringList idsAgain;
    FUZZ_CHECK(read(out, second, idsAgain) == kParamReadOk);
    FUZZ_CHECK(std::memcmp(&first, &second, sizeof first) == 0);
    // The writer puts its own labels; the serial number and time come back.
    FUZZ_CHECK(idsAgain.size() == 4 && idsAgain[1] == newIds[1] && idsAgain[3] == newIds[3]);
    QFile::remove(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString in = wdfuzz::ScratchDir() + QStringLiteral("/in.csv");
    const QString out = wdfuzz::ScratchDir() + QStringLiteral("/out.csv");
    if (!wdfuzz::WriteFile(in, data, size))
        return 0;
    RoundTrip<UserParamRecord>(in, out, ReadUserParamCsv, WriteUserParamCsv);
    RoundTrip<SysParamRecord>(in, out, ReadSysParamCsv, WriteSysParamCsv);
    RoundTrip<PwiParamRecord>(in, out, ReadPwiParamCsv, WritePwiParamCsv);
    RoundTrip<ModeParamRecord>(in, out, ReadModeParamCsv, WriteModeParamCsv);
    RoundTrip<CalDataRecord>(in, out, ReadCalDataCsv, WriteCalDataCsv);
    return 0;
}
