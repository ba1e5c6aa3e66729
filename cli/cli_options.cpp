/*
 * Turns the program's argument list into a CliOptions and holds the usage text that describes the
 * same syntax. ParseCliOptions works in two stages: a loop stores the options and collects the
 * plain words in whatever order they come, then a row of checks compares the options with the
 * command, which is known only once the loop has ended. The first check to fail writes one message
 * and ends the parse. AllowsAll decides which commands may run with --all, and the second stage
 * calls it. Nothing here opens a file or talks to a band; values are stored for the caller to act
 * on.
 */
#include "cli/cli_options.h"

namespace wd::cli {

// The text is fixed and is not generated from the parser, so a new command or option needs an
// entry here as well as its branch, and its kCommands entry, in ParseCliOptions. Limits quoted
// here, such as the exit codes or the --power range, are likewise plain words that must be changed
// by hand.
QString CliHelpText()
{
    // The compiler joins these adjacent literals into one string, so each output line carries its
    // own \n; without it two lines would run together. Nothing wraps the text at run time: line
    // breaks and the indent of the description column are part of the literals.
    return QStringLiteral(
        "Usage: wrendesk-cli [global options] COMMAND [arguments]\n"
        "\n"
        "Talks to a WR2 band over USB (or a simulated band) exactly as the WrenDesk\n"
        "window does: the same frames, files and checks.\n"
        "\n"
        "Commands:\n"
        "  list                        bands found: index, name, system location (dongle:\n"
        "                              index, name, address of the bands the scan found); over\n"
        "                              USB a band waiting in its bootloader follows as\n"
        "                              \"-  name  location  in its bootloader\"\n"
        "  info                        connect and print serial number, band state, mode byte\n"
        "  params get KIND [-o FILE]   read a parameter record; print its fields, or write the CSV file\n"
        "                              the window's Export writes for it\n"
        "  params set KIND FILE        send a parameter CSV file as the window's Import and Save do\n"
        "                              KIND: user, pwi, sys, mode, cal\n"
        "  download [--dir DIR] [--erase]\n"
        "                              stored data into four CSV files in DIR (default: the\n"
        "                              working folder); --erase erases the band only after every\n"
        "                              kind reached a closed CSV file\n"
        "  erase                       erase the stored data (asks; --yes answers)\n"
        "  ras collect [--dir DIR]     the band's system log into <serial>_<time>_exc.csv\n"
        "  ras erase                   erase the band's system log (asks; --yes answers)\n"
        "  clock set [--time \"YYYY-MM-DD HH:MM\"]\n"
        "                              set the band's clock to the PC's time, or to the given\n"
        "                              local time with second 0 (2024-01-01 to 2037-12-31)\n"
        "  serial set SN               write the band's serial number (at most 14 ASCII characters)\n"
        "  tag get | tag set TEXT      read or write the management symbol (at most 11 ASCII\n"
        "                              characters; set asks, --yes answers)\n"
        "  advertise get               print the Advertise ID, UUID and power at 1 m\n"
        "  advertise set --id N [--uuid HEX32] [--power DB]\n"
        "                              write the Advertise ID (0-131071); with --uuid (32 hex\n"
        "                              digits) or --power (-128-127) those change too, the other\n"
        "                              keeps the band's value (asks, --yes answers)\n"
        "  reset                       software reset, then erase all stored data on the band\n"
        "                              (asks, --yes answers)\n"
        "  dfu PACKAGE.zip [--fixed-pacing | --no-pacing]\n"
        "                              update the band's firmware from a DFU package (checked\n"
        "                              before the band is switched to its bootloader); a run cut\n"
        "                              short resumes where the bootloader stopped. Over USB each\n"
        "                              request follows the bootloader's previous response, over\n"
        "                              the agent its receipt notifications pace the image, over\n"
        "                              the dongle one request goes per 100 ms; --fixed-pacing\n"
        "                              (or [FlagInfo] DfuFixedPacingFlag=1) sends one request per\n"
        "                              100 ms everywhere, --no-pacing none anywhere. A band\n"
        "                              waiting in its bootloader (a run cut short, power lost;\n"
        "                              list shows it \"in its bootloader\", over the dongle as\n"
        "                              \"DfuTarg\") is updated there without the switch: the only\n"
        "                              one when no band is found, or the one --device names (USB:\n"
        "                              its name or location; Bluetooth: its index, name or address)\n"
        "  sense [--seconds N] [--motion] [--format csv|jsonl]\n"
        "                              start real-time sensing and write every record to standard\n"
        "                              output as it arrives (1-second readings, with --motion also\n"
        "                              motion samples, and notifications); stops sensing after N\n"
        "                              seconds, when the band ends it, on Ctrl+C or a closed pipe\n"
        "  gps-update [--dir DIR]      update the firmware of the band's GPS receiver: the five\n"
        "                              images of [GPSDownloadFiles] (ag3352_da.bin, partition_table.bin,\n"
        "                              bootloader.bin, gnss_demo.bin, gnss_config.bin unless the\n"
        "                              configuration names others) are read from DIR (default: the\n"
        "                              working folder) before the band's stored data is erased (asks;\n"
        "                              --yes answers); prints the run's log lines, coloured on a\n"
        "                              terminal; exit 0 only when the band reports the result\n"
        "  archive import FILE.csv...  put earlier downloads (any kind's CSV file, both SIModes; a file\n"
        "                              cut short is taken as far as it goes) into the archive; prints\n"
        "                              the rows taken, skipped and new per file\n"
        "  archive bands               the archive's bands: serial, first and last record, records,\n"
        "                              last download\n"
        "  archive export --band SN [--from T] [--to T] [--kind 1s|1m|ras|96ms|user]\n"
        "                [--format csv|jsonl] [-o FILE]\n"
        "                              a band's records as the download's own CSV file (or JSON\n"
        "                              lines) to standard output or FILE; T is local time,\n"
        "                              YYYY-MM-DD or \"YYYY-MM-DD HH:MM[:SS]\"\n"
        "  archive report --band SN --day YYYY-MM-DD -o FILE.pdf|FILE.png\n"
        "                              the band's day report: time at each heat-stress level,\n"
        "                              highest and mean temperature, humidity and pulse, the\n"
        "                              periods at level 3 or above, the day's plot; one A4 page as\n"
        "                              a PDF, or as a PNG (150 dpi). Needs no band or display\n"
        "                              The archive: [Archive] Database= in WrenDesk.ini (default\n"
        "                              archive.sqlite in the working folder; postgresql://... for a\n"
        "                              server); every completed download is also imported there\n"
        "  plot FILE.csv -o FILE.png [--quantities LIST] [--size WxH]\n"
        "                              draw a downloaded 1-second data file (its _1s.csv) to a PNG\n"
        "                              without a display; LIST: temperature, humidity, pulse,\n"
        "                              heat-index, battery, comma-separated (default: all but\n"
        "                              battery); size default 1200x700. Needs no band\n"
        "\n"
        "Ctrl+C (or SIGTERM) stops download, erase, ras, dfu, gps-update and sense cleanly (exit\n"
        "130): no erase starts after it, an erase already running ends first (Ctrl+C again\n"
        "abandons it), a GPS update runs to its end unless Ctrl+C comes twice, sensing is\n"
        "stopped on the band, and a partial CSV file is closed with its \"*incomplete\" line.\n"
        "Long operations show a progress bar on standard error when it is a terminal.\n"
        "\n"
        "Every band at once (USB only):\n"
        "  --all download [--erase] [--dir DIR]\n"
        "  --all info | --all params get KIND [--dir DIR] | --all clock set [--time ...]\n"
        "                              run the command on every band connected over USB, each\n"
        "                              band in a session of its own, all at the same time: each\n"
        "                              band's files go into DIR/<serial number>/ (params get:\n"
        "                              DIR/<serial number>/<KIND>.csv with --dir, else the fields\n"
        "                              under the band's name); one progress line per band on a\n"
        "                              terminal; at the end a table: band, kinds, records, result.\n"
        "                              A band failing, vanishing or refusing the connection stops\n"
        "                              no other; --erase erases a band only once its own files are\n"
        "                              complete. Exit status: the worst band's (the highest).\n"
        "                              Bluetooth keeps one link at a time: --all with --interface\n"
        "                              dongle or agent, or with --device, is a usage error. A\n"
        "                              password is read from WRENDESK_PASSWORD or asked once\n"
        "\n"
        "Global options:\n"
        "  --device INDEX|NAME|PATH    the band to use (default: the only band found)\n"
        "  --interface usb|dongle|agent\n"
        "                              reach the band over USB (default) or over Bluetooth\n"
        "                              through the BLE dongle or the BLE agent of the\n"
        "                              configuration (BleAgentApp); over Bluetooth, list shows\n"
        "                              the scanned bands and --device takes INDEX, NAME or\n"
        "                              ADDRESS\n"
        "  --ini FILE                  configuration file (default: WrenDesk.ini in the working\n"
        "                              folder; defaults when absent)\n"
        "  --json                      machine-readable output for list, info, params get\n"
        "  --yes                       answer the confirmation questions with yes\n"
        "  --timeout SECONDS           give up when the band does not reply within this many\n"
        "                              seconds (default 10, per reply; fractions such as 0.5)\n"
        "  -q, --quiet                 print only errors and requested output\n"
        "  --lang ja|en                language of the messages from the band and the program\n"
        "                              (default: Japanese, English when the system locale names\n"
        "                              another language)\n"
        "  -h, --help                  this text\n"
        "  --version                   print the program's version and exit\n"
        "\n"
        "Passwords: pwi, mode, cal, serial and the ras commands need the configured password,\n"
        "tag the tag password, sys and advertise the administrator password when one is set. It is read from the environment\n"
        "variable WRENDESK_PASSWORD or asked at the terminal without echo; never given on\n"
        "the command line.\n"
        "\n"
        "Exit status:\n"
        "  0  success\n"
        "  1  the band or its bootloader reported an error status, or a question was not\n"
        "     answered yes (no terminal and no --yes, or \"n\"): nothing was sent\n"
        "  2  usage error\n"
        "  3  no band found, several found without --device, or no match\n"
        "  4  link lost or timeout (also an incomplete transfer)\n"
        "  5  file error (cannot read, write or create; malformed parameter file or DFU package)\n"
        "  6  wrong or missing password\n"
        "  130  stopped by Ctrl+C or SIGTERM before the operation completed\n");
}

// Returns true with *help set when help was asked for, true with *help false for a usable command
// line, and false with one message in *error otherwise. *help is the only output reset on entry:
// fields of *out whose option is absent keep what the caller put there, so pass a fresh object.
// After false, *out may be half filled and should not be used. An option given twice keeps its
// last value, so "--dir A --dir B" leaves B.
bool ParseCliOptions(const QStringList &arguments, CliOptions *out, QString *error, bool *help)
{
    *help = false;
    // Words that are neither options nor option values, in the order typed. Because they are
    // gathered apart from the options, "--json info" and "info --json" give the same result.
    QStringList positional;
    QStringList senseOnly; // options that belong to sense
    QStringList archiveOnly; // options that belong to archive export
    // Records that --format was typed, since out->format alone can't tell a typed value from one
    // the caller had preset.
    bool formatGiven = false;
    // Starts at 1 because element 0 is the program's own name. The index also moves inside the
    // value lambda, which is how an option's value is skipped as an argument of its own.
    for (int i = 1; i < arguments.size(); ++i) {
        // A reference to the list element, not to position i: after value() has advanced i, a
        // still names the option. The error texts and the senseOnly and archiveOnly entries added
        // after a value was read depend on that.
        const QString &a = arguments[i];
        // Takes the next argument as the option's value and steps i onto it, so the loop does not
        // read it again. The value is taken as it stands, even with a leading dash, which is what
        // lets "--power -59" work. When the option is the last argument, it sets *error and leaves
        // the target alone.
        auto value = [&](QString *target) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            *target = arguments[++i];
            return true;
        };
        // Help ends the parse at once: later arguments are not looked at and no command is
        // required, so the caller has to test *help before using out->command. Arguments are read
        // left to right, so a bad option placed before --help is still reported as an error.
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            *help = true;
            return true;
        } else if (a == QLatin1String("--device")) {
            if (!value(&out->device))
                return false;
        } else if (a == QLatin1String("--interface")) {
            QString v;
            if (!value(&v))
                return false;
            // The words map to the numbers 0, 2 and 3, so the values are not consecutive. The
            // --all check further down relies on 0 meaning USB.
            if (v == QLatin1String("usb")) {
                out->interfaceSel = 0;
            } else if (v == QLatin1String("dongle")) {
                out->interfaceSel = 2;
            } else if (v == QLatin1String("agent")) {
                out->interfaceSel = 3;
            } else {
                *error = QStringLiteral("--interface takes usb, dongle or agent");
                return false;
            }
        } else if (a == QLatin1String("--ini")) {
            if (!value(&out->iniFile))
                return false;
        } else if (a == QLatin1String("--all")) {
            out->all = true;
        } else if (a == QLatin1String("--json")) {
            out->json = true;
        } else if (a == QLatin1String("--yes") || a == QLatin1String("-y")) {
            out->assumeYes = true;
        } else if (a == QLatin1String("-q") || a == QLatin1String("--quiet")) {
            out->quiet = true;
        } else if (a == QLatin1String("--timeout")) {
            QString t;
            if (!value(&t))
                return false;
            bool ok = false;
            // Read as a floating-point number so that fractions work: "0.5" becomes 500 ms. Zero
            // is refused and 3600 is accepted, and that upper bound gives 3600000 ms, well within
            // an int.
            const double seconds = t.toDouble(&ok);
            if (!ok || seconds <= 0 || seconds > 3600) {
                *error = QStringLiteral("--timeout takes seconds between 0 and 3600");
                return false;
            }
            out->timeoutMs = int(seconds * 1000);
        } else if (a == QLatin1String("-o") || a == QLatin1String("--output")) {
            if (!value(&out->outFile))
                return false;
        } else if (a == QLatin1String("--band") || a == QLatin1String("--from") || a == QLatin1String("--to") ||
                   a == QLatin1String("--kind")) {
            // Four options share one branch because they differ only in the field they fill. The
            // last arm of the chain needs no test: the condition above leaves --kind as the one
            // remaining case.
            QString *target = a == QLatin1String("--band")   ? &out->band
                              : a == QLatin1String("--from") ? &out->from
                              : a == QLatin1String("--to")   ? &out->to
                                                             : &out->kind;
            if (!value(target))
                return false;
            // Remembered by name rather than judged here, because the command may come later on
            // the line. The check after the loop uses the name in its message.
            archiveOnly << a;
        } else if (a == QLatin1String("--day")) {
            if (!value(&out->day))
                return false;
        } else if (a == QLatin1String("--dir")) {
            if (!value(&out->dir))
                return false;
        } else if (a == QLatin1String("--erase")) {
            out->erase = true;
        } else if (a == QLatin1String("--no-pacing")) {
            out->noPacing = true;
        } else if (a == QLatin1String("--fixed-pacing")) {
            out->fixedPacing = true;
        } else if (a == QLatin1String("--motion")) {
            out->motion = true;
            // As with the archive options, the name is kept until the command is known, so
            // "--motion sense" is as good as "sense --motion".
            senseOnly << a;
        } else if (a == QLatin1String("--seconds")) {
            QString t;
            if (!value(&t))
                return false;
            bool ok = false;
            // Whole numbers only: "1.5" fails the conversion, and "-5" converts but fails the
            // range test. Zero is accepted, and the upper limit 86400 * 7 is the 604800 seconds,
            // one week, of the message. The field is written before the test, so a refused number
            // stays in it.
            out->seconds = t.toInt(&ok);
            if (!ok || out->seconds < 0 || out->seconds > 86400 * 7) {
                *error = QStringLiteral("--seconds takes whole seconds between 0 and 604800");
                return false;
            }
            senseOnly << a;
        } else if (a == QLatin1String("--format")) {
            if (!value(&out->format))
                return false;
            // The spelling is checked here, exactly and in lower case, while whether the command
            // takes a format at all waits until after the loop.
            if (out->format != QLatin1String("csv") && out->format != QLatin1String("jsonl")) {
                *error = QStringLiteral("--format takes csv or jsonl");
                return false;
            }
            formatGiven = true;
        } else if (a == QLatin1String("--time")) {
            // This value and those of --id, --uuid, --power, --quantities and --size are stored as
            // plain text. Their form and range are not examined in this function, so whoever uses
            // the fields has to parse them.
            if (!value(&out->time))
                return false;
        } else if (a == QLatin1String("--id")) {
            if (!value(&out->id))
                return false;
        } else if (a == QLatin1String("--uuid")) {
            if (!value(&out->uuid))
                return false;
        } else if (a == QLatin1String("--power")) {
            if (!value(&out->power))
                return false;
        } else if (a == QLatin1String("--quantities")) {
            if (!value(&out->quantities))
                return false;
        } else if (a == QLatin1String("--size")) {
            if (!value(&out->size))
                return false;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            *error = QStringLiteral("unknown option %1").arg(a);
            // Reached when no branch above matched, so a new option must get its branch before
            // this one or it is reported as unknown.
            return false;
        } else {
            // A lone "-" also lands here, because the test above asks for more than one character
            // after finding the dash.
            positional << a;
        }
    }
    // Must come before takeFirst() below, which requires a list that is not empty. A line holding
    // nothing but options, such as "--json", ends here.
    if (positional.isEmpty()) {
        *error = QStringLiteral("no command given");
        return false;
    }
    // Removes the command word, so args holds only what follows it: "params get user" gives the
    // command "params" and the args "get", "user". The tests of args.value(0) below therefore look
    // at the subcommand.
    out->command = positional.takeFirst();
    out->args = positional;
    // Built once, on the first call that gets this far. The match is exact and case-sensitive, and
    // a command missing from this list is refused whatever else supports it.
    static const QStringList kCommands = {
        QStringLiteral("list"),       QStringLiteral("info"),  QStringLiteral("params"), QStringLiteral("download"),
        QStringLiteral("erase"),      QStringLiteral("ras"),   QStringLiteral("dfu"),    QStringLiteral("sense"),
        QStringLiteral("gps-update"), QStringLiteral("clock"), QStringLiteral("serial"), QStringLiteral("tag"),
        QStringLiteral("advertise"),  QStringLiteral("reset"), QStringLiteral("plot"),
        QStringLiteral("archive")};
    if (!kCommands.contains(out->command)) {
        *error = QStringLiteral("unknown command %1").arg(out->command);
        return false;
    }
    // value(0) yields an empty string when there are no args, so "params" on its own makes this
    // false instead of reading past the end of the list.
    const bool paramsGet = out->command == QLatin1String("params") && out->args.value(0) == QLatin1String("get");
    const bool plot = out->command == QLatin1String("plot");
    // These tests come before the general ones so that a line with --all gets the message that
    // explains the conflict. For example, "--all params get user -o x.csv" is told to use --dir,
    // although -o would pass the later test for params get.
    if (out->all) {
        if (!AllowsAll(out->command, out->args)) {
            *error = QStringLiteral("--all takes download, info, params get and clock set");
            return false;
        }
        if (out->all && !out->device.isEmpty()) {
            *error = QStringLiteral("--all and --device exclude each other");
            return false;
        }
        // Several bands run at the same time and would all be given the same file name; --dir
        // gives each band a path of its own instead.
        if (out->all && !out->outFile.isEmpty()) {
            *error = QStringLiteral("-o names one file: with --all, --dir DIR puts each band's record in "
                                    "DIR/<serial number>/<KIND>.csv");
            return false;
        }
        // 0 is the number stored for "usb" above, so both dongle and agent are refused here.
        if (out->all && out->interfaceSel != 0) {
            *error = QStringLiteral("--all works over USB only: Bluetooth keeps one link at a time");
            return false;
        }
    }
    const bool archiveExport =
        out->command == QLatin1String("archive") && out->args.value(0) == QLatin1String("export");
    const bool archiveReport =
        out->command == QLatin1String("archive") && out->args.value(0) == QLatin1String("report");
    // Needs all four subcommand flags, which is why they are worked out first. A new command that
    // writes to -o has to be added to this condition, or its option is refused.
    if (!out->outFile.isEmpty() && !paramsGet && !plot && !archiveExport && !archiveReport) {
        *error = QStringLiteral("-o belongs to params get, plot, archive export and archive report");
        return false;
    }
    // archive report takes --band of archive export's options.
    if (archiveReport)
        archiveOnly.removeAll(QStringLiteral("--band"));
    // For archive report, --band has just been dropped from the list, every occurrence of it, so
    // "archive report --band X --from Y" is refused with --from in the message. For other commands
    // nothing is dropped and the first such option typed is the one named.
    if (!archiveOnly.isEmpty() && !archiveExport) {
        *error = QStringLiteral("%1 belongs to archive export").arg(archiveOnly.first());
        return false;
    }
    if (!out->day.isEmpty() && !archiveReport) {
        *error = QStringLiteral("--day belongs to archive report");
        return false;
    }
    // Tests the flag and not the text, so a preset out->format can't cause a refusal. Two commands
    // share this option, which is why it is not listed in senseOnly or archiveOnly.
    if (formatGiven && out->command != QLatin1String("sense") && !archiveExport) {
        *error = QStringLiteral("--format belongs to sense and archive export");
        return false;
    }
    if ((!out->quantities.isEmpty() || !out->size.isEmpty()) && !plot) {
        *error = QStringLiteral("--quantities and --size belong to plot");
        return false;
    }
    // Names the first of the options as typed: "download --motion --seconds 5" reports --motion.
    if (!senseOnly.isEmpty() && out->command != QLatin1String("sense")) {
        *error = QStringLiteral("%1 belongs to sense").arg(senseOnly.first());
        return false;
    }
    if (out->noPacing && out->command != QLatin1String("dfu")) {
        *error = QStringLiteral("--no-pacing belongs to dfu");
        return false;
    }
    if (out->fixedPacing && out->command != QLatin1String("dfu")) {
        *error = QStringLiteral("--fixed-pacing belongs to dfu");
        return false;
    }
    // By now either flag implies the dfu command, since the two tests above have turned away the
    // others. Giving neither is allowed and leaves the choice of pacing to the code that runs the
    // update.
    if (out->fixedPacing && out->noPacing) {
        *error = QStringLiteral("--fixed-pacing and --no-pacing exclude each other");
        return false;
    }
    // Exactly one argument, so both a missing package and a second file are usage errors. Argument
    // counts of the other commands are not checked in this function.
    if (out->command == QLatin1String("dfu") && out->args.size() != 1) {
        *error = QStringLiteral("dfu takes one package file");
        return false;
    }
    if (!out->time.isEmpty() && out->command != QLatin1String("clock")) {
        *error = QStringLiteral("--time belongs to clock set");
        return false;
    }
    // Requires the subcommand set as well as the command, so "advertise get --id 5" is refused
    // rather than having its value ignored.
    if ((!out->id.isEmpty() || !out->uuid.isEmpty() || !out->power.isEmpty()) &&
        !(out->command == QLatin1String("advertise") && out->args.value(0) == QLatin1String("set"))) {
        *error = QStringLiteral("--id, --uuid and --power belong to advertise set");
        return false;
    }
    // Refusing --erase elsewhere means that a mistyped line which asks for erasing stops as a
    // usage error instead of running without it.
    if (out->erase && out->command != QLatin1String("download")) {
        *error = QStringLiteral("--erase belongs to download");
        return false;
    }
    // For params get the option counts only together with --all, where each band needs its own
    // file; a single band's record goes to a file through -o. So "params get user --dir D" is
    // refused, and so is "--all info --dir D", which passed the --all tests above.
    if (!out->dir.isEmpty() && out->command != QLatin1String("download") && out->command != QLatin1String("ras") &&
        out->command != QLatin1String("gps-update") && !(paramsGet && out->all)) {
        *error = QStringLiteral("--dir belongs to download, ras collect, gps-update and params get --all");
        return false;
    }
    // Reaching this point means that the options fit the command. It does not mean that the
    // remaining args are complete or well formed; apart from dfu's count they have not been
    // judged.
    return true;
}

// Expects args without the command word, as ParseCliOptions leaves them. It depends on its
// parameters alone, so it can be called at any time.
bool AllowsAll(const QString &command, const QStringList &args)
{
    // download and info pass whatever args follow, while params and clock pass only with the right
    // first word: "params get" is accepted, "params set" is not. A bare "params" or "clock"
    // compares an empty string and gives false. Commands not named here are refused, so a new one
    // stays limited to a single band until it is added.
    return command == QLatin1String("download") || command == QLatin1String("info") ||
        (command == QLatin1String("params") && args.value(0) == QLatin1String("get")) ||
        (command == QLatin1String("clock") && args.value(0) == QLatin1String("set"));
}

} // namespace wd::cli
