/*
 * Passes each live record on twice, first raw to the listeners and then through the graph model,
 * and forwards the engine's notifications signal to signal.
 */
#include "sensing/live_sensing.h"

#include "control/operation_engine.h"

namespace wd::sensing {

CLiveSensing::CLiveSensing(COperationEngine &engine, const std::array<ValueRange, 20> &ranges, QObject *parent)
    : QObject(parent), m_Model(ranges)
{
    connect(&engine, &COperationEngine::notificationReceived, this, &CLiveSensing::notificationReceived);
}

void CLiveSensing::SelectQuantity(int entry) { m_Model.SelectQuantity(entry); }

void CLiveSensing::SelectMotion(int entry) { m_Model.SelectMotion(entry); }

void CLiveSensing::OnLiveRecord(const QByteArray &record)
{
    // Directly connected slots run before the model has taken this record, so Model() still shows
    // the previous state to them.
    emit recordReceived(record);
    const int changed =
        m_Model.OnSensingData(reinterpret_cast<const uint8_t *>(record.constData()), int(record.size()));
    if (changed != CLiveSensingModel::kNone)
        emit modelChanged(changed);
}

} // namespace wd::sensing
