/*
 * Turns the command line of wr2sim into a SimOptions and produces the help text, both from one
 * option table. ParseSimOptions() registers the table with Qt's parser, reads each value into a
 * local copy, checks ranges and combinations, and hands the copy over when everything is valid.
 * The agent's options are read by a helper that relies on the common delay, split, seed and
 * restart values being set first. NthSerial() and BandSettingsFor() later derive the settings of a
 * single band from the shared options.
 */
#include "sim/sim_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>

namespace wd::sim {
namespace {

// Also the upper limit for the foreign devices of --foreign.
constexpr int kMaxBands = 64;
// The bound is inclusive: 72 passes, 72.5 is refused.
constexpr double kMaxHours = 72.0;
constexpr uint32_t kMinChunk = 6;     // five-byte content replies would read as error reports
constexpr uint32_t kMaxChunk = 16388; // the most one frame may carry

// One row feeds both the parser and the help. The value pointer decides how the option is
// registered: with a text it takes an argument, with nullptr it is a plain switch whose presence
// is all that counts.
struct OptionDoc {
    const char *name;
    const char *value; // nullptr: a switch
    const char *text;
};

// Every option with its documentation; --help prints exactly this.
const OptionDoc kOptions[] = {
    {"help", nullptr, "Show this text and exit."},
    {"version", nullptr, "Show the program's version and exit."},
    // Devices
    {"count", "N",
     "Run N bands (1-64), each on its own pseudo-terminal and device file. Serial numbers "
     "count up from --serial, data seeds from --seed. Default 1."},
    {"serial", "TEXT",
     "Serial number of the first band: 1-14 printable ASCII characters; trailing digits "
     "are counted up for further bands. Default WR2SIM000001."},
    {"name", "TEXT",
     "Device name written to the device file (shown as the description). Default "
     "\"WR2 Simulator\"."},
    {"vid", "HEX", "USB vendor ID written to the device file, four hexadecimal digits. Default 1915."},
    {"pid", "HEX", "USB product ID written to the device file, four hexadecimal digits. Default 521A."},
    {"device-dir", "DIR",
     "Directory for the device files. Default: $WRENDESK_DEVICE_DIR, else "
     "$XDG_RUNTIME_DIR/wrendesk/devices, else /tmp/wrendesk-<uid>/devices (created "
     "with mode 0700)."},
    {"restart-ms", "MS",
     "How long a band stays away when it restarts after \"change mode\" (device file "
     "removed, terminal closed, then a new terminal and file). Default 2000."},
    // Data
    {"seed", "N", "Seed of the generated data (unsigned 64-bit). Same seed and hours, same bytes. Default 1."},
    {"hours", "H",
     "Length of the stored work shift in hours, 0-72, fractions allowed (24 hours is about "
     "19 MB). Default 8. The battery drains with it: after about 55 hours it is flat, and a "
     "stream ends at once with 0x7C status 7."},
    {"start", "EPOCH",
     "Start of the stored shift, seconds since 1970 UTC. Default 1785711600 "
     "(2026-08-03 08:00 in Japan). The band's clock starts at the shift's end."},
    {"battery", "PERCENT", "Battery level at the start of the stored shift, 1-100. Default 100."},
    {"chunk", "BYTES",
     "Stored-data bytes per content reply, 6-16388; raised for a kind whose chunk count "
     "would not fit 16 bits. Default 2048."},
    {"erase-step-ms", "MS", "Time the band takes per erase step (one 64 KiB block). Default 100."},
    {"notify-every", "SEC",
     "While sending over Bluetooth (0x2A), a notification record every SEC seconds, "
     "besides those for a rising heat stress level; 0 = alerts only. Default 10."},
    {"summary", nullptr,
     "Print a JSON summary of the generated data and exit without starting any band: "
     "{\"bands\":[{serial, seed, hours, start_time, start_battery, end_battery, total_bytes, kinds:[{index, kind_code, "
     "name, record_size, length, records, gap_slots, chunk, chunk_count, data_total, "
     "first_time, last_time, first_record, last_record}], ras:{...}}]}. Record fields carry "
     "the CSV column names (Time_stamp as seconds since 1970); records counts slots holding "
     "a record, gap_slots erased ones."},
    {"summary-file", "FILE", "Write the same JSON summary to FILE and run the bands."},
    {"trace", "FILE",
     "Write every frame received and sent as a timestamped hexadecimal line: "
     "\"<time> band<N> RX|RX-BADSUM|TX|DROP|NOTE <bytes or text>\"."},
    {"odd-params", nullptr,
     "Factory settings written by a newer firmware: sending_flag 1, beacon_mode 5 and "
     "a WBGT offset of 25.0 degC, values the tool's set views do not offer."},
    // Faults
    {"corrupt-every", "N", "Corrupt the checksum of every Nth frame the band sends (N >= 1)."},
    {"delay", "MS", "Send every frame MS milliseconds late (0-60000)."},
    {"split", nullptr, "Write every frame in small random pieces (1-7 bytes) a few milliseconds apart."},
    {"vanish-after", "BYTES",
     "Vanish once BYTES bytes of stored data (content replies 0x64/0x74) have been "
     "sent: the reply that reaches the count still goes out, then the device file is "
     "removed and the terminal closed for good."},
    {"vanish-at", "CODE:N",
     "Vanish once the band has sent its Nth frame of code CODE+0x40 (its replies to command "
     "CODE, hexadecimal; live records 0x6A count under 2A, GPS progress 0x7B under 3B), counted "
     "from 1 over the whole run; N = 0 vanishes when command CODE first arrives, unanswered. The "
     "frame goes out, then the band is unplugged as with --vanish-after. May be repeated."},
    {"corrupt-reply", "CODE:N",
     "Send the Nth frame counted as for --vanish-at with a wrong checksum. May be repeated."},
    {"drop-reply", "CODE:N", "Never send the Nth frame counted as for --vanish-at. May be repeated."},
    {"vanish-back-ms", "MS",
     "A vanished band is plugged in again MS milliseconds later (a new terminal and device file, "
     "or back in range of the dongle or agent), its stored data as it was. Default: it stays away."},
    {"refuse-connection", nullptr, "Answer the connection check 0x0C with status 5 (not available in this mode)."},
    {"stream-fault", "KIND",
     "While streaming (0x28 sensing or 0x2A Bluetooth sending), end the stream with "
     "the general end acknowledgement 0x7C carrying status 6 (KIND storage-full) or "
     "7 (KIND battery-low)."},
    {"stream-fault-after", "SEC", "Seconds of streaming before --stream-fault strikes. Default 5."},
    {"motion-gap-every", "N",
     "While streaming, skip one sequence number after every Nth live motion record "
     "(a lost record, as the host sees it)."},
    {"ignore", "CODE", "Never answer command CODE (hexadecimal, e.g. 22 or 0x22). May be repeated."},
    {"fail", "CODE:STATUS",
     "Answer command CODE (hexadecimal) with error STATUS (hexadecimal, 01-FF) and do "
     "nothing else, every time it comes (e.g. 07:03, 0x26:0x05). May be repeated. --ignore CODE "
     "makes a band silent for one command code."},
    {"repeat-reply", "CODE",
     "Send every reply to command CODE (hexadecimal) twice, e.g. 0F for a repeated 0x4F. May be repeated."},
    // Shapes a real band's replies take
    {"status-length", "BYTES",
     "Error statuses (every status but 0 and 0x10, from --fail and the band's own refusals) come in replies "
     "of BYTES payload bytes (1-64: the status, then zeros) instead of 1 (codes below 0x53) or 5."},
    {"tag-reply-bytes", "BYTES",
     "Payload bytes of the 0x6C reply to 0x2C, 1-64 (the fields fill the first 34; fewer cut them short). "
     "Default 34."},
    {"live-shape", "KIND",
     "While streaming, after every live 1-second record also send one record of KIND: second-39 or second-41 "
     "(a 1-second record a byte short or long), second-no-marker (40 bytes starting 0xA7 instead of 0xA6), "
     "note-not-71 (18 bytes starting 0x72). May be repeated."},
    {"edge-values", nullptr,
     "Stored and live data from a site south and west of 0/0 (negative latitude and longitude), with drop "
     "flag -1 while the band is off the wrist on a break, and motion sequence numbers about to wrap (stored "
     "from 65530, live from 65534: 65535, then 0)."},
    {"clock-unset", nullptr,
     "A band whose clock was never set: the stored shift starts at 0 (time stamps near 1970-01-01) and the "
     "clock runs on from its end until 0x07 sets it. Same as --start 0."},
    {"erase-steps", "HOW",
     "How many \"more to erase\" answers (status 0x10) an erase of a kind gets: blocks (one per 64 KiB of "
     "data, the default) or defaults (the band's table: 29, 450, 5 and 5 for kinds 0, 1, 2 and 4 when the "
     "kind holds data, none when it is empty; the system log by blocks)."},
    {"usb-sensing", nullptr,
     "Stream over USB too (a development band). Without it the band answers 0x28 and 0x2A over its "
     "pseudo-terminal with status 5 (not available): it streams over Bluetooth only."},
    // Firmware update
    {"dfu-mtu", "BYTES",
     "MTU the DFU bootloader reports (\"get MTU\"), 20-4099; a longer request is dropped. "
     "Default 2051. On \"change mode\" to 4 the band's port goes away and the bootloader comes "
     "up on a port of its own (device file with the DFU IDs), announced with \"dfu band=<n> "
     "pty=<terminal> device=<file>\". The init command's type, hardware version 52, hash type "
     "and size are checked, the image against its SHA-256 at the last execute; signatures only "
     "with --dfu-public-key. A bad write, an execute with no object and a request longer than the "
     "MTU get an error response. After a good image the band comes back with it: its ready line "
     "then ends in \"fw=<version> image=<sha256>\"."},
    {"dfu-bank", "single|dual",
     "single (default): the old application is overwritten once the first image object is "
     "executed, and from then on the band stays in its bootloader (after an unplug, when idle, "
     "after a failed run: the DFU device, or \"DfuTarg\" over Bluetooth, comes back) until an "
     "image completes. dual: the old application stays until the new one is activated, so every "
     "exit from DFU mode brings the band back with its old firmware."},
    {"dfu-public-key", "PEM",
     "Verify the init packet's ECDSA P-256 signature with the public key in the PEM file; an "
     "unsigned packet or one signed with another key is refused at the init packet's execute."},
    {"dfu-unplug-in-init", nullptr,
     "The bootloader's port goes away once the init packet is received, before its execute "
     "(once per session)."},
    {"dfu-unplug-once", nullptr,
     "--dfu-unplug-at and --dfu-unplug-in-init strike in the bootloader's first session only."},
    {"dfu-corrupt-kept", "BYTE",
     "At the first unplug the kept image byte at offset BYTE goes bad, as flash written while "
     "power was lost: the next update finds a prefix whose CRC does not match."},
    {"dfu-corrupt-at", "BYTE",
     "The image byte at offset BYTE arrives corrupted (a bit flipped on the way) the first two "
     "times it is sent: the CRC of its object does not match the host's, so a run that starts the "
     "image again once after a CRC failure still ends with a checksum error; the next run gets "
     "it intact."},
    {"dfu-waiting", nullptr,
     "With --agent: every band starts waiting in its bootloader, as a single-bank band left there by "
     "an update cut short (its application gone): only \"DfuTarg\" at the band's address plus one "
     "advertises, announced with \"dfu band=<n> ...\", until an update completes."},
    {"dfu-vid", "HEX", "USB vendor ID of the bootloader's device file. Default 1915."},
    {"dfu-pid", "HEX", "USB product ID of the bootloader's device file. Default 521F."},
    {"dfu-unplug-at", "BYTES",
     "The bootloader's port goes away once BYTES image bytes arrived in one session "
     "(\"gone band=<n> reason=unplug\"); the band comes back with its old firmware (single bank "
     "once an image object was executed: the bootloader comes back, \"dfu band=<n> ...\") and the "
     "bootloader keeps what it received, so the next update can resume."},
    {"dfu-idle-ms", "MS",
     "The bootloader gives up after MS milliseconds without a request: its port (over Bluetooth, "
     "its link) goes away as with --dfu-unplug-at and the band comes back with its old firmware; what the bootloader "
     "received is kept for the next update. Single bank once the old application is overwritten: it keeps waiting."},
    {"dfu-wrong-crc", nullptr, "The bootloader answers every CRC request of the image with a wrong CRC."},
    {"dfu-silent", nullptr, "The bootloader never answers."},
    {"dfu-slow", "MS", "The bootloader answers every request MS milliseconds late (0-60000)."},
    {"dfu-target-missing", nullptr,
     "With --dongle or --agent: a band switched to DFU mode never shows up as \"DfuTarg\" "
     "(over Bluetooth the bootloader is found at the band's address plus one; --dfu-unplug-at "
     "then loses its link mid-object)."},
    {"dfu-lose-response", "N",
     "With --dongle or --agent: the bootloader's Nth response (from 1) is lost on the air. Once."},
    // GPS receiver download
    {"gps-dir", "DIR",
     "Write every GPS receiver image received (0x39 address, then 0x3A blocks) to DIR as "
     "<ADDRESS>.bin, eight upper-case hexadecimal digits (01C20000.bin ... 01DAB000.bin), once "
     "the next address or the start command (0x3B) closes it. Only the receiver's five flash "
     "addresses are taken (others: status 3); a block after a block shorter than 3072 bytes "
     "is refused with status 2; the start without all five images with status 3."},
    {"gps-step-ms", "MS",
     "After the start command (0x3B) the band sends five progress messages of kinds 0, 1, "
     "1, 2 and 2, one every MS milliseconds, then the 5-byte result. Default 500."},
    {"gps-error-at", "N",
     "Answer the Nth GPS frame (0x39, 0x3A and 0x3B counted together from 1) with status "
     "3 instead of taking it."},
    {"gps-silent-at", "N", "Never answer the Nth GPS frame (counted as for --gps-error-at)."},
    {"gps-progress-error", nullptr,
     "After the start command: two progress messages, then one of kind 3 "
     "(\"GPS receiver did not accept the images\") and no result."},
    // Bluetooth through the agent
    {"agent", nullptr,
     "Be WrenDesk's BLE agent instead of USB bands: connect to its agent server (--host, "
     "--port), say +WELCOME and answer its scan, connect, characteristics, TX-send and "
     "disconnect lines, with the bands as the peripherals found (the same names and addresses "
     "as behind --dongle). --delay and --split then act on the "
     "agent's lines. Ends when the server closes the connection. Put \"wr2sim --agent\" in "
     "BleAgentApp and WrenDesk starts it."},
    {"host", "HOST", "Address of the agent server. Default 127.0.0.1."},
    {"port", "PORT", "Port of the agent server. Default 9901."},
    {"agent-errors", "N", "Answer the first N agent commands with \"ERROR:Busy\" only."},
    {"agent-quit-after", "BYTES", "The agent quits (connection closed, exit status 3) once BYTES band bytes went out."},
    {"agent-exit-at", "PHASE",
     "The agent ends at PHASE, saying \"wr2sim: agent exits at PHASE\" on standard error: "
     "start (before it connects to the server; exit status 1), welcome (right after +WELCOME), "
     "scan (at the first @SCAN_START) or connect (at the first @CONNECT), these with exit status 5."},
    {"agent-scan-error", nullptr,
     "The agent answers every @SCAN_START with \"ERROR:No Bluetooth adapter\" only."},
    {"ble-drop-after", "MS",
     "MS milliseconds after a band first streams over Bluetooth (0x2A), its link drops "
     "(+DEVLOST) and the band stays away for --ble-drop-for."},
    {"ble-drop-for", "MS", "How long a dropped band stays away. Default 3000."},
    {"ble-drop-line", "LINE", "How the drop is told: devlost (default) or connect-false."},
    // Bluetooth through the dongle
    {"dongle", nullptr,
     "Put the bands behind one simulated BLE dongle instead of USB: a single device file "
     "with the dongle's VID/PID (default name \"BLE Dongle\", 10C4/EA60 unless --name, "
     "--vid, --pid say otherwise) that answers the dongle's AT commands. The bands are "
     "named WRN-<serial> with addresses D0A1B2C3xxxx. The reply lines are described in "
     "sim/dongle_front.h. --split also splits the dongle's replies."},
    {"foreign", "M", "With --dongle: M further devices in the scan whose names do not begin with WRN (0-64)."},
    {"ble-lost-after", "N",
     "With --dongle: once N band frames have passed through, the connected band goes "
     "out of range (\"OK+LOST\" between frames); it is back for the next scan. Once."},
    {"dongle-reset-on", "WORD",
     "With --dongle: the first AT+WORD command (SCAN, CON, CHARS, CHTX, CHRX, "
     "DISCON) makes the dongle reset instead of answering (\"OK+RESET\"). Once."},
    {"dongle-partial", "WORD",
     "With --dongle: the first AT+WORD command is answered with its first reply line "
     "only, then nothing. Once."},
    {"connect-silent", nullptr, "With --dongle: AT+CON is never answered."},
    // A Bluetooth link dropped, the band still in range
    {"link-drop-at", "CODE:N",
     "With --dongle or --agent: the band's Bluetooth link drops once the band has sent its Nth frame "
     "of code CODE+0x40, counted as for --vanish-at (N = 0: when command CODE first arrives, "
     "unanswered). The host is told as of a lost link (the dongle's \"OK+LOST\", the agent's "
     "+DEVLOST or, with --ble-drop-line connect-false, +CONNECT:False); the band stays in range, "
     "keeps its stored data and accepts the next connection. Announced with \"lost band=<n> "
     "reason=link-drop\". Each one once; may be repeated."},
    {"link-drop-after", "BYTES",
     "With --dongle or --agent: the link drops as for --link-drop-at once BYTES bytes of stored "
     "data (content replies 0x64/0x74) have been sent. Once."},
    {"dfu-link-drop-at", "BYTES",
     "With --dongle or --agent: the link to the bootloader (\"DfuTarg\") drops once BYTES image "
     "bytes arrived in one session; the bootloader stays in range, keeps what it received and takes "
     "the next connection (\"lost band=<n> target=dfu reason=link-drop\"). Once."},
    {"dongle-connect-fail", nullptr,
     "With --dongle: every AT+CON is answered \"Connecting <addr>\", \"OK+CONNF\" (the band out of range)."},
    {"dongle-error-on", "WORD",
     "With --dongle: every AT+WORD command (SCAN, CON, CHARS, CHTX, CHRX, DISCON, RESET) is "
     "answered \"ERROR\" only."},
    {"dongle-text-pieces", "N",
     "With --dongle: the dongle's own texts (replies, \"OK+LOST\", \"OK+RESET\"; not the band's "
     "frames) leave in pieces of 1 to N bytes (1-64), a moment apart."},
};

// Breaks a text at blanks so that no line passes the width, with continuation lines indented. The
// first line is not indented and no newline ends the result; the caller supplies both. Runs of
// blanks shrink to one, and a word longer than a line is not broken.
QString Wrap(const QString &text, int indent, int width)
{
    QString out;
    int col = indent;
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    for (const QString &w : words) {
        // The extra 1 is the blank before the word. With width 100 and the cursor at column 95, a
        // word of 4 still fits (95 + 1 + 4 = 100), while one of 5 moves to the next line. The
        // first test keeps a line from staying empty before an overlong word.
        if (col > indent && col + 1 + w.size() > width) {
            out += u'\n' + QString(indent, u' ');
            col = indent;
        } else if (col > indent) {
            out += u' ';
            ++col;
        }
        out += w;
        col += static_cast<int>(w.size());
    }
    return out;
}

// Reads an unsigned number no greater than max and leaves *out untouched on failure. A prefix 0x
// is accepted in base 16 alone: "0x1F" gives 31 there, while "0x10" in base 10 is refused. Blanks
// around the number are ignored.
bool ParseUInt(const QString &s, qulonglong max, qulonglong *out, int base = 10)
{
    bool ok = false;
    QString t = s.trimmed();
    if (base == 16 && (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))))
        t = t.mid(2);
    const qulonglong v = t.toULongLong(&ok, base);
    // ok is false for stray characters and for values beyond 64 bits. Signs are refused
    // explicitly, so "+5" and "-1" fail whatever the conversion makes of them.
    if (!ok || v > max || t.isEmpty() || t.startsWith(u'+') || t.startsWith(u'-'))
        return false;
    *out = v;
    return true;
}

