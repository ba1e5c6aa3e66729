#pragma once
// wr2sim's command line: what each option means lives in SimHelpText, which
// --help prints; parsing refuses anything out of range instead of guessing.
#include "sim/agent_front.h"
#include "sim/band_settings.h"
#include "sim/dfu_bootloader.h"
#include "sim/dongle_front.h"
#include "sim/pty_link.h"

#include <QString>
#include <QStringList>

namespace wd::sim {

struct SimOptions {
    int count = 1;
    QString serial = QStringLiteral("WR2SIM000001");
    DeviceIdentity identity;
    QString deviceDir; // overrides $WRENDESK_DEVICE_DIR when set
    GeneratorSettings data;
    uint32_t chunk = 2048;
    int eraseStepMs = 100;
    int notifyEverySec = 10;
    int restartMs = 2000;
    bool oddParams = false;
    QString traceFile;
    bool summaryOnly = false;
    QString summaryFile;
    FaultSettings faults;
    ShapeSettings shapes;
    GpsSettings gps;
    DfuSettings dfu;
    DeviceIdentity dfuIdentity{QStringLiteral("WR2 DFU"), 0x1915, 0x521F};
    bool agent = false; // the bands behind a BLE agent instead of pseudo-terminals
    AgentSettings agentSettings;
    bool dongle = false; // the bands sit behind a BLE dongle instead of USB
    int foreign = 0;     // devices that are not bands in the dongle's scan
    DongleFaults dongleFaults;
};

enum class ParseResult { Ok, Help, Version, Error };

ParseResult ParseSimOptions(const QStringList &arguments, SimOptions *out, QString *error);
QString SimHelpText();

// Band i's settings: serial numbers count up from --serial, seeds from --seed.
BandSettings BandSettingsFor(const SimOptions &opts, int index);
QString NthSerial(const QString &first, int index);

} // namespace wd::sim
