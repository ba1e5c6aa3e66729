#pragma once
// The stored-data walks' link to the operation engine: frames go out through
// its protocol object, erase requests and operation steps are queued on it.
// Used by the data views and by wrendesk-cli.
#include "data/data_host.h"

class COperationEngine;

namespace wd::data {

class CEngineDataHost : public IDataHost {
public:
    explicit CEngineDataHost(COperationEngine &engine) : m_Engine(engine) {}
    void SendDataFrame(uint8_t code, const uint8_t *payload, int length) override;
    void PostSendCommand(uint8_t code, uint8_t argument) override;
    void PostOperationStep(int step, int argument) override;
    CBandState &Band() override;
    void ResetDataTotal() override;

private:
    COperationEngine &m_Engine;
};

} // namespace wd::data