// A blank counts as printable and an empty string passes, so callers that want neither have to
// test for them.
bool PrintableAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

// Runs whether or not --agent is given, so a bad --port is an error in any mode. It expects the
// common delay, split, seed and restart time in *o already, and returns false with *error set at
// the first bad value.
bool ParseAgentOptions(const QCommandLineParser &p, SimOptions *o, QString *error)
{
    o->agent = p.isSet(QStringLiteral("agent"));
    AgentSettings &a = o->agentSettings;
    // Leaves the field at its default and reports success when the option is absent. The range is
    // checked before the cast, so max must be a value that the field's type can hold.
    auto number = [&](const char *name, qulonglong max, auto *field) {
        const QString key = QString::fromLatin1(name);
        if (!p.isSet(key))
            return true;
        qulonglong v = 0;
        if (!ParseUInt(p.value(key), max, &v)) {
            *error = QStringLiteral("--%1: not a number in range: %2").arg(key, p.value(key));
            return false;
        }
        *field = static_cast<std::remove_pointer_t<decltype(field)>>(v);
        return true;
    };
    // The chain stops at the first failure, so the message names the first bad option in this
    // order, not in the order of the command line.
    if (!number("port", 65535, &a.port) || !number("agent-errors", 1000000, &a.faults.errorFirst) ||
        !number("agent-quit-after", 0x7FFFFFFFFFFFLL, &a.faults.quitAfterBytes) ||
        !number("ble-drop-after", 600000, &a.faults.dropAfterMs) ||
        !number("ble-drop-for", 600000, &a.faults.dropForMs))
        return false;
    if (p.isSet(QStringLiteral("host")))
        a.host = p.value(QStringLiteral("host"));
    if (p.isSet(QStringLiteral("agent-exit-at"))) {
        const QString v = p.value(QStringLiteral("agent-exit-at"));
        static const QStringList kPhases = {QStringLiteral("start"), QStringLiteral("welcome"), QStringLiteral("scan"),
                                            QStringLiteral("connect")};
        // The comparison is case-sensitive, unlike the dongle's command words, which are turned to
        // upper case first.
        if (!kPhases.contains(v)) {
            *error = QStringLiteral("--agent-exit-at takes one of %1").arg(kPhases.join(u' '));
            return false;
        }
        a.faults.exitAt = v;
    }
    a.faults.scanError = p.isSet(QStringLiteral("agent-scan-error"));
    if (p.isSet(QStringLiteral("ble-drop-line"))) {
        const QString v = p.value(QStringLiteral("ble-drop-line"));
        // Any other word is an error rather than a silent fallback to the default way of telling
        // the drop.
        if (v != QLatin1String("devlost") && v != QLatin1String("connect-false")) {
            *error = QStringLiteral("--ble-drop-line takes devlost or connect-false");
            return false;
        }
        a.faults.dropAsConnectFalse = v == QLatin1String("connect-false");
    }
    // These copies must be taken before the block below clears the delay and the split; moved
    // after it, the agent would lose its shaping.
    a.delayMs = o->faults.delayMs;
    a.split = o->faults.split;
    a.seed = o->data.seed;
    a.restartMs = o->restartMs;
    // BandSettingsFor() copies o->faults into each band, so clearing these two here keeps the
    // delay from being applied twice, once by the band and once by the agent. For example, --agent
    // --delay 200 leaves 200 in the agent's settings and 0 in the bands'.
    if (o->agent) {
        // The shaping belongs to the agent's lines; the bands answer at once.
        o->faults.delayMs = 0;
        o->faults.split = false;
    }
    return true;
}

} // namespace

