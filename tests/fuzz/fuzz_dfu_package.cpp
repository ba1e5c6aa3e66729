// The firmware package: any file offered as the zip is extracted next to
// itself, its manifest read and both files loaded, then cleaned up the way
// the update view and the command line do. Whatever the archive holds, the
// folder made for it must be gone afterwards and nothing may land outside
// it. The init packet reader gets the raw bytes and the loaded .dat file.
#include "firmware/dfu_init_packet.h"
#include "firmware/dfu_package.h"
#include "fuzz_support.h"

#include <QDir>

using namespace wd::fw;

namespace {

void CheckInitPacket(const QByteArray &bytes)
{
    const std::optional<DfuInitCommand> cmd = ParseInitPacket(bytes);
    if (!cmd)
        return;
    // What was read, written again, reads the same.
    const std::optional<DfuInitCommand> again = ParseInitPacket(EncodeInitPacket(*cmd));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->fwVersion == cmd->fwVersion && again->hwVersion == cmd->hwVersion && again->type == cmd->type);
    FUZZ_CHECK(again->sdSize == cmd->sdSize && again->blSize == cmd->blSize && again->appSize == cmd->appSize);
    FUZZ_CHECK(again->hashType == cmd->hashType && again->hash == cmd->hash);
    FUZZ_CHECK(again->isSigned == cmd->isSigned);
    if (cmd->isSigned)
        FUZZ_CHECK(again->signatureType == cmd->signatureType && again->signature == cmd->signature);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CheckInitPacket(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));

    // The package alone in its folder, so anything the run leaves is seen.
    const QString dir = wdfuzz::ScratchDir() + QStringLiteral("/package");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString zip = dir + QStringLiteral("/band_app.zip");
    if (!wdfuzz::WriteFile(zip, data, size))
        return 0;

    CDfuPackage package;
    const int result = package.OpenPackage(zip);
    FUZZ_CHECK(result == kPackageOk || result == kPackageOpenError || result == kPackageManifestData ||
               result == kPackageManifestOpen || result == kPackageNoMemory);
    if (result == kPackageOk)
        CheckInitPacket(package.InitPacket());
    package.FreeImages();
    package.CleanUp();

    FUZZ_CHECK(wdfuzz::EntryCount(dir) == 1);
    // Nothing escaped the package's folder either.
    FUZZ_CHECK(wdfuzz::EntryCount(wdfuzz::ScratchDir()) == 1);
    return 0;
}
