/*
 * Plays a serial BLE dongle on a pseudo-terminal: host bytes enter through FromHost, which hands
 * them to the linked band or bootloader or collects them as AT text for RunCommand. Replies and
 * band frames both leave through m_shaper, whose writer puts them on the terminal. m_entries holds
 * bands, their bootloaders and other devices; they refer to each other by index, as does
 * m_connected, so no entry may be removed or reordered. Restarts and slow answers run on timers
 * and need a running Qt event loop. SetDfuSettings comes first, then AddDevice, then Start.
 */
#include "sim/dongle_front.h"

#include "sim/trace_log.h"
#include "sim/device_file.h"

#include <QDir>

#include <cctype>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace wd::sim {

namespace {
constexpr int kCommandQuietMs = 20; // a command ends when the host pauses this long
constexpr int kScanMs = 200;        // time the dongle takes to scan
constexpr int kResetMs = 100;       // time the dongle takes to come back from a reset

struct Characteristic {
    const char *handle;
    const char *uuid;
    const char *properties;
};
// The band's GATT characteristics as the dongle lists them: the device name
// and the Nordic UART pair.
const Characteristic kCharacteristics[] = {
    {"0x0003", "00002A00-0000-1000-8000-00805F9B34FB", "READ"},
    {"0x000E", "6E400002-B5A3-F393-E0A9-E50E24DCCA9E", "WRITE"},
    {"0x0010", "6E400003-B5A3-F393-E0A9-E50E24DCCA9E", "NOTIFY"},
};

// The bootloader's: the Secure DFU control point and packet.
const Characteristic kDfuCharacteristics[] = {
    {"0x0003", "00002A00-0000-1000-8000-00805F9B34FB", "READ"},
    {"0x0010", "8EC90001-F315-4F60-9FB8-838830DAEA50", "WRITE,NOTIFY"},
    {"0x0012", "8EC90002-F315-4F60-9FB8-838830DAEA50", "WRITE_NO_RESP"},
};

// N is taken from the table itself, so there is no row count to keep in step. The match is exact,
// case included: "0x000E" is found, "0x000e" is not, and an unknown handle gives null.
template <size_t N>
const Characteristic *FindIn(const Characteristic (&table)[N], const QByteArray &handle)
{
    for (const Characteristic &c : table)
        if (handle == c.handle)
            return &c;
    return nullptr;
}
} // namespace

// The band's side of the radio link: frames go to the dongle, restarts and
// vanishing take the band out of range.
class DongleFront::BandFront : public IBandFront {
public:
    BandFront(DongleFront *dongle, int index) : m_dongle(dongle), m_index(index) {}
    void SendFrame(const QByteArray &frame) override { m_dongle->FromBand(m_index, frame); }
    void Restart(uint8_t mode) override { m_dongle->BandRestart(m_index, mode); }
    void Vanish(int backAfterMs) override { m_dongle->BandVanish(m_index, backAfterMs); }
    void LoseLink() override { m_dongle->LinkLost(m_index); }

private:
    DongleFront *m_dongle;
    int m_index;
};

DongleFront::DongleFront(const DeviceIdentity &identity, const QString &deviceDir, const QString &fileName,
                         const DongleFaults &faults, bool split, uint64_t seed, TraceLog *trace, QObject *parent)
    : QObject(parent), m_identity(identity), m_dir(deviceDir), m_fileName(fileName), m_faults(faults), m_trace(trace),
      m_shaper(0, split, seed, this), m_pty([this](const uint8_t *bytes, size_t count) {
          FromHost(QByteArray(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(count)));
      })
{
    m_shaper.SetWriter([this](const QByteArray &b) { Write(b); },
                       [this](const QByteArray &f) {
                           if (m_trace)
                               m_trace->Bytes(QStringLiteral("dongle"), "TX",
                                              reinterpret_cast<const uint8_t *>(f.constData()),
                                              static_cast<size_t>(f.size()));
                       });
    m_commandTimer.setSingleShot(true);
    m_commandTimer.setInterval(kCommandQuietMs);
    connect(&m_commandTimer, &QTimer::timeout, this, [this] {
        // Taken out before it runs, so that m_command is empty again and FromHost can pass the
        // next block to a linked band.
        const QByteArray command = m_command;
        m_command.clear();
        RunCommand(command);
    });
}