// Builds the help from a fixed introduction and one entry per table row, in table order.
// Descriptions start at column 26 and end by column 100.
QString SimHelpText()
{
    QString t =
        QStringLiteral("Usage: wr2sim [options]\n"
                       "\n"
                       "A simulated WR2 band. Each band serves the band's frame protocol on a pseudo-terminal and\n"
                       "announces it with a virtual device file, so WrenDesk lists it like a band on USB. On start\n"
                       "each band prints one line to standard output:\n"
                       "  ready band=<n> serial=<serial> pty=<terminal> device=<device file>\n"
                       "and, when its port goes away, \"gone band=<n> reason=restart|vanish ...\" (after a restart a\n"
                       "new ready line follows). SIGINT, SIGTERM and SIGHUP end it; device files are removed.\n"
                       "The time taken to generate the stored data is printed to standard error.\n"
                       "\n"
                       "Options:\n");
    for (const OptionDoc &s : kOptions) {
        QString head = QStringLiteral("  --") + QString::fromLatin1(s.name);
        if (s.value)
            head += u' ' + QString::fromLatin1(s.value);
        t += head;
        // A head shorter than 26 characters is padded and its text follows on the same line: "
        // --count N" has 11, so 15 blanks are added. "  --agent-quit-after BYTES" has exactly 26,
        // which would leave no gap, so its text starts on the next line.
        if (head.size() < 26)
            t += QString(26 - head.size(), u' ');
        else
            t += u'\n' + QString(26, u' ');
        t += Wrap(QString::fromUtf8(s.text), 26, 100) + u'\n';
    }
    return t;
}

