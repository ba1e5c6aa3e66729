// Checks an installed udev rule file the way udev would apply it to the
// serial ports WrenDesk opens, without a real device: the match keys of each
// rule are evaluated against sample devices shaped as sysfs shows them (a
// tty node, its USB interface, its USB device with idVendor/idProduct in
// lower case, the root hub). The band's, its bootloader's and the dongle's
// IDs come from the configuration's defaults, read by the real loader.
//
//   udev_rule_check RULES_FILE      exit 0 when every expectation holds
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <fnmatch.h>

#include "app/app_core.h"

namespace {

struct SysDevice {
    QString kernel, subsystem, driver;
    QMap<QString, QString> attrs;
};

// A device as a rule sees it: the device itself first, then its parents.
struct Device {
    QString what;
    QList<SysDevice> chain;
    bool expectUaccess;
    QMap<QString, QString> env;
    QStringList tags;
};

struct Key {
    QString name, attr, op, value;
};

// udev's patterns: shell globs, alternatives separated by '|'.
bool Glob(const QString &pattern, const QString &value)
{
    for (const QString &alt : pattern.split(u'|'))
        if (fnmatch(alt.toUtf8().constData(), value.toUtf8().constData(), 0) == 0)
            return true;
    return false;
}

bool Compare(const Key &k, const QString &value) { return Glob(k.value, value) == (k.op == QLatin1String("==")); }

// Keys that must all match one and the same device of the chain.
bool IsParentKey(const QString &name)
{
    return name == QLatin1String("ATTRS") || name == QLatin1String("KERNELS") || name == QLatin1String("SUBSYSTEMS") ||
        name == QLatin1String("DRIVERS");
}

bool MatchOwn(const Key &k, const Device &d, QString *why)
{
    const SysDevice &self = d.chain.first();
    if (k.name == QLatin1String("SUBSYSTEM"))
        return Compare(k, self.subsystem);
    if (k.name == QLatin1String("KERNEL"))
        return Compare(k, self.kernel);
    if (k.name == QLatin1String("DRIVER"))
        return Compare(k, self.driver);
    if (k.name == QLatin1String("ACTION"))
        return Compare(k, QStringLiteral("add"));
    if (k.name == QLatin1String("ATTR"))
        return self.attrs.contains(k.attr) && Compare(k, self.attrs.value(k.attr));
    if (k.name == QLatin1String("ENV"))
        return Compare(k, d.env.value(k.attr));
    *why = QStringLiteral("match key %1 is not known to this check").arg(k.name);
    return false;
}

bool MatchParent(const Key &k, const SysDevice &s)
{
    if (k.name == QLatin1String("ATTRS"))
        return s.attrs.contains(k.attr) && Compare(k, s.attrs.value(k.attr));
    if (k.name == QLatin1String("KERNELS"))
        return Compare(k, s.kernel);
    if (k.name == QLatin1String("SUBSYSTEMS"))
        return Compare(k, s.subsystem);
    return Compare(k, s.driver); // DRIVERS
}

// Applies one rule line; false with `why` when the line cannot be read.
bool Apply(const QString &line, Device &d, QString *why)
{
    static const QRegularExpression kToken(
        QStringLiteral(R"re(^\s*([A-Z_]+)(?:\{([^}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(?:,|$))re"));
    QList<Key> keys;
    QString rest = line;
    while (!rest.trimmed().isEmpty()) {
        const QRegularExpressionMatch m = kToken.match(rest);
        if (!m.hasMatch()) {
            *why = QStringLiteral("cannot read: %1").arg(rest);
            return false;
        }
        keys.append({m.captured(1), m.captured(2), m.captured(3), m.captured(4)});
        rest = rest.mid(m.capturedLength());
    }
    QList<Key> parentKeys;
    for (const Key &k : keys) {
        if (k.op != QLatin1String("==") && k.op != QLatin1String("!="))
            continue;
        if (IsParentKey(k.name)) {
            parentKeys.append(k);
        } else if (!MatchOwn(k, d, why)) {
            return why->isEmpty();
        }
    }
    if (!parentKeys.isEmpty()) {
        bool any = false;
        for (const SysDevice &s : d.chain) {
            bool all = true;
            for (const Key &k : parentKeys)
                all = all && MatchParent(k, s);
            if (all) {
                any = true;
                break;
            }
        }
        if (!any)
            return true;
    }
    for (const Key &k : keys) {
        if (k.name == QLatin1String("TAG") && k.op == QLatin1String("+="))
            d.tags.append(k.value);
        else if (k.name == QLatin1String("ENV") && (k.op == QLatin1String("=") || k.op == QLatin1String(":=")))
            d.env.insert(k.attr, k.value);
    }
    return true;
}

// "VID_1915&PID_521A" -> {"1915", "521a"}: sysfs writes the IDs in lower case.
QPair<QString, QString> SysfsIds(const QString &filter)
{
    static const QRegularExpression kFilter(QStringLiteral("^VID_([0-9A-F]{4})&PID_([0-9A-F]{4})$"));
    const QRegularExpressionMatch m = kFilter.match(filter);
    return {m.captured(1).toLower(), m.captured(2).toLower()};
}

SysDevice UsbDevice(const QPair<QString, QString> &ids)
{
    return {QStringLiteral("1-2"),
            QStringLiteral("usb"),
            QStringLiteral("usb"),
            {{QStringLiteral("idVendor"), ids.first}, {QStringLiteral("idProduct"), ids.second}}};
}

const SysDevice kRootHub{
    QStringLiteral("usb1"),
    QStringLiteral("usb"),
    QStringLiteral("usb"),
    {{QStringLiteral("idVendor"), QStringLiteral("1d6b")}, {QStringLiteral("idProduct"), QStringLiteral("0002")}}};

// A CDC ACM port (the band, its bootloader): ttyACMn on the USB interface.
Device AcmPort(const QString &what, const QString &kernel, const QPair<QString, QString> &ids, bool expect)
{
    return {what,
            {{kernel, QStringLiteral("tty"), QString(), {}},
             {QStringLiteral("1-2:1.0"),
              QStringLiteral("usb"),
              QStringLiteral("cdc_acm"),
              {{QStringLiteral("bInterfaceClass"), QStringLiteral("02")}}},
             UsbDevice(ids),
             kRootHub},
            expect,
            {},
            {}};
}

// A USB-to-UART bridge (the dongle): ttyUSBn under its usb-serial port.
Device BridgePort(const QString &what, const QPair<QString, QString> &ids, bool expect)
{
    return {what,
            {{QStringLiteral("ttyUSB0"), QStringLiteral("tty"), QString(), {}},
             {QStringLiteral("ttyUSB0"), QStringLiteral("usb-serial"), QStringLiteral("cp210x"), {}},
             {QStringLiteral("1-2:1.0"), QStringLiteral("usb"), QStringLiteral("cp210x"), {}},
             UsbDevice(ids),
             kRootHub},
            expect,
            {},
            {}};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication qapp(argc, argv);
    QTextStream out(stdout);
    if (argc != 2) {
        out << "usage: udev_rule_check RULES_FILE\n";
        return 2;
    }
    const QString rulesPath = QString::fromLocal8Bit(argv[1]);
    QFile file(rulesPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        out << "FAIL cannot open " << rulesPath << '\n';
        return 1;
    }
    QStringList rules;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString l = QString::fromUtf8(raw).trimmed();
        if (!l.isEmpty() && !l.startsWith(u'#'))
            rules.append(l);
    }