// The bands are not owned here, but their fronts die with m_entries, so each band is told to
// forget its front first. The bands must therefore still exist when this runs.
DongleFront::~DongleFront()
{
    Shutdown();
    for (Entry &e : m_entries)
        if (e.device.band)
            e.device.band->SetFront(nullptr);
}

// Adds one entry for an ordinary device and two for a band: the band, then its bootloader right
// behind it. Two bands added first give entries 0 and 1, then 2 and 3, with band numbers 1 and 2.
void DongleFront::AddDevice(const Device &device)
{
    Entry e;
    e.device = device;
    const int index = static_cast<int>(m_entries.size());
    if (!device.band) {
        m_entries.push_back(std::move(e));
        return;
    }
    // The band gets a raw pointer to the front, which lives on the heap and so stays put when its
    // entry is moved into the vector.
    e.front = std::make_unique<BandFront>(this, index);
    device.band->SetFront(e.front.get());
    e.band = ++m_bands;
    e.targetEntry = index + 1;
    m_entries.push_back(std::move(e));

    // Its bootloader, out of range until the band restarts into DFU mode.
    Entry t;
    t.target = std::make_unique<DfuBleTarget>(device.address, m_dfu);
    t.target->SetStreamed(true); // the dongle's serial line keeps no write boundaries
    t.device = {t.target->Address(), t.target->Name(), device.rssi, nullptr};
    t.band = index;
    t.inRange = false;
    const int targetIndex = index + 1;
    const QString label = QStringLiteral("band%1").arg(m_bands);
    DfuBleTarget *target = t.target.get();
    // Dropped unless this bootloader is linked and both its handles are selected. Pushed directly
    // and not through Reply, so the textPieces fault does not apply.
    target->m_fnRespond = [this, targetIndex](const QByteArray &bytes) {
        if (targetIndex == m_connected && Passing())
            m_shaper.Push(bytes);
    };
    target->Boot().m_fnNote = [this, label](const QString &note) {
        if (m_trace)
            m_trace->Note(label, note);
    };
    target->Boot().m_fnUnplug = [this, targetIndex] { TargetGone(targetIndex, QString()); };
    target->Boot().m_fnLinkLost = [this, targetIndex] { LinkLost(targetIndex); };
    target->Boot().m_fnActivated = [this, targetIndex](uint32_t version, const QByteArray &sha) {
        BandModel *band = m_entries[static_cast<size_t>(m_entries[static_cast<size_t>(targetIndex)].band)].device.band;
        band->SetFirmware(version, sha);
        // The last response goes out, then the bootloader starts the new image.
        QTimer::singleShot(100, this, [this, targetIndex, version, sha] {
            // The leading space matters: the text is put straight behind the band number, as in
            // "back band=1 fw=7 image=...".
            TargetGone(targetIndex,
                       QStringLiteral(" fw=%1 image=%2").arg(version).arg(QString::fromLatin1(sha.toHex())));
        });
    };
    m_entries.push_back(std::move(t));
}

