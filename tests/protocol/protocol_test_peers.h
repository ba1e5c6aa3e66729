#pragma once
// Test doubles around CDataProtocol: a device manager that writes what it is
// asked to send and post into a log that outlives it (the protocol object
// owns and destroys it), and an owner that records every acknowledgement.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "protocol/device_link.h"
#include "protocol/frame_codec.h"

using Bytes = std::vector<uint8_t>;

struct DeviceManagerLog {
    int setupType = -100;
    IFrameSink *sink = nullptr;
    IProtocolOwner *owner = nullptr;
    std::vector<Bytes> sent;
    std::vector<std::pair<int, qintptr>> events;
    bool destroyed = false;
};

class LoggingDeviceManager : public IDeviceManager {
public:
    LoggingDeviceManager(DeviceManagerLog *log, IProtocolOwner *owner) : m_log(log) { m_log->owner = owner; }
    ~LoggingDeviceManager() override { m_log->destroyed = true; }
    void SetupForProtocol(int interfaceType, IFrameSink *sink) override
    {
        m_log->setupType = interfaceType;
        m_log->sink = sink;
    }
    void Send(const uint8_t *bytes, int count) override { m_log->sent.emplace_back(bytes, bytes + count); }
    void PostDevEvent(int event, qintptr detail) override { m_log->events.emplace_back(event, detail); }

private:
    DeviceManagerLog *m_log;
};

struct ReceivedAck {
    uint32_t code;
    Bytes payload;
    const uint8_t *pData;
};

class RecordingOwner : public IProtocolOwner {
public:
    void OnDevAck(const AckRecord &ack) override
    {
        acks.push_back({ack.nCode, Bytes(ack.pData, ack.pData + ack.nLength), ack.pData});
        if (onAck)
            onAck(ack);
    }
    void OnDevEvent(int, qintptr) override {}
    void OnChecksumError() override { ++checksumErrors; }

    std::vector<ReceivedAck> acks;
    int checksumErrors = 0;
    std::function<void(const AckRecord &)> onAck;
};

// A frame as the band sends it.
inline Bytes DeviceFrame(uint8_t code, const Bytes &payload)
{
    Bytes out(payload.size() + wd::frame::kOverhead);
    wd::frame::Encode(out.data(), wd::frame::kDeviceStart, code, payload.data(), payload.size());
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Text(const char *s)
{
    Bytes out;
    for (; *s; ++s)
        out.push_back(static_cast<uint8_t>(*s));
    return out;
}