    // The defaults, as a start without a configuration file reads them.
    QTemporaryDir empty;
    CWrenDeskCore core;
    core.m_nOsVersion = 17;
    core.LoadConfig(empty.path());
    const auto band = SysfsIds(core.m_strDeviceVidPid);
    const auto dfu = SysfsIds(core.m_strDfuVidPid);
    const auto dongle = SysfsIds(core.m_strDongleVidPid);

    QList<Device> devices = {
        AcmPort(QStringLiteral("band ") + core.m_strDeviceVidPid, QStringLiteral("ttyACM0"), band, true),
        AcmPort(QStringLiteral("band's bootloader ") + core.m_strDfuVidPid, QStringLiteral("ttyACM0"), dfu, true),
        BridgePort(QStringLiteral("BLE dongle ") + core.m_strDongleVidPid, dongle, true),
        AcmPort(QStringLiteral("another board's serial port VID_2341&PID_0043"), QStringLiteral("ttyACM1"),
                {QStringLiteral("2341"), QStringLiteral("0043")}, false),
    };
    // The band's USB device node itself is no serial port: it stays root's.
    Device node{
        QStringLiteral("band's USB device node (not a serial port)"), {UsbDevice(band), kRootHub}, false, {}, {}};
    devices.append(node);

    int failures = 0;
    // uaccess is turned into an ACL by 73-seat-late.rules: this file must sort before it.
    const QString base = QFileInfo(rulesPath).fileName();
    if (!(base.left(2).toInt() > 0 && base.left(2).toInt() < 73 && base.at(2) == u'-')) {
        out << "FAIL " << base << " does not sort before 73-seat-late.rules\n";
        ++failures;
    }
    for (Device &d : devices) {
        QString why;
        for (const QString &rule : rules) {
            if (!Apply(rule, d, &why)) {
                out << "FAIL " << why << '\n';
                return 1;
            }
        }
        const bool granted = d.tags.contains(QStringLiteral("uaccess"));
        const bool ok = granted == d.expectUaccess;
        out << (ok ? "ok   " : "FAIL ") << d.what << (granted ? ": uaccess" : ": no uaccess")
            << (d.env.value(QStringLiteral("ID_MM_DEVICE_IGNORE")) == QLatin1String("1") ? ", ModemManager ignores it"
                                                                                         : "")
            << '\n';
        failures += ok ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
