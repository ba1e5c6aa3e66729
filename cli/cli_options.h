#pragma once
// The options of wrendesk-cli as parsed from its command line, and what
// every command is given to run (cli_options.cpp).
#include <QString>
#include <QStringList>

class CWrenDeskCore;

namespace wd::cli {

class CConsoleMessageBox;
class CCliPasswordPrompt;

struct CliOptions {
    QString device;                         // --device INDEX|NAME|PATH (dongle: INDEX|NAME|ADDRESS)
    int interfaceSel = 0;                   // --interface usb|dongle|agent: m_nInterface 0, 2 or 3
    QString iniFile;                        // --ini FILE
    bool json = false;                      // --json
    bool assumeYes = false;                 // --yes
    bool quiet = false;                     // -q
    int timeoutMs = 10000;                  // --timeout SECONDS (per reply)
    QString command;                        // list, info, params, download, erase, ras
    QStringList args;                       // positional arguments after the command
    QString outFile;                        // params get -o FILE
    QString dir;                            // download / ras collect / gps-update --dir DIR
    bool erase = false;                     // download --erase
    bool noPacing = false;                  // dfu --no-pacing
    bool fixedPacing = false;               // dfu --fixed-pacing
    int seconds = 0;                        // sense --seconds N (0: until the band ends or Ctrl+C)
    bool motion = false;                    // sense --motion
    QString format = QStringLiteral("csv"); // sense --format csv|jsonl
    QString time;                           // clock set --time "YYYY-MM-DD HH:MM"
    QString id;                             // advertise set --id N
    QString uuid;                           // advertise set --uuid HEX32
    QString power;                          // advertise set --power DB
    QString quantities;                     // plot --quantities LIST
    QString size;                           // plot --size WxH
    bool all = false;                       // --all: every band on USB at once (cli_all.h)
    QString band;                           // archive export --band SN
    QString from, to;                       // archive export --from T --to T (local time)
    QString kind;                           // archive export --kind 1s|1m|ras|96ms|user
    QString day;                            // archive report --day YYYY-MM-DD (local date)
};

// The commands --all takes.
bool AllowsAll(const QString &command, const QStringList &args);

// Parses the command line; false with `error` set on a usage error.
bool ParseCliOptions(const QStringList &arguments, CliOptions *out, QString *error, bool *help);
QString CliHelpText();

struct CliContext {
    CWrenDeskCore &core;
    const CliOptions &opts;
    CConsoleMessageBox &boxes;
    CCliPasswordPrompt &prompt;
};

} // namespace wd::cli
