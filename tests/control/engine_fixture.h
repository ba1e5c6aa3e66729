#pragma once
// A real CBandSession (its COperationEngine with the real CDataProtocol) over
// a recording device manager, a private text log, scripted boxes and
// recording presenters.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "app/app_core.h"
#include "app/log.h"
#include "control/ack_view.h"
#include "control/band_session.h"
#include "control/operation_engine.h"
#include "control/operation_hooks.h"
#include "control/view_router.h"
#include "protocol/frame_codec.h"
#include "tests/support/recording_device_manager.h"
#include "tests/support/scripted_message_box.h"

using Bytes = std::vector<uint8_t>;

struct FakeList : IDeviceListView {
    int updates = 0, scanUpdates = 0;
    std::vector<std::pair<int, QString>> marked;
    std::vector<int> unmarked;
    void vUpdateDeviceList() override { ++updates; }
    void vUpdateDeviceScanList() override { ++scanUpdates; }
    void MarkRowInUse(int i, const QString &sn) override { marked.emplace_back(i, sn); }
    void UnmarkRow(int i) override { unmarked.push_back(i); }
};

// The window as the session's signals and the window's router reach it.
struct FakeHost : IViewPresenter {
    int idleShown = 0;
    int closePosted = 0;
    int gpsRuns = 0;
    std::vector<bool> paneShown;
    std::vector<bool> sensingButton;
    IDeviceListView *list = nullptr;
    void ShowIdleView() override { ++idleShown; }
    void ShowFunctionPane(bool s) override { paneShown.push_back(s); }
    IDeviceListView *ListView() const override { return list; }
    void Attach(CBandSession &session)
    {
        QObject::connect(&session, &CBandSession::sensingChanged, [this](bool s) { sensingButton.push_back(s); });
        QObject::connect(&session, &CBandSession::closeReady, [this] { ++closePosted; });
        QObject::connect(&session, &CBandSession::gpsDownloadRequested, [this] { ++gpsRuns; });
    }
};

struct FakeView : IAckView {
    std::vector<uint32_t> records;
    std::vector<int> stepTotals;
    std::vector<std::pair<uint32_t, int>> failures;
    std::vector<QByteArray> live;
    int stops = 0;
    void OnRecordUpdated(uint32_t code) override { records.push_back(code); }
    void OnStorageInfo(uint32_t, const uint8_t *, int, int total) override { stepTotals.push_back(total); }
    void OnTransferFailed(uint32_t code, int status) override { failures.emplace_back(code, status); }
    bool OnStopTransfer(QString *) override
    {
        ++stops;
        return false;
    }
    void OnLiveRecord(const QByteArray &r) override { live.push_back(r); }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        wd::SetTextLog(true, dir.filePath(QStringLiteral("log.txt")));
        SetDeviceManagerFactory([this](IProtocolOwner *) {
            auto d = std::make_unique<RecordingDeviceManager>();
            dev = d.get();
            dev->boxes = &boxes;
            return d;
        });
        core.m_nInterface = 0;
        host.Attach(*session);
        host.list = &list;
        router = std::make_unique<CViewRouter>(*session, host);
        // The frame's routing of record replies to the view in front.
        QObject::connect(session.get(), &CBandSession::recordUpdated, [this](uint32_t code) {
            if (shown && ViewShowsReply(code, router->ViewId(), router->UtilId()))
                shown->OnRecordUpdated(code);
        });
        session->Open(core.m_nInterface);
        ASSERT_NE(dev, nullptr);
    }
    // The band's link is on interface `iface` (the selection a front end
    // opened it with), and the process's selection says the same.
    void UseInterface(int iface)
    {
        core.m_nInterface = iface;
        engine->Flow().SetInterface(iface);
    }
    // Puts the view with these ids in front as the window does: its hooks,
    // and the transfer its ids stand for.
    void ShowView(int viewId, int utilId = kUtilNone)
    {
        router->SetViewIds(viewId, utilId);
        session->SetTransferConsumer(TransferKindOfView(viewId, utilId), shown);
    }
    void Hooks(IAckView *hooks)
    {
        shown = hooks;
        ShowView(router->ViewId(), router->UtilId());
    }
    void TearDown() override
    {
        router.reset();
        engine = nullptr;
        session.reset();
        SetDeviceManagerFactory(nullptr);
        wd::SetTextLog(false, QString());
    }

    // A frame as the band sends it, through the real receive state machine.
    void Ack(uint8_t code, const Bytes &payload)
    {
        Bytes frame(payload.size() + wd::frame::kOverhead);
        wd::frame::Encode(frame.data(), wd::frame::kDeviceStart, code, payload.data(), payload.size());
        engine->OnRxData(frame.data(), int(frame.size()));
    }
    // Lets every posted request run (they may post further ones).
    static void Drain()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    QString Log() const
    {
        QFile f(dir.filePath(QStringLiteral("log.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLocal8Bit(f.readAll());
    }
    // Payload of the last frame sent.
    Bytes LastPayload() const
    {
        const Bytes &f = dev->sent.back();
        return Bytes(f.begin() + 4, f.end() - 2);
    }

    QTemporaryDir dir;
    CWrenDeskCore core;
    // The session under test, made with the fixture (after the core); the
    // band and the engine are its own.
    std::unique_ptr<CBandSession> session = std::make_unique<CBandSession>();
    CBandState &band = session->Band();
    COperationEngine *engine = &session->Engine();
    ScriptedMessageBox boxes;
    RecordingDeviceManager *dev = nullptr;
    FakeHost host;
    FakeList list;
    FakeView view;
    IAckView *shown = &view;
    std::unique_ptr<CViewRouter> router; // the window's view ids and routing
};
