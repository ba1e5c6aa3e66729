#include "data/engine_data_host.h"

#include "control/operation_engine.h"
#include "protocol/data_protocol.h"

namespace wd::data {

void CEngineDataHost::SendDataFrame(uint8_t code, const uint8_t *payload, int length)
{
    // A refused or dropped frame is logged where it is dropped; the walk's
    // reply timeout ends the transfer.
    static_cast<void>(m_Engine.SendCommand(code, payload, length));
}

void CEngineDataHost::PostSendCommand(uint8_t code, uint8_t argument) { m_Engine.PostSendCommand(code, argument); }

void CEngineDataHost::PostOperationStep(int step, int argument) { m_Engine.PostOperationStep(step, argument); }

CBandState &CEngineDataHost::Band() { return m_Engine.Band(); }

void CEngineDataHost::ResetDataTotal()
{
    if (CDataProtocol *p = m_Engine.Protocol())
        p->ResetDataTotal();
}

} // namespace wd::data
