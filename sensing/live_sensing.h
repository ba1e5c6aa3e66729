#pragma once
// CLiveSensing: one live stream of the band, widget-free. It is the engine's
// consumer of the live-sensing (or Bluetooth data logging) transfer while it
// is registered: every 0x6A live record comes here, goes into the graphs'
// data (CLiveSensingModel) and out as signals; the band's notifications
// come out too. The live views present its signals and own one for as long
// as they are shown (their graphs are lost with them); wrendesk-cli's
// `sense` registers one directly and writes what it reports.
//
// Everything runs on the user-interface thread, inside the engine's
// acknowledgement dispatch: slots must not open boxes or dialogs.
#include <QByteArray>
#include <QObject>
#include <array>

#include "app/app_core.h"
#include "control/transfer_consumer.h"
#include "sensing/live_sensing_model.h"

class COperationEngine;

namespace wd::sensing {

class CLiveSensing : public QObject, public ITransferConsumer {
    Q_OBJECT
public:
    // `ranges`: the 20 value ranges the graphs use ([ValueRange]).
    CLiveSensing(COperationEngine &engine, const std::array<ValueRange, 20> &ranges, QObject *parent = nullptr);

    const CLiveSensingModel &Model() const { return m_Model; }
    // The combo boxes' choices: new title, range and a flat line.
    void SelectQuantity(int entry);
    void SelectMotion(int entry);

    // ITransferConsumer: a live record (not a notification), a copy.
    void OnLiveRecord(const QByteArray &record) override;

signals:
    // Every live record as it came, before the graphs take it.
    void recordReceived(const QByteArray &record);
    // What the record changed: CLiveSensingModel::Change bits (never kNone).
    void modelChanged(int changes);
    // A notification record (18 bytes, 0x71 first); it is in the band's store (NotificationsOf).
    void notificationReceived(const QByteArray &record);

private:
    CLiveSensingModel m_Model;
};

} // namespace wd::sensing
