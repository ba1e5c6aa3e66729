#pragma once
// A protocol owner that records what a link reports: device events, port
// errors, bytes handed on for a firmware update, and link-down notices.
#include "protocol/device_link.h"

#include <QByteArray>
#include <QList>
#include <utility>

struct EventRecordingOwner : IProtocolOwner {
    QList<std::pair<int, qintptr>> events;
    QList<std::pair<int, int>> portErrors;
    QList<QByteArray> rxForFirmware;
    int linkDownForExit = 0;

    void OnDevAck(const AckRecord &) override {}
    void OnDevEvent(int event, qintptr detail) override { events.append({event, detail}); }
    void OnPortError(int port, int error) override { portErrors.append({port, error}); }
    void OnPortRxData(const uint8_t *b, int n) override
    {
        rxForFirmware.append(QByteArray(reinterpret_cast<const char *>(b), n));
    }
    void OnLinkDownForExit() override { ++linkDownForExit; }

    int Count(int event) const
    {
        int n = 0;
        for (const auto &e : events)
            n += e.first == event;
        return n;
    }
};
