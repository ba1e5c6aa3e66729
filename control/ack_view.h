#pragma once
// What the window tells the view in its slot. The engine updates the band's
// records itself and emits recordUpdated; the frame hands that to the view in
// its slot when ViewShowsReply (below) says that view shows the reply. The
// engine knows no view. A view overrides only the hooks of the replies it
// shows. Hooks run on the user-interface thread inside the acknowledgement
// dispatch, so they must not open boxes or dialogs (post a queued call
// instead).
//
// The transfer part (ITransferConsumer) reaches a view only while the engine
// has it as the running transfer's consumer; a view that presents a
// transfer an engine object consumes names that object instead
// (ITransferPresenter), and the frame registers it (TransferConsumerOf).
//
// A view widget opts in by also deriving from IAckView; CMainFrame finds it
// with dynamic_cast when the view is set.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "control/transfer_consumer.h"
#include "params/param_kinds.h"
#include "protocol/command_table.h"

class IAckView : public ITransferConsumer {
public:
    virtual ~IAckView() = default;

    // A record of the application was just replaced from the band's reply
    // (0x62 user, 0x6E system, 0x70 calibration, 0x72 mode, 0x78 work
    // intensity, 0x6C tag and Advertise ID) or a set command the view sent was
    // confirmed (0x4B serial number, 0x6B tag, 0x67 Advertise ID): show it.
    virtual void OnRecordUpdated(uint32_t /*code*/) {}
};

// A view that presents a transfer an engine object consumes (the stored-data
// views and their walk's CWalkConsumer): the frame registers that object with
// the engine, not the view, so the view is not in the path of the bytes.
class ITransferPresenter {
public:
    virtual ~ITransferPresenter() = default;
    virtual ITransferConsumer *Consumer() = 0;
};

// What the frame registers for the transfer of `view`: the engine object a
// presenter names, or the view itself when it consumes its acknowledgements.
template <class View>
ITransferConsumer *TransferConsumerOf(View *view)
{
    if (auto *presenter = dynamic_cast<ITransferPresenter *>(view))
        return presenter->Consumer();
    return dynamic_cast<IAckView *>(view);
}

// The window's rule for which view presents a record reply (the band
// session's recordUpdated): the view of the kind's record for a parameter
// reply, the identity views for their confirmations and the 0x2C reply. The
// frame applies it to the view in its slot; the engine routes nothing.
constexpr bool ViewShowsReply(uint32_t code, int viewId, int utilId)
{
    if (const ParamKindInfo *kind = ParamKindByGetReply(code))
        return ShowsParamKind(*kind, viewId, utilId);
    if (viewId != kViewUtility)
        return false;
    switch (code) {
    case wd::protocol::ack::SetSerialNo: return utilId == kUtilSetSn;
    case wd::protocol::ack::SetAdvertiseId: return utilId == kUtilSetTagEx;
    case wd::protocol::ack::SetTag: return utilId == kUtilSetTag;
    case wd::protocol::ack::GetTagAndAdvertiseId: return utilId == kUtilSetTag || utilId == kUtilSetTagEx;
    default: return false;
    }
}
