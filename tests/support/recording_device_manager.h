#pragma once
// The device manager the tests put under the real engine and protocol: it
// records every frame sent and every request made, and answers the window's
// questions (interface, lists, indices, function state) from fields a test
// sets. It starts as one USB interface in function state 1 with no band.
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "protocol/device_link.h"
#include "tests/support/scripted_message_box.h"

class RecordingDeviceManager : public IDeviceManager {
public:
    using Bytes = std::vector<uint8_t>;

    std::vector<Bytes> sent; // every frame, as it would go on the wire
    int setupType = -100;
    IFrameSink *sink = nullptr;
    std::vector<std::pair<int, qintptr>> events; // PostDevEvent (event, detail)
    int iface = 1;
    QStringList com;
    QList<BleDeviceInfo> ble;
    int activeCom = -1, activeBle = -1, pendingCom = -2, pendingBle = -2, connectingBle = -2;
    std::vector<std::pair<int, int>> requests; // WM_DEV_REQUEST (request, index)
    std::vector<int> boxesAtRequest;           // boxes shown when each request was made
    std::vector<int> opened, closed;
    bool exitFlag = false;
    int funcState = 1;
    int resets = 0;
    int changeTarget = -1;
    QString changeFilter;
    bool comPortOpen = false;
    int bleCleared = 0;
    ScriptedMessageBox *boxes = nullptr;

    // Command code of a sent frame, and how many frames carried `code`.
    uint8_t Code(size_t i) const { return sent.at(i).at(3); }
    int Count(uint8_t code) const
    {
        return int(
            std::count_if(sent.begin(), sent.end(), [&](const Bytes &f) { return f.size() >= 6 && f[3] == code; }));
    }
    // Payload of the last frame sent (between the header and the checksum).
    QByteArray LastPayload() const
    {
        const Bytes &f = sent.back();
        return QByteArray(reinterpret_cast<const char *>(f.data()) + 4, int(f.size()) - 6);
    }

    void SetupForProtocol(int interfaceType, IFrameSink *frameSink) override
    {
        setupType = interfaceType;
        sink = frameSink;
    }
    void Send(const uint8_t *bytes, int count) override { sent.emplace_back(bytes, bytes + count); }
    void PostDevEvent(int event, qintptr detail) override { events.emplace_back(event, detail); }
    int GetInterface() const override { return iface; }
    QStringList ComDeviceList() const override { return com; }
    QList<BleDeviceInfo> BleDeviceList() const override { return ble; }
    int ActiveComIndex() const override { return activeCom; }
    int ActiveBleIndex() const override { return activeBle; }
    void SetPendingComIndex(int i) override { pendingCom = i; }
    void SetPendingBleIndex(int i) override { pendingBle = i; }
    void SetConnectingBleIndex(int i) override { connectingBle = i; }
    ComResult OpenComDevice(int i) override
    {
        opened.push_back(i);
        return i >= 0 && i < com.size() ? ComResult::Ok : ComResult::BadIndex;
    }
    ComResult CloseComDevice(int i) override
    {
        closed.push_back(i);
        return i >= 0 && i < com.size() ? ComResult::Ok : ComResult::BadIndex;
    }
    void PostDevRequest(int request, int index) override
    {
        requests.emplace_back(request, index);
        boxesAtRequest.push_back(boxes ? int(boxes->shown.size()) : -1);
    }
    void SetExitFlag(bool e) override { exitFlag = e; }
    bool IsComPortOpen() const override { return comPortOpen; }
    void ClearBleDevList() override
    {
        ++bleCleared;
        ble.clear();
    }
    int GetDevFuncState() const override { return funcState; }
    void SetDevFuncState(int s) override { funcState = s; }
    void ResetKeepingInterface() override { ++resets; }
    void ChangeInterface(int target, const QString &filter) override
    {
        changeTarget = target;
        changeFilter = filter;
    }
};
