// wrendesk-ble-agent: WrenDesk's BLE agent on the computer's own Bluetooth.
// WrenDesk starts it from BleAgentApp; it connects back to WrenDesk's agent
// server and serves the line protocol with Qt Bluetooth.
#include "agent/agent_lifetime.h"
#include "agent/line_agent.h"
#include "agent/qt_ble_central.h"
#include "app/version.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wrendesk-ble-agent"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(wd::VersionString()));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("WrenDesk's BLE agent: connects to WrenDesk's agent server and reaches "
                                               "bands through this computer's Bluetooth adapter."));
    p.addHelpOption();
    p.addVersionOption();
    p.addOption({QStringLiteral("host"), QStringLiteral("Address of WrenDesk's agent server (default 127.0.0.1)."),
                 QStringLiteral("HOST"), QStringLiteral("127.0.0.1")});
    p.addOption({QStringLiteral("port"), QStringLiteral("Port of WrenDesk's agent server (default 9901)."),
                 QStringLiteral("PORT"), QStringLiteral("9901")});
    p.process(app);
    bool ok = false;
    const uint port = p.value(QStringLiteral("port")).toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        std::fprintf(stderr, "wrendesk-ble-agent: --port takes 1 to 65535\n");
        return 2;
    }

    wd::bleagent::CQtBleCentral central;
    if (!central.Unavailable().isEmpty())
        std::fprintf(stderr,
                     "wrendesk-ble-agent: %s; scans and connects are answered with ERROR: lines until one is there\n",
                     qPrintable(central.Unavailable()));
    wd::bleagent::CLineAgent agent(&central);
    QObject::connect(&agent, &wd::bleagent::CLineAgent::finished, &app, [](int code) { QCoreApplication::exit(code); });
    // SIGTERM, SIGINT or WrenDesk gone (even killed): the band is given back
    // before the agent exits (128 + the signal's number; 0 without a parent).
    wd::bleagent::CAgentLifetime lifetime;
    QObject::connect(&lifetime, &wd::bleagent::CAgentLifetime::stopRequested, &agent, [&agent](int sig) {
        if (sig)
            std::fprintf(stderr, "wrendesk-ble-agent: stopped by signal %d\n", sig);
        else
            std::fprintf(stderr, "wrendesk-ble-agent: WrenDesk has ended; stopping\n");
        agent.Stop(sig ? 128 + sig : 0);
    });
    QString error;
    if (!agent.Start(p.value(QStringLiteral("host")), static_cast<quint16>(port), &error)) {
        std::fprintf(stderr, "wrendesk-ble-agent: %s\n", qPrintable(error));
        return 1;
    }
    return app.exec();
}