// Takes a bootloader off the air and, after the band's restart time, brings back either the
// bootloader or its band. `how` ends the "back" line and is empty when no image was activated.
void DongleFront::TargetGone(int targetEntry, const QString &how)
{
    Entry &t = m_entries[static_cast<size_t>(targetEntry)];
    // A second report of the same departure ends here, so the band is not brought back twice; the
    // first report decides what is printed.
    if (!t.inRange)
        return;
    if (targetEntry == m_connected) {
        DropLink();
        Reply("OK+LOST\r\n");
    }
    t.inRange = false;
    // The timers below keep entry indexes rather than references, since the vector may move its
    // entries if it grows before they fire.
    const int bandEntry = t.band;
    BandModel *band = m_entries[static_cast<size_t>(bandEntry)].device.band;
    if (how.isEmpty() && t.target->Boot().AppGone()) {
        // Single bank with the old application overwritten: the bootloader
        // is all there is, and it advertises again.
        QTimer::singleShot(band->Settings().restartMs, this, [this, targetEntry] {
            Entry &back = m_entries[static_cast<size_t>(targetEntry)];
            back.target->BeginSession();
            back.inRange = true;
            std::fprintf(stdout, "dfu band=%d address=%s name=%s\n", m_entries[static_cast<size_t>(back.band)].band,
                         qPrintable(back.device.address), qPrintable(back.device.name));
            std::fflush(stdout);
        });
        return;
    }
    QTimer::singleShot(band->Settings().restartMs, this, [this, bandEntry, how] {
        Entry &b = m_entries[static_cast<size_t>(bandEntry)];
        b.inRange = true;
        b.device.band->OnLinkUp();
        std::fprintf(stdout, "back band=%d%s\n", b.band, qPrintable(how));
        std::fflush(stdout);
    });
}

bool DongleFront::Start(QString *error)
{
    if (!m_pty.Open(&m_ptyPath, error))
        return false;
    if (!WriteDeviceFile(m_dir, m_fileName, m_identity.name, m_ptyPath, m_identity.vid, m_identity.pid)) {
        if (error)
            *error = QStringLiteral("cannot write the device file in %1").arg(m_dir);
        Shutdown();
        return false;
    }
    const QString file = QDir(m_dir).filePath(m_fileName + QStringLiteral(".device"));
    std::fprintf(stdout, "ready dongle pty=%s device=%s\n", qPrintable(m_ptyPath), qPrintable(file));
    int n = 0;
    for (const Entry &e : m_entries) {
        if (e.target)
            continue; // a band's bootloader, announced when it shows up
        if (e.device.band)
            std::fprintf(stdout, "behind dongle band=%d serial=%s address=%s name=%s\n", ++n,
                         qPrintable(e.device.band->Serial()), qPrintable(e.device.address), qPrintable(e.device.name));
        else
            std::fprintf(stdout, "behind dongle other address=%s name=%s\n", qPrintable(e.device.address),
                         qPrintable(e.device.name));
    }
    // Standard output is usually buffered when it goes to a pipe; without the flush, a process
    // waiting for the "ready" line might not see it.
    std::fflush(stdout);
    return true;
}

// Clears the shaper before the terminal it writes to is closed, and removes the device file first,
// so that the file does not name a terminal that is gone. The destructor calls this too, even if
// Start never ran.
void DongleFront::Shutdown()
{
    m_shaper.Clear();
    m_commandTimer.stop();
    if (m_pty.IsOpen())
        RemoveDeviceFile(m_dir, m_fileName);
    m_pty.Close();
}

// Both directions must be selected before the link carries data. The handles outlive the link, so
// a reconnected band that had both passes bytes at once, without new AT+CHTX and AT+CHRX.
bool DongleFront::Passing() const
{
    if (m_connected < 0)
        return false;
    const Entry &e = m_entries[static_cast<size_t>(m_connected)];
    return !e.txHandle.isEmpty() && !e.rxHandle.isEmpty();
}