// Counts up the trailing digits of the first serial and keeps their width: WR2SIM000001 with index
// 2 gives WR2SIM000003. The number may grow wider than before, so BAND9 with index 1 gives BAND10.
// Index 0 returns the text unchanged.
QString NthSerial(const QString &first, int index)
{
    if (index == 0)
        return first;
    int digits = 0;
    while (digits < first.size() && first[first.size() - 1 - digits].isDigit())
        ++digits;
    // Without trailing digits there is nothing to count, so the band's number is appended: ABC
    // with index 1 becomes ABC2.
    if (digits == 0)
        return (first + QString::number(index + 1)).right(14);
    const QString stem = first.left(first.size() - digits);
    // A serial accepted by --serial has at most 14 characters, so its digits fit 64 bits with
    // ample room.
    const qulonglong n = first.right(digits).toULongLong() + static_cast<qulonglong>(index);
    const QString number = QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0'));
    // The 14-character limit is kept by cutting on the left, because the digits on the right tell
    // the bands apart: ABCDEFGHIJKLM9 with index 1 becomes BCDEFGHIJKLM10.
    return (stem + number).right(14);
}

// Depends on nothing but its arguments. main() calls it several times for the same band, for the
// data, the summary and the model, and these agree just because the result is the same each time.
BandSettings BandSettingsFor(const SimOptions &opts, int index)
{
    BandSettings s;
    s.serial = NthSerial(opts.serial, index);
    s.data = opts.data;
    // Gives each band different data that can still be reproduced. The sum is unsigned, so a seed
    // near the 64-bit limit wraps to 0 instead of failing.
    s.data.seed = opts.data.seed + static_cast<uint64_t>(index);
    s.chunk = opts.chunk;
    s.eraseStepMs = opts.eraseStepMs;
    s.notifyEverySec = opts.notifyEverySec;
    s.restartMs = opts.restartMs;
    s.oddParams = opts.oddParams;
    s.faults = opts.faults;
    s.shapes = opts.shapes;
    s.gps = opts.gps;
    // A band counts as being on USB when neither wireless front is chosen. Both flags must
    // therefore be final in opts before this is called.
    s.overUsb = !opts.dongle && !opts.agent;
    return s;
}

