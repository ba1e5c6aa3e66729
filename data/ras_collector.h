#pragma once
// The band's system log (RAS): collection into "<serial>_<time>_exc.csv" or
// erase. Owned by CFormRasData; wrendesk-cli drives the same class.
#include "data/stored_data_operation.h"

namespace wd::data {

class CRasCollector : public CStoredDataOperation {
    Q_OBJECT
public:
    enum class Mode { None, Collect, Erase };

    CRasCollector(CWrenDeskCore &core, IDataHost &host, QObject *parent = nullptr);

    // Button "RAS収集": asks the band for its log information.
    void vRasCollect();
    // Button "RAS消去": asks the erase question (string 115) and, on Yes,
    // the log information.
    void vRasErase();

    // 0x73 stored as entry 0.
    void OnStorageInfo(int eraseStepTotal) override;
    void OnTransferFailed(uint32_t code, int status) override;
    bool vStopRas(QString *partialFile = nullptr) { return Stop(partialFile); }
    bool Stop(QString *partialFile = nullptr) override;

    Mode CurrentMode() const { return m_mode; }
    bool ButtonsEnabled() const { return m_bButtonsEnabled; }

signals:
    void buttonsEnabledChanged(bool enabled);

protected:
    void OnKindDone() override;
    void OnWalkEnd() override;
    void OnEraseWalkEnd(bool done) override;

private:
    void SetButtonsEnabled(bool enabled);
    Mode m_mode = Mode::None;
    bool m_bButtonsEnabled = true;
};

} // namespace wd::data