// Sorts host bytes into link data and AT text. Once text is pending in m_command, whatever follows
// is added to it, even with a band linked, so a command that arrives in several reads is put
// together.
void DongleFront::FromHost(const QByteArray &bytes)
{
    // While bytes pass through, only a block that begins a command is one.
    if (Passing() && m_command.isEmpty() && !bytes.startsWith("AT+")) {
        Entry &e = m_entries[static_cast<size_t>(m_connected)];
        if (e.target) {
            e.target->FromHost(bytes);
            return;
        }
        if (BandModel *band = e.device.band)
            band->ReceiveBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size()));
        return;
    }
    m_command += bytes;
    // Commands have no line end: each one ends where the next begins ...
    for (qsizetype next = m_command.indexOf("AT+", 1); next > 0; next = m_command.indexOf("AT+", 1)) {
        // In "AT+DISCONAT+SCAN?" the next "AT+" is at 9: "AT+DISCON" runs at once and "AT+SCAN?"
        // waits for the pause. The search starts at 1 so that a command's own "AT+" does not end
        // it.
        const QByteArray command = m_command.left(next);
        m_command.remove(0, next);
        RunCommand(command);
    }
    // ... or when the host pauses.
    m_commandTimer.start();
}

// Checks a one-time fault and uses it up by clearing the word. The match is by prefix, so "CH"
// fits AT+CHARS as well as AT+CHTX. Without the test for an empty word, a fault that is not set
// would match every command.
bool DongleFront::FaultOnce(QString *word, const QByteArray &command)
{
    if (word->isEmpty() || !command.startsWith("AT+" + word->toLatin1()))
        return false;
    word->clear();
    return true;
}

QByteArray DongleFront::CharacteristicLines(const Entry &e) const
{
    QByteArray out;
    // Both tables must keep the same number of rows: the conditional yields an array only if both
    // sides have the same array type, and the loop and std::size need one.
    const auto &table = e.target ? kDfuCharacteristics : kCharacteristics;
    for (const Characteristic &c : table) {
        out += QByteArray(c.handle) + ':' + c.uuid + ':' + c.properties;
        if (e.txHandle == QLatin1String(c.handle))
            out += ":TX";
        if (e.rxHandle == QLatin1String(c.handle))
            out += ":RX";
        out += "\r\n";
    }
    out += "Chars Found: " + QByteArray::number(static_cast<int>(std::size(table))) + "\r\n";
    return out;
}

// The selected handles stay, and neither host nor device is told; callers send "OK+LOST"
// themselves where the host should see it.
void DongleFront::DropLink() { m_connected = -1; }

namespace {
// Twelve hexadecimal digits, as the scan lists addresses.
bool IsAddress(const QByteArray &text)
{
    if (text.size() != 12)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}
} // namespace

