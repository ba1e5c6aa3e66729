#pragma once
// A scripted band behind the real operation engine: it answers the
// stored-data and RAS commands with real device frames, so the running data
// total, the frame parser, the engine's dispatch and the walks are exercised
// together.
#include "app/app_core.h"
#include "control/band_session.h"
#include "control/operation_engine.h"
#include "control/view_router.h"
#include "data/engine_data_host.h"
#include "data/walk_consumer.h"
#include "data/data_kinds.h"
#include "data/stored_data_operation.h"
#include "protocol/data_protocol.h"
#include "protocol/frame_codec.h"
#include "tests/support/scripted_message_box.h"
#include "tests/support/wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace wdtest {

// The one wait helper every test uses.
using ::WaitFor;

struct SentCommand {
    uint8_t code;
    std::vector<uint8_t> payload;
};

class FakeBand : public IDeviceManager {
public:
    explicit FakeBand(CDataProtocol *&protocol) : m_protocol(protocol) {}

    // --- the band's content ---
    std::vector<uint8_t> kinds[4];          // stored bytes per walk index
    std::vector<uint8_t> ras;               // system log
    int chunkSize = 1000;                   // bytes per content payload
    std::map<int, int> chunkCountOverride;  // walk index -> announced chunk count
    std::map<int, uint32_t> lengthOverride; // walk index -> announced length
    int eraseMoreSteps = 0;                 // 0x10 answers before the done answer, per kind
    std::map<int, int> eraseStepsOverride;  // walk index -> 0x10 answers for that kind instead
    int statusLength = 0;                   // payload bytes of an error report; 0 = the usual 1 or 5
    // --- faults ---
    bool corruptEndTotal = false;
    int contentErrorAtKind = -1; // 0x64 answered with error status 3 for this index
    int contentErrorStatus = 3;
    bool splitFrames = false;       // deliver every frame in two blocks
    bool stallContentAfter = false; // stop answering content after the first payload
    int eraseErrorAtKind = -1;

    std::vector<SentCommand> sent;
    bool erased[5] = {};

    void SetupForProtocol(int, IFrameSink *) override {}
    void Send(const uint8_t *bytes, int count) override
    {
        if (count < 6)
            return;
        const uint8_t code = bytes[3];
        std::vector<uint8_t> payload(bytes + 4, bytes + count - 2);
        sent.push_back({code, payload});
        QTimer::singleShot(0, [this, code, payload] { Answer(code, payload); });
    }

    int CountSent(uint8_t code) const
    {
        return int(std::count_if(sent.begin(), sent.end(), [&](const SentCommand &c) { return c.code == code; }));
    }

    static int IndexOfCode(uint8_t kindCode)
    {
        for (int i = 0; i < 4; ++i)
            if (wd::data::kKinds[i].code == kindCode)
                return i;
        return -1;
    }

private:
    const std::vector<uint8_t> &Bytes(uint8_t kindCode) const
    {
        if (kindCode == wd::data::kRasKindCode)
            return ras;
        return kinds[std::max(0, IndexOfCode(kindCode))];
    }

    void Reply(uint8_t code, const std::vector<uint8_t> &payload)
    {
        std::vector<uint8_t> frame(payload.size() + 6);
        const size_t n = wd::frame::Encode(frame.data(), wd::frame::kDeviceStart, code, payload.data(), payload.size());
        if (!m_protocol)
            return;
        if (splitFrames && n > 3) {
            const size_t half = n / 2;
            m_protocol->ReceiveBytes(frame.data(), int(half));
            m_protocol->ReceiveBytes(frame.data() + half, int(n - half));
        } else {
            m_protocol->ReceiveBytes(frame.data(), int(n));
        }
    }

    std::vector<uint8_t> InfoEntry(uint32_t len, int chunks)
    {
        return {uint8_t(len),    uint8_t(len >> 8),   uint8_t(len >> 16), uint8_t(len >> 24), 0, 0,
                uint8_t(chunks), uint8_t(chunks >> 8)};
    }

    int Chunks(int index, size_t len) const
    {
        auto it = chunkCountOverride.find(index);
        if (it != chunkCountOverride.end())
            return it->second;
        return int((len + chunkSize - 1) / chunkSize);
    }