// Works on a local copy and assigns *out at the very end, so the caller's options stay untouched
// unless the result is Ok. *error is set when the result is Error; help and version leave both
// alone. Checks run from top to bottom and the first failure ends the parse.
ParseResult ParseSimOptions(const QStringList &arguments, SimOptions *out, QString *error)
{
    QCommandLineParser p;
    // Makes a single dash equal to two: -count 3 is read as --count 3 instead of a bundle of
    // one-letter options.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // An option asked for below must have a row in the table, since Qt's parser knows no others:
    // isSet() on an unregistered name gives a warning and false.
    for (const OptionDoc &s : kOptions) {
        if (s.value)
            p.addOption(QCommandLineOption(QString::fromLatin1(s.name), QString(), QString::fromLatin1(s.value)));
        else
            p.addOption(QCommandLineOption(QString::fromLatin1(s.name)));
    }
    // parse() is used instead of process(), which would print its own message and end the program.
    // This way main() chooses the wording and the exit status.
    if (!p.parse(arguments)) {
        *error = p.errorText();
        return ParseResult::Error;
    }
    // Handled before any value is checked, so --help --count 999 still prints the help. An unknown
    // option has already failed above, even next to --help. If both are given, help wins over
    // version.
    if (p.isSet(QStringLiteral("help")))
        return ParseResult::Help;
    if (p.isSet(QStringLiteral("version")))
        return ParseResult::Version;
    // wr2sim takes no free arguments, so a stray word, such as a value after a switch, is reported
    // instead of being ignored.
    if (!p.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().first());
        return ParseResult::Error;
    }

    SimOptions o;
    // The same rule as in the agent's helper, with a number base in addition: an absent option
    // keeps the field as it is and counts as success. Later code can thus tell "given" from
    // "absent" through isSet() alone.
    auto number = [&](const char *name, qulonglong max, auto *field, int base = 10) {
        const QString key = QString::fromLatin1(name);
        if (!p.isSet(key))
            return true;
        qulonglong v = 0;
        if (!ParseUInt(p.value(key), max, &v, base)) {
            *error = QStringLiteral("--%1: not a number in range: %2").arg(key, p.value(key));
            return false;
        }
        *field = static_cast<std::remove_pointer_t<decltype(field)>>(v);
        return true;
    };
    // These locals start from the defaults of SimOptions because they are written back without a
    // condition further down; starting them at 0 would wipe a default whenever its option is
    // absent.
    uint16_t vid = o.identity.vid, pid = o.identity.pid;
    qulonglong startTime = o.data.startTime, seed = o.data.seed;
    uint32_t chunk = o.chunk;
    int delay = 0, corrupt = 0, after = o.faults.streamFaultAfterSec, motionGap = 0;
    // Here and below, -1 stands for "not set", since 0 is a value the user may give.
    qint64 vanish = -1;
    uint16_t dfuVid = o.dfuIdentity.vid, dfuPid = o.dfuIdentity.pid;
    int dfuMtu = o.dfu.mtu, dfuSlow = 0, dfuIdle = 0;
    qint64 dfuUnplug = -1, dfuCorrupt = -1, dfuCorruptAt = -1;
    int dfuLose = -1;
    qint64 linkDropAfter = -1, dfuLinkDrop = -1;
    // Only upper limits are checked here; the lower ones follow as separate tests. Each limit fits
    // the type of its target, such as 0xFFFF for the 16-bit IDs, and ~0ULL for the seed admits the
    // full 64-bit range. Base 16 applies to the four ID options; the rest are decimal.
    if (!number("count", kMaxBands, &o.count) || !number("vid", 0xFFFF, &vid, 16) || !number("pid", 0xFFFF, &pid, 16) ||
        !number("restart-ms", 600000, &o.restartMs) || !number("seed", ~0ULL, &seed) ||
        !number("start", 0xFFFFFFFFULL, &startTime) || !number("battery", 100, &o.data.startBattery) ||
        !number("chunk", kMaxChunk, &chunk) || !number("erase-step-ms", 60000, &o.eraseStepMs) ||
        !number("notify-every", 86400, &o.notifyEverySec) || !number("delay", 60000, &delay) ||
        !number("corrupt-every", 1000000000, &corrupt) || !number("vanish-after", 0x7FFFFFFFFFFFLL, &vanish) ||
        !number("stream-fault-after", 86400, &after) || !number("dfu-vid", 0xFFFF, &dfuVid, 16) ||
        !number("dfu-pid", 0xFFFF, &dfuPid, 16) || !number("dfu-mtu", 4099, &dfuMtu) ||
        !number("dfu-slow", 60000, &dfuSlow) || !number("dfu-idle-ms", 600000, &dfuIdle) ||
        !number("dfu-unplug-at", 0x7FFFFFFFLL, &dfuUnplug) || !number("motion-gap-every", 1000000, &motionGap) ||
        !number("dfu-lose-response", 1000000, &dfuLose) || !number("dfu-corrupt-kept", 0x7FFFFFFFLL, &dfuCorrupt) ||
        !number("link-drop-after", 0x7FFFFFFFFFFFLL, &linkDropAfter) ||
        !number("dfu-link-drop-at", 0x7FFFFFFFLL, &dfuLinkDrop) ||
        !number("dfu-corrupt-at", 0x7FFFFFFFLL, &dfuCorruptAt))
        return ParseResult::Error;
    // The number helper knows a maximum but no minimum, so the lower bound needs its own test: 20
    // passes, 19 is refused.
    if (dfuMtu < 20) {
        *error = QStringLiteral("--dfu-mtu must be 20 to 4099");
        return ParseResult::Error;
    }
    o.dfuIdentity.vid = dfuVid;
    o.dfuIdentity.pid = dfuPid;
    o.dfu.mtu = dfuMtu;
    o.dfu.slowMs = dfuSlow;
    o.dfu.idleMs = dfuIdle;
    // A negative value switches the fault off. An explicit 0 is kept as 0 and so differs from
    // leaving the option out; the same pattern is used for the other position options below.
    o.dfu.unplugAt = p.isSet(QStringLiteral("dfu-unplug-at")) ? dfuUnplug : -1;
    o.dfu.wrongCrc = p.isSet(QStringLiteral("dfu-wrong-crc"));
    o.dfu.silent = p.isSet(QStringLiteral("dfu-silent"));
    o.dfu.targetMissing = p.isSet(QStringLiteral("dfu-target-missing"));
    o.dfu.loseResponse = p.isSet(QStringLiteral("dfu-lose-response")) ? dfuLose : -1;
    o.dfu.linkDropAt = p.isSet(QStringLiteral("dfu-link-drop-at")) ? dfuLinkDrop : -1;
    o.faults.linkDropAfter = p.isSet(QStringLiteral("link-drop-after")) ? linkDropAfter : -1;
    o.dfu.unplugInInit = p.isSet(QStringLiteral("dfu-unplug-in-init"));
    o.dfu.unplugOnce = p.isSet(QStringLiteral("dfu-unplug-once"));
    o.dfu.corruptKeptAt = p.isSet(QStringLiteral("dfu-corrupt-kept")) ? dfuCorrupt : -1;
    o.dfu.corruptAt = p.isSet(QStringLiteral("dfu-corrupt-at")) ? dfuCorruptAt : -1;
    o.dfu.startWaiting = p.isSet(QStringLiteral("dfu-waiting"));
    if (p.isSet(QStringLiteral("dfu-bank"))) {
        const QString bank = p.value(QStringLiteral("dfu-bank"));
        // An unknown word is refused instead of being taken as one of the two, since the choice
        // decides whether the old application survives a broken update.
        if (bank != QLatin1String("single") && bank != QLatin1String("dual")) {
            *error = QStringLiteral("--dfu-bank must be single or dual");
            return ParseResult::Error;
        }
        o.dfu.singleBank = bank == QLatin1String("single");
    }
    if (p.isSet(QStringLiteral("dfu-public-key"))) {
        QFile pem(p.value(QStringLiteral("dfu-public-key")));
        // The key is read inside the condition, after open() has succeeded. At most 64 KiB are
        // taken, and an empty file is treated like one that cannot be read. The content itself is
        // not examined here.
        if (!pem.open(QIODevice::ReadOnly) || (o.dfu.publicKeyPem = pem.read(64 * 1024)).isEmpty()) {
            *error = QStringLiteral("--dfu-public-key: cannot read %1").arg(pem.fileName());
            return ParseResult::Error;
        }
    }
    // Tests the stored field and not the option, so it holds for any source of the value. With the
    // maximum above, the level lies in 1 to 100.
    if (o.data.startBattery < 1) {
        *error = QStringLiteral("--battery must be 1 to 100");
        return ParseResult::Error;
    }
    // At least one band is needed; main() sizes its data and its loops by this number.
    if (o.count < 1) {
        *error = QStringLiteral("--count must be at least 1");
        return ParseResult::Error;
    }
    // The largest chunk was checked with the other maxima; this completes the range 6 to 16388
    // that the message names.
    if (chunk < kMinChunk) {
        *error = QStringLiteral("--chunk must be %1 to %2").arg(kMinChunk).arg(kMaxChunk);
        return ParseResult::Error;
    }
    // 0 is the internal value for "corrupt nothing". Asking for it explicitly is an error, while
    // leaving the option out is not, hence the isSet() test.
    if (p.isSet(QStringLiteral("corrupt-every")) && corrupt < 1) {
        *error = QStringLiteral("--corrupt-every must be at least 1");
        return ParseResult::Error;
    }
    // The value has passed the range check already; this one counts characters. "1915" and
    // "0x1915" are accepted, while "915" is refused although it is a valid number. The same
    // applies to --pid below.
    if (p.isSet(QStringLiteral("vid")) &&
        p.value(QStringLiteral("vid")).trimmed().remove(QStringLiteral("0x")).size() != 4) {
        *error = QStringLiteral("--vid takes four hexadecimal digits");
        return ParseResult::Error;
    }
    if (p.isSet(QStringLiteral("pid")) &&
        p.value(QStringLiteral("pid")).trimmed().remove(QStringLiteral("0x")).size() != 4) {
        *error = QStringLiteral("--pid takes four hexadecimal digits");
        return ParseResult::Error;
    }
    // Must stay ahead of the --dongle block, which replaces these IDs with the dongle's own when
    // they were not given. The other way round, the dongle would show up with the band's IDs.
    o.identity.vid = vid;
    o.identity.pid = pid;
    o.data.seed = seed;
    // The cast loses nothing because the value was limited to 32 bits when it was read.
    o.data.startTime = static_cast<uint32_t>(startTime);
    o.chunk = chunk;
    // Set before ParseAgentOptions() is called, which copies the delay and the split from here and
    // then may clear them.
    o.faults.delayMs = delay;
    o.faults.corruptEvery = corrupt;
    o.faults.vanishAfter = p.isSet(QStringLiteral("vanish-after")) ? vanish : -1;
    o.faults.streamFaultAfterSec = after;
    o.faults.motionGapEvery = motionGap;
    o.faults.split = p.isSet(QStringLiteral("split"));
    o.faults.refuseConnection = p.isSet(QStringLiteral("refuse-connection"));
    o.oddParams = p.isSet(QStringLiteral("odd-params"));

    if (p.isSet(QStringLiteral("hours"))) {
        bool ok = false;
        const double h = p.value(QStringLiteral("hours")).toDouble(&ok);
        // Written as a negated range so that "nan", which converts successfully but compares false
        // with everything, is refused as well. Fractions pass: 0.5 is half an hour.
        if (!ok || !(h >= 0.0 && h <= kMaxHours)) {
            *error = QStringLiteral("--hours must be 0 to %1").arg(kMaxHours);
            return ParseResult::Error;
        }
        o.data.hours = h;
    }
    if (p.isSet(QStringLiteral("serial"))) {
        o.serial = p.value(QStringLiteral("serial"));
        // The blank is tested separately because PrintableAscii() lets it through. The limit of 14
        // is the same one that NthSerial() keeps when it counts up.
        if (o.serial.isEmpty() || o.serial.size() > 14 || !PrintableAscii(o.serial) || o.serial.contains(u' ')) {
            *error = QStringLiteral("--serial takes 1 to 14 printable ASCII characters");
            return ParseResult::Error;
        }
    }
    if (p.isSet(QStringLiteral("name"))) {
        o.identity.name = p.value(QStringLiteral("name"));
        // A name of blanks alone is refused like an empty one, and the length is limited to 100
        // characters.
        if (o.identity.name.trimmed().isEmpty() || o.identity.name.size() > 100) {
            *error = QStringLiteral("--name must not be empty");
            return ParseResult::Error;
        }
    }
    // value() returns an empty string for an option that was not given, and main() reads an empty
    // path as "use the default" or "do not write". No isSet() is needed for these three.
    o.deviceDir = p.value(QStringLiteral("device-dir"));
    o.traceFile = p.value(QStringLiteral("trace"));
    o.summaryFile = p.value(QStringLiteral("summary-file"));
    o.summaryOnly = p.isSet(QStringLiteral("summary"));
    // Maps the two words to the status carried by the end acknowledgement: 6 for storage-full, 7
    // for battery-low. Without the option the field keeps its default.
    if (p.isSet(QStringLiteral("stream-fault"))) {
        const QString k = p.value(QStringLiteral("stream-fault"));
        if (k == QLatin1String("storage-full"))
            o.faults.streamFaultStatus = 6;
        else if (k == QLatin1String("battery-low"))
            o.faults.streamFaultStatus = 7;
        else {
            *error = QStringLiteral("--stream-fault takes storage-full or battery-low");
            return ParseResult::Error;
        }
    }
    // values() returns each occurrence of a repeated option, so --ignore 22 --ignore 0x28 silences
    // two commands. The code may use the full byte range here, as nothing is added to it.
    for (const QString &c : p.values(QStringLiteral("ignore"))) {
        qulonglong v = 0;
        if (!ParseUInt(c, 0xFF, &v, 16)) {
            *error = QStringLiteral("--ignore takes a command code in hexadecimal: %1").arg(c);
            return ParseResult::Error;
        }
        o.faults.ignoredCodes.insert(static_cast<uint8_t>(v));
    }
    // These write straight into o.gps, whose own defaults then stand when an option is absent.
    if (!number("gps-step-ms", 60000, &o.gps.stepMs) || !number("gps-error-at", 0x7FFFFFFF, &o.gps.errorAt) ||
        !number("gps-silent-at", 0x7FFFFFFF, &o.gps.silentAt))
        return ParseResult::Error;
    o.gps.dir = p.value(QStringLiteral("gps-dir"));
    o.gps.progressError = p.isSet(QStringLiteral("gps-progress-error"));
    // The directory is created while parsing, so an unusable path ends the program before any band
    // is started. mkpath() also creates missing parents and succeeds when the directory exists.
    if (!o.gps.dir.isEmpty() && !QDir().mkpath(o.gps.dir)) {
        *error = QStringLiteral("--gps-dir: cannot create %1").arg(o.gps.dir);
        return ParseResult::Error;
    }
    // The place of this call matters: delay, split, seed and restart time are final by now, and
    // o.agent is needed by the tests that follow.
    if (!ParseAgentOptions(p, &o, error))
        return ParseResult::Error;
    o.dongle = p.isSet(QStringLiteral("dongle"));
    // Each of the two replaces the USB front with its own, and main() would build the dongle and
    // skip the loop that fills the agent's list of bands.
    if (o.dongle && o.agent) {
        *error = QStringLiteral("--dongle and --agent exclude each other");
        return ParseResult::Error;
    }
    // Replaces just the parts of the identity that the user left open: --dongle --vid 1234 keeps
    // 1234 and takes the dongle's name and product ID.
    if (o.dongle) {
        if (!p.isSet(QStringLiteral("name")))
            o.identity.name = QStringLiteral("BLE Dongle");
        if (!p.isSet(QStringLiteral("vid")))
            o.identity.vid = 0x10C4;
        if (!p.isSet(QStringLiteral("pid")))
            o.identity.pid = 0xEA60;
    }
    int lostAfter = -1;
    if (!number("foreign", kMaxBands, &o.foreign) || !number("ble-lost-after", 1000000000, &lostAfter))
        return ParseResult::Error;
    // A threshold of 0 is distinct from "off", which is -1; the check for options without --dongle
    // further down relies on that.
    o.dongleFaults.lostAfterFrames = p.isSet(QStringLiteral("ble-lost-after")) ? lostAfter : -1;
    o.dongleFaults.connectSilent = p.isSet(QStringLiteral("connect-silent"));
    o.dongleFaults.connectFail = p.isSet(QStringLiteral("dongle-connect-fail"));
    // Here 0 means "off", so --dongle-text-pieces 0 has the same effect as leaving the option out.
    if (!number("dongle-text-pieces", 64, &o.dongleFaults.textPieces))
        return ParseResult::Error;
    // The command words that the three options below may name, without the AT+ in front.
    static const QStringList kWords = {QStringLiteral("SCAN"), QStringLiteral("CON"),  QStringLiteral("CHARS"),
                                       QStringLiteral("CHTX"), QStringLiteral("CHRX"), QStringLiteral("DISCON"),
                                       QStringLiteral("RESET")};
    for (const char *name : {"dongle-reset-on", "dongle-partial", "dongle-error-on"}) {
        const QString key = QString::fromLatin1(name);
        if (!p.isSet(key))
            continue;
        // Lower case is accepted, so "scan" is stored as SCAN. The stored word is in upper case
        // whatever the user typed.
        const QString word = p.value(key).toUpper();
        if (!kWords.contains(word)) {
            *error = QStringLiteral("--%1 takes one of %2").arg(key, kWords.join(u' '));
            return ParseResult::Error;
        }
        (key == QLatin1String("dongle-reset-on")  ? o.dongleFaults.resetOn
             : key == QLatin1String("dongle-partial") ? o.dongleFaults.partialOn
                                                      : o.dongleFaults.errorOn) = word;
    }
    // Collected from the resulting values and not from isSet(), so an option set to its neutral
    // value does no harm: --foreign 0 is accepted without --dongle, --foreign 1 is not.
    const bool dongleOnly = o.foreign > 0 || o.dongleFaults.lostAfterFrames >= 0 || o.dongleFaults.connectSilent ||
        !o.dongleFaults.resetOn.isEmpty() || !o.dongleFaults.partialOn.isEmpty() || o.dongleFaults.connectFail ||
        !o.dongleFaults.errorOn.isEmpty() || o.dongleFaults.textPieces > 0;
    if (dongleOnly && !o.dongle) {
        *error = QStringLiteral("--foreign, --ble-lost-after, --dongle-reset-on, --dongle-partial, "
                                "--connect-silent, --dongle-connect-fail, --dongle-error-on and "
                                "--dongle-text-pieces belong to --dongle");
        return ParseResult::Error;
    }
    // Four options share the form CODE:N and differ in the list they fill and in the smallest N.
    for (const char *name : {"vanish-at", "corrupt-reply", "drop-reply", "link-drop-at"}) {
        const QString key = QString::fromLatin1(name);
        for (const QString &c : p.values(key)) {
            const QStringList parts = c.split(u':');
            qulonglong code = 0, nth = 0;
            // For these two, N = 0 stands for the arrival of the command itself, before any reply.
            // Corrupting or dropping needs an actual frame, so those two count from 1.
            const bool onArrival = key == QLatin1String("vanish-at") || key == QLatin1String("link-drop-at");
            const qulonglong least = onArrival ? 0 : 1;
            // The code stops at 0xBF because the frames are counted under CODE + 0x40, and 0xBF +
            // 0x40 = 0xFF is the last that fits a byte. The number of parts is tested first, so
            // parts[1] is not touched when the colon is missing.
            if (parts.size() != 2 || !ParseUInt(parts[0], 0xBF, &code, 16) || !ParseUInt(parts[1], 0x7FFFFFFF, &nth) ||
                nth < least) {
                *error =
                    QStringLiteral("--%1 takes CODE:N, CODE in hexadecimal, N from %2: %3").arg(key).arg(least).arg(c);
                return ParseResult::Error;
            }
            QList<ReplyFault> &list = key == QLatin1String("vanish-at") ? o.faults.vanishAt
                : key == QLatin1String("link-drop-at")                  ? o.faults.linkDropAt
                : key == QLatin1String("corrupt-reply")                 ? o.faults.corruptAt
                                                                        : o.faults.dropAt;
            // Each occurrence adds an entry. For example, --drop-reply 0F:3 stores code 0x0F and
            // 3, meaning the third frame with code 0x4F.
            list << ReplyFault{static_cast<uint8_t>(code), static_cast<int>(nth)};
        }
    }
    if (!number("vanish-back-ms", 600000, &o.faults.vanishBackMs))
        return ParseResult::Error;
    // Can be judged only now that both the dongle and the agent flag are known. A link drop needs
    // a wireless link, which a band on its own terminal does not have.
    if ((!o.faults.linkDropAt.isEmpty() || o.faults.linkDropAfter >= 0 || o.dfu.linkDropAt >= 0) && !o.dongle &&
        !o.agent) {
        *error = QStringLiteral("--link-drop-at, --link-drop-after and --dfu-link-drop-at belong to --dongle or --agent");
        return ParseResult::Error;
    }
    // Refused with --dongle too, as only the agent front starts bands in this state.
    if (o.dfu.startWaiting && !o.agent) {
        *error = QStringLiteral("--dfu-waiting belongs to --agent");
        return ParseResult::Error;
    }
    for (const QString &c : p.values(QStringLiteral("repeat-reply"))) {
        qulonglong v = 0;
        // The same limit as for CODE:N: the reply to a command has its code plus 0x40, which must
        // stay within a byte.
        if (!ParseUInt(c, 0xBF, &v, 16)) {
            *error = QStringLiteral("--repeat-reply takes a command code in hexadecimal: %1").arg(c);
            return ParseResult::Error;
        }
        o.faults.repeatCodes.insert(static_cast<uint8_t>(v));
    }
    // A status length of 0 stands for "not given" and leaves the usual reply lengths in force,
    // while the tag reply starts from its default.
    int statusLength = 0, tagBytes = o.shapes.tagReplyBytes;
    if (!number("status-length", 64, &statusLength) || !number("tag-reply-bytes", 64, &tagBytes))
        return ParseResult::Error;
    // An explicit --status-length 0 is refused, which takes isSet() to notice. The tag length has
    // a non-zero default, so a plain comparison is enough for it.
    if ((p.isSet(QStringLiteral("status-length")) && statusLength < 1) || tagBytes < 1) {
        *error = QStringLiteral("--status-length and --tag-reply-bytes take 1 to 64");
        return ParseResult::Error;
    }
    o.shapes.statusLength = statusLength;
    o.shapes.tagReplyBytes = tagBytes;
    // Each kind sets a flag of its own, so several may be combined, and naming one twice changes
    // nothing.
    for (const QString &k : p.values(QStringLiteral("live-shape"))) {
        if (k == QLatin1String("second-39"))
            o.shapes.second39 = true;
        else if (k == QLatin1String("second-41"))
            o.shapes.second41 = true;
        else if (k == QLatin1String("second-no-marker"))
            o.shapes.secondNoMarker = true;
        else if (k == QLatin1String("note-not-71"))
            o.shapes.oddNote = true;
        else {
            *error = QStringLiteral("--live-shape takes second-39, second-41, second-no-marker or note-not-71: %1").arg(k);
            return ParseResult::Error;
        }
    }
    o.shapes.edgeValues = p.isSet(QStringLiteral("edge-values"));
    // Kept in two places because the generator of the stored data is handed o.data alone, while
    // the shapes reach the band through its settings. Both must agree, or stored and live data
    // would come from different sites.
    o.data.edgeValues = o.shapes.edgeValues;
    // Applied after --start has been stored, so --clock-unset wins when both are given.
    if (p.isSet(QStringLiteral("clock-unset")))
        o.data.startTime = 0;
    if (p.isSet(QStringLiteral("erase-steps"))) {
        const QString how = p.value(QStringLiteral("erase-steps"));
        if (how != QLatin1String("blocks") && how != QLatin1String("defaults")) {
            *error = QStringLiteral("--erase-steps takes blocks or defaults");
            return ParseResult::Error;
        }
        // Set when the option is present; otherwise the default of the field stands.
        o.shapes.eraseDefaults = how == QLatin1String("defaults");
    }
    o.shapes.usbSensing = p.isSet(QStringLiteral("usb-sensing"));
    for (const QString &c : p.values(QStringLiteral("fail"))) {
        const QStringList parts = c.split(u':');
        qulonglong code = 0, status = 0;
        // Both parts are hexadecimal: 07:03 answers command 0x07 with status 3, and 0x26:0x05 is
        // accepted as well. Status 0 is refused because the option promises an error status, 01 to
        // FF.
        if (parts.size() != 2 || !ParseUInt(parts[0], 0xFF, &code, 16) || !ParseUInt(parts[1], 0xFF, &status, 16) ||
            status == 0) {
            *error = QStringLiteral("--fail takes CODE:STATUS, both in hexadecimal, STATUS not 0: %1").arg(c);
            return ParseResult::Error;
        }
        o.faults.failCodes.insert(static_cast<uint8_t>(code), static_cast<uint8_t>(status));
    }
    *out = o;
    // Reached only when each check has passed, with the finished copy already handed to the
    // caller.
    return ParseResult::Ok;
}

} // namespace wd::sim