// Runs one complete command. Faults are tried in the order reset, error, partial, so a command
// that is refused does not use up the partial fault. The branches below reply through `answer`,
// which applies that fault.
void DongleFront::RunCommand(const QByteArray &command)
{
    if (command.isEmpty())
        return;
    if (m_trace)
        m_trace->Note(QStringLiteral("dongle"), QStringLiteral("AT %1").arg(QString::fromLatin1(command)));
    if (!command.startsWith("AT+"))
        return; // noise between commands

    if (FaultOnce(&m_faults.resetOn, command)) {
        // The dongle resets instead of answering: its link and memory are gone.
        DropLink();
        for (Entry &e : m_entries)
            e.txHandle.clear(), e.rxHandle.clear();
        QTimer::singleShot(kResetMs, this, [this] { Reply("OK+RESET\r\n"); });
        return;
    }
    if (!m_faults.errorOn.isEmpty() && command.startsWith("AT+" + m_faults.errorOn.toLatin1())) {
        Reply("ERROR\r\n");
        return;
    }
    const bool partial = FaultOnce(&m_faults.partialOn, command);
    // `partial` is copied, so a reply sent later by a timer is still cut. A scan reply has its
    // first line end at 7 and keeps 9 characters. Every text given here needs a line end, or the
    // cut would leave one character.
    auto answer = [this, partial](QByteArray text) {
        if (partial)
            text = text.left(text.indexOf("\r\n") + 2); // the first line, and then silence
        Reply(text);
    };

    // The dongle takes its commands exactly as they are written: no line
    // end, no trailing text, "?" after SCAN; anything else is "ERROR".
    if (command == "AT+SCAN?") {
        QTimer::singleShot(kScanMs, this, [this, answer] {
            // Built when the timer fires, so it lists what is in range at the end of the scan.
            // Devices out of range leave no gap in the numbers.
            QByteArray text = "OK+SCAN\r\n";
            int n = 0;
            for (const Entry &e : m_entries) {
                if (!e.inRange)
                    continue;
                text += QByteArray::number(++n) + ":0x" + e.device.address.toLatin1() + ',' +
                    QByteArray::number(e.device.rssi) + ',' + e.device.name.toUtf8() + "\r\n";
            }
            answer(text + "Devices Found: " + QByteArray::number(n) + "\r\n");
        });
    } else if (command == "AT+CHARS") {
        if (m_connected < 0)
            answer("OK+CHARS\r\nChars Found: 0\r\n");
        else
            answer("OK+CHARS\r\n" + CharacteristicLines(m_entries[static_cast<size_t>(m_connected)]));
    } else if (command.startsWith("AT+CHTX") || command.startsWith("AT+CHRX")) {
        const QByteArray handle = command.mid(7);
        const Characteristic *c = m_connected < 0                ? nullptr
            : m_entries[static_cast<size_t>(m_connected)].target ? FindIn(kDfuCharacteristics, handle)
                                                                 : FindIn(kCharacteristics, handle);
        if (!c) {
            answer("ERROR\r\n");
            return;
        }
        Entry &e = m_entries[static_cast<size_t>(m_connected)];
        (command.startsWith("AT+CHTX") ? e.txHandle : e.rxHandle) = QString::fromLatin1(c->handle);
        answer(QByteArray("OK+Set:") + c->uuid + "\r\n");
    } else if (command == "AT+DISCON") {
        if (m_connected < 0) {
            answer("ERROR\r\n"); // nothing is linked
            return;
        }
        DropLink();
        answer("OK+LOST\r\n");
    } else if (command == "AT+RESET") {
        DropLink();
        for (Entry &e : m_entries)
            e.txHandle.clear(), e.rxHandle.clear();
        QTimer::singleShot(kResetMs, this, [answer] { answer("OK+RESET\r\n"); });
    } else if (command.startsWith("AT+CON") && IsAddress(command.mid(6))) {
        // Returns before DropLink, so an existing link survives an unanswered connect.
        if (m_faults.connectSilent)
            return;
        const QString address = QString::fromLatin1(command.mid(6));
        // An earlier link ends here without "OK+LOST", and stays ended if the new connect fails.
        DropLink();
        // With bands added first, entry 1 is band 1's bootloader and entry 2 is band 2, at the
        // same address. With both in range, entry 1 is found first and, being a bootloader, is not
        // replaced; with entry 1 out of range, 2 is taken.
        int found = -1;
        // A band's bootloader in range wins: band n + 1 has the address of
        // band n's bootloader in this simulator.
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].inRange && m_entries[i].device.address.compare(address, Qt::CaseInsensitive) == 0 &&
                (found < 0 || !m_entries[static_cast<size_t>(found)].target))
                found = static_cast<int>(i);
        QByteArray text = "Connecting " + address.toLatin1() + "\r\n";
        // Devices that are neither band nor bootloader show up in scans but cannot be linked, so
        // they fail like an unknown address.
        if (m_faults.connectFail || found < 0 ||
            (!m_entries[static_cast<size_t>(found)].device.band && !m_entries[static_cast<size_t>(found)].target)) {
            answer(text + "OK+CONNF\r\n");
            return;
        }
        m_connected = found;
        Entry &e = m_entries[static_cast<size_t>(found)];
        if (e.target)
            e.target->BeginSession();
        else
            e.device.band->OnLinkUp();
        answer(text + "OK+CONN\r\n" + CharacteristicLines(e));
    } else {
        answer("ERROR\r\n");
    }
}

void DongleFront::Reply(const QByteArray &text)
{
    if (m_faults.textPieces > 0)
        m_shaper.PushInPieces(text, m_faults.textPieces);
    else
        m_shaper.Push(text);
}