    void Answer(uint8_t code, const std::vector<uint8_t> &p)
    {
        using namespace wd::data;
        switch (code) {
        case cmd::GetStorageInfo: {
            std::vector<uint8_t> table;
            for (int i = 0; i < 4; ++i) {
                const uint32_t len = lengthOverride.count(i) ? lengthOverride[i] : uint32_t(kinds[i].size());
                auto e = InfoEntry(len, Chunks(i, kinds[i].size()));
                table.insert(table.end(), e.begin(), e.end());
            }
            Reply(code + cmd::AckOffset, table);
            break;
        }
        case cmd::GetRasInfo:
            Reply(code + cmd::AckOffset,
                  InfoEntry(uint32_t(ras.size()), int((ras.size() + chunkSize - 1) / chunkSize)));
            break;
        case cmd::GetStorageContent:
        case cmd::GetRasContent: {
            const uint8_t kind = p.at(0);
            if (code == cmd::GetStorageContent && IndexOfCode(kind) == contentErrorAtKind) {
                Reply(code + cmd::AckOffset, ErrorForm(code + cmd::AckOffset, contentErrorStatus));
                break;
            }
            if (stallContentAfter && m_contentReplies > 0)
                break;
            ++m_contentReplies;
            const uint32_t off = uint32_t(p[1] | p[2] << 8 | p[3] << 16 | uint32_t(p[4]) << 24);
            const auto &b = Bytes(kind);
            const size_t from = std::min<size_t>(off, b.size());
            const size_t to = std::min<size_t>(from + size_t(chunkSize), b.size());
            std::vector<uint8_t> chunk(b.begin() + long(from), b.begin() + long(to));
            m_total[kind] = uint16_t(m_total[kind] + Sum(chunk));
            Reply(code + cmd::AckOffset, chunk);
            break;
        }
        case cmd::GetStorageEnd:
        case cmd::GetRasEnd: {
            const uint8_t kind = p.at(0);
            uint16_t total = m_total[kind];
            m_total[kind] = 0;
            if (corruptEndTotal)
                total = uint16_t(total + 1);
            Reply(code + cmd::AckOffset, {uint8_t(total), uint8_t(total >> 8)});
            break;
        }
        case cmd::EraseStorage:
        case cmd::EraseRas: {
            const uint8_t kind = p.at(0);
            if (code == cmd::EraseStorage && IndexOfCode(kind) == eraseErrorAtKind) {
                Reply(code + cmd::AckOffset, ErrorForm(code + cmd::AckOffset, 4));
                break;
            }
            int &left = m_eraseLeft[kind];
            if (!m_eraseStarted[kind]) {
                m_eraseStarted[kind] = true;
                const int index = IndexOfCode(kind);
                left = eraseStepsOverride.count(index) ? eraseStepsOverride[index] : eraseMoreSteps;
            }
            if (left > 0) {
                --left;
                Reply(code + cmd::AckOffset, {kEraseMore});
            } else {
                erased[kind] = true;
                m_eraseStarted[kind] = false;
                if (kind == kRasKindCode)
                    ras.clear();
                else
                    kinds[IndexOfCode(kind)].clear();
                Reply(code + cmd::AckOffset, {0x00});
            }
            break;
        }
        default: break;
        }
    }

    // Error reports: one status byte below code 0x53, the 5-byte result form
    // from it on, or statusLength bytes when set.
    std::vector<uint8_t> ErrorForm(int ackCode, int status) const
    {
        std::vector<uint8_t> v(statusLength > 0 ? size_t(statusLength) : ackCode < 0x53 ? 1 : 5, 0);
        v[0] = uint8_t(status);
        return v;
    }

    static uint16_t Sum(const std::vector<uint8_t> &v)
    {
        uint16_t s = 0;
        for (uint8_t b : v)
            s = uint16_t(s + b);
        return s;
    }

    CDataProtocol *&m_protocol;
    std::map<uint8_t, uint16_t> m_total;
    std::map<uint8_t, int> m_eraseLeft;
    std::map<uint8_t, bool> m_eraseStarted;
    int m_contentReplies = 0;
};

// Answers the erase questions the engine asks (Yes/No boxes) with
// answerEraseYes unless answers are queued; other boxes as the base does.
class WalkBoxes : public ScriptedMessageBox {
public:
    bool answerEraseYes = false;
    int Show(const QString &text, unsigned style) override
    {
        if ((style & 0xF) == wd::MB_YESNO && answers.empty()) {
            shown.append({text, style});
            return answerEraseYes ? wd::IDYES : wd::IDNO;
        }
        return ScriptedMessageBox::Show(text, style);
    }
};

// The real operation engine over the scripted band, with a walk in front of
// it as its view would be (the engine's dispatch decides what reaches the
// walk), and the walk's operation steps recorded on their way to the engine.
class TestHost : public wd::data::IDataHost {
public:
    TestHost()
    {
        SetDeviceManagerFactory([this](IProtocolOwner *) {
            auto b = std::make_unique<FakeBand>(m_pProtocol);
            band = b.get();
            return b;
        });
        engine.Open(0);
        m_pProtocol = engine.Protocol();
    }
    ~TestHost() override
    {
        SetDeviceManagerFactory({});
        m_pProtocol = nullptr;
    }

    // The walk in front, as view `viewId` (7 download, 8 erase, 11 RAS)
    // would be: the consumer of that view's transfer.
    void Attach(wd::data::CStoredDataOperation &walk, int viewId)
    {
        walkView.SetWalk(&walk);
        router.SetViewIds(viewId, kUtilNone);
        engine.SetTransferConsumer(TransferKindOfView(viewId, kUtilNone), &walkView);
    }

    void SendDataFrame(uint8_t code, const uint8_t *payload, int length) override
    {
        link.SendDataFrame(code, payload, length);
    }
    void PostSendCommand(uint8_t code, uint8_t argument) override { link.PostSendCommand(code, argument); }
    CBandState &Band() override { return bandState; }
    void ResetDataTotal() override { link.ResetDataTotal(); }
    void PostOperationStep(int step, int argument) override
    {
        steps.emplace_back(step, argument);
        link.PostOperationStep(step, argument);
    }
    bool Asked(int step) const
    {
        return std::any_of(steps.begin(), steps.end(), [&](auto &s) { return s.first == step; });
    }

    CBandSession session;
    CBandState &bandState = session.Band(); // the band the walks run on
    COperationEngine &engine = session.Engine();
    wd::data::CWalkConsumer walkView;
    wd::data::CEngineDataHost link{engine};
    // The window's routing with nothing to present: the ids of the view the
    // walk stands in, and the return to the list when the band's operation ends.
    struct NoViews : IViewPresenter {
        void ShowIdleView() override {}
        void ShowFunctionPane(bool) override {}
        IDeviceListView *ListView() const override { return nullptr; }
    } views;
    CViewRouter router{session, views};
    FakeBand *band = nullptr;
    std::vector<std::pair<int, int>> steps;

private:
    CDataProtocol *m_pProtocol = nullptr;
};

} // namespace wdtest
