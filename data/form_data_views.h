#pragma once
// The stored-data views. Each owns its widget-free walk and the walk's
// consumer (the engine object the frame registers for the transfer) and shows
// the walk's status text and progress; no acknowledgement passes through the
// widget.
//   CFormDataLog   (menu "データ取得")      download of the four kinds, then erase
//   CFormDataErase (menu "データ削除")      erase of the four kinds
//   CFormRasData   (menu "RAS収集・消去")   collect or erase the band's system log
#include "control/ack_view.h"
#include "data/data_downloader.h"
#include "data/engine_data_host.h"
#include "data/ras_collector.h"
#include "data/walk_consumer.h"

#include <QWidget>

class COperationEngine;
class QLabel;
class QProgressBar;
class QPushButton;

namespace wd::data {

// Status text, progress bar (with its percentage) and the hidden elapsed time
// shared by the three views.
class CDataViewBase : public QWidget, public ITransferPresenter {
    Q_OBJECT
public:
    QLabel *StatusLabel() const { return m_pStatus; }
    QProgressBar *ProgressBar() const { return m_pProgress; }
    QPushButton *CancelButton() const { return m_pCancel; }
    virtual CStoredDataOperation &Operation() = 0;
    // The walk's consumer, registered with the engine by the frame.
    ITransferConsumer *Consumer() override { return &m_Consumer; }

protected:
    CDataViewBase(COperationEngine &engine, QWidget *parent);
    void Bind(CStoredDataOperation &op);
    // Status line, progress bar and elapsed time, centred: the whole view.
    void LayOutStatusCentered();

    CEngineDataHost m_Host;
    CWalkConsumer m_Consumer;
    QLabel *m_pStatus = nullptr;
    QProgressBar *m_pProgress = nullptr;
    QLabel *m_pElapsed = nullptr;     // kept hidden, as the band's erase is not timed for the user
    QPushButton *m_pCancel = nullptr; // "中断": shown while a transfer runs
};

class CFormDataLog : public CDataViewBase {
    Q_OBJECT
public:
    explicit CFormDataLog(COperationEngine &engine, QWidget *parent = nullptr);
    CDataDownloader &Downloader() { return m_Downloader; }
    CStoredDataOperation &Operation() override { return m_Downloader; }
    bool vStopGetData() { return m_Downloader.vStopGetData(); }

private:
    CDataDownloader m_Downloader;
};

class CFormDataErase : public CDataViewBase {
    Q_OBJECT
public:
    explicit CFormDataErase(COperationEngine &engine, QWidget *parent = nullptr);
    CDataEraser &Eraser() { return m_Eraser; }
    CStoredDataOperation &Operation() override { return m_Eraser; }

private:
    CDataEraser m_Eraser;
};

class CFormRasData : public CDataViewBase {
    Q_OBJECT
public:
    explicit CFormRasData(COperationEngine &engine, QWidget *parent = nullptr);
    CRasCollector &Collector() { return m_Collector; }
    CStoredDataOperation &Operation() override { return m_Collector; }
    QPushButton *CollectButton() const { return m_pCollect; }
    QPushButton *EraseButton() const { return m_pErase; }
    bool vStopRas() { return m_Collector.vStopRas(); }

private:
    CRasCollector m_Collector;
    QLabel *m_pSerial = nullptr;
    QPushButton *m_pCollect = nullptr; // control 1041 "RAS収集"
    QPushButton *m_pErase = nullptr;   // control 1042 "RAS消去"
};

// Registers the three views and the reset utility view with the main
// window's view registry (data_views_registry.cpp).
void RegisterDataViews();

} // namespace wd::data