void DongleFront::FromBand(int index, const QByteArray &frame)
{
    if (index != m_connected || !Passing())
        return; // nobody is listening on the air
    m_shaper.Push(frame);
    // Counts over the dongle's whole life, not per link. With lostAfterFrames = 3 the third frame
    // is still pushed and "OK+LOST" follows it; the value then becomes -1, so this happens once.
    ++m_framesPassed;
    if (m_faults.lostAfterFrames >= 0 && m_framesPassed >= m_faults.lostAfterFrames) {
        // Out of range between two frames; the band is back for the next scan.
        m_faults.lostAfterFrames = -1;
        if (m_trace)
            m_trace->Note(QStringLiteral("dongle"), QStringLiteral("band lost"));
        DropLink();
        Reply("OK+LOST\r\n");
    }
}

// Ends the link, then takes the band out of range; what returns after restartMs depends on the
// mode. In DFU mode the bootloader appears and the band comes back later through TargetGone;
// otherwise the band returns by itself.
void DongleFront::BandRestart(int index, uint8_t mode)
{
    Entry &e = m_entries[static_cast<size_t>(index)];
    if (index == m_connected) {
        DropLink();
        Reply("OK+LOST\r\n");
    }
    e.inRange = false;
    if (mode == BandModel::kModeDfu && e.targetEntry >= 0) {
        // The band restarts into its bootloader, which advertises on its own.
        const int targetIndex = e.targetEntry;
        QTimer::singleShot(e.device.band->Settings().restartMs, this, [this, targetIndex] {
            Entry &t = m_entries[static_cast<size_t>(targetIndex)];
            t.target->BeginSession();
            if (m_dfu.targetMissing) {
                std::fprintf(stdout, "dfu band=%d target missing\n", m_entries[static_cast<size_t>(t.band)].band);
            } else {
                t.inRange = true;
                std::fprintf(stdout, "dfu band=%d address=%s name=%s\n", m_entries[static_cast<size_t>(t.band)].band,
                             qPrintable(t.device.address), qPrintable(t.device.name));
            }
            std::fflush(stdout);
        });
        return;
    }
    QTimer::singleShot(e.device.band->Settings().restartMs, this, [this, index] {
        Entry &back = m_entries[static_cast<size_t>(index)];
        back.inRange = true;
        back.device.band->OnLinkUp();
    });
}

// Leaves inRange alone, so the host can reconnect at once. A report from a device that is not
// linked is ignored.
void DongleFront::LinkLost(int index)
{
    if (index != m_connected)
        return;
    // The link goes between two frames; the device stays in range.
    Entry &e = m_entries[static_cast<size_t>(index)];
    // A bootloader's `band` is an entry index and must be followed once more: with three bands
    // added, entry 5 has band 4, and entry 4 holds the number 3.
    const int band = e.target ? m_entries[static_cast<size_t>(e.band)].band : e.band;
    if (m_trace)
        m_trace->Note(QStringLiteral("dongle"), QStringLiteral("link dropped, %1 still in range").arg(e.device.name));
    DropLink();
    Reply("OK+LOST\r\n");
    std::fprintf(stdout, "lost band=%d%s reason=link-drop\n", band, e.target ? " target=dfu" : "");
    std::fflush(stdout);
}

// A negative time schedules no return; zero brings the band back on a later pass of the event
// loop.
void DongleFront::BandVanish(int index, int backAfterMs)
{
    if (index == m_connected) {
        DropLink();
        Reply("OK+LOST\r\n");
    }
    m_entries[static_cast<size_t>(index)].inRange = false;
    if (backAfterMs < 0)
        return;
    QTimer::singleShot(backAfterMs, this, [this, index] {
        Entry &back = m_entries[static_cast<size_t>(index)];
        back.inRange = true;
        back.device.band->OnLinkUp();
    });
}

void DongleFront::Write(const QByteArray &bytes) { m_pty.Write(bytes); }

} // namespace wd::sim
