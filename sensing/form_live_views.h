#pragma once
// The two live views: CFormBleData (menu "Bluetooth送信データ取得開始") and
// CFormUtilSensing (function button "センシング開始"). They show the stream
// the same way: the band's serial number, a quantity graph and a motion graph
// each with its combo box, and the detail popup toggled by "詳細データ". Only
// the way the stream is started differs, and that is the menu's business.
// The stream itself is the view's CLiveSensing, an engine object that the
// frame registers as the live transfer's consumer; the view presents its
// signals.
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "control/ack_view.h"
#include "sensing/data_show.h"
#include "sensing/live_sensing.h"

class CMainFrame;

class CFormLiveSensing : public QWidget, public ITransferPresenter {
    Q_OBJECT
public:
    static constexpr int kIdQuantityCombo = 1025;
    static constexpr int kIdMotionCombo = 1026;
    static constexpr int kIdDetailButton = 1063;

    // `frame` is required: the stream is on its band session's engine.
    CFormLiveSensing(CMainFrame *frame, QWidget *parent = nullptr);
    ~CFormLiveSensing() override;

    // ITransferPresenter: the stream consumes the live records.
    ITransferConsumer *Consumer() override { return &m_Live; }
    wd::sensing::CLiveSensing &Live() { return m_Live; }

    CDataShow *QuantityGraph() const { return m_pQuantityGraph; }
    CDataShow *MotionGraph() const { return m_pMotionGraph; }
    QComboBox *QuantityCombo() const { return m_pQuantityCombo; }
    QComboBox *MotionCombo() const { return m_pMotionCombo; }
    QPushButton *DetailButton() const { return m_pDetailButton; }
    const wd::sensing::CLiveSensingModel &Model() const { return m_Live.Model(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The stream's records changed the graphs or the latest reading.
    void OnModelChanged(int changes);
    void OnQuantityChanged(int entry);
    void OnMotionChanged(int entry);
    void PushToGraph(CDataShow *graph, const wd::sensing::GraphSeries &series, bool rangeChanged);
    void ToggleDetail();
    void HideDetail();

    QPointer<CMainFrame> m_pFrame;
    wd::sensing::CLiveSensing m_Live;
    QLabel *m_pSerial = nullptr;
    QComboBox *m_pQuantityCombo = nullptr;
    QComboBox *m_pMotionCombo = nullptr;
    CDataShow *m_pQuantityGraph = nullptr;
    CDataShow *m_pMotionGraph = nullptr;
    QPushButton *m_pDetailButton = nullptr;
    bool m_bStarted = false;
};

class CFormBleData : public CFormLiveSensing {
    Q_OBJECT
public:
    using CFormLiveSensing::CFormLiveSensing;
};

class CFormUtilSensing : public CFormLiveSensing {
    Q_OBJECT
public:
    using CFormLiveSensing::CFormLiveSensing;
};

namespace wd::sensing {
// Registers the two live views and the notification list with the main window.
void RegisterSensingViews();
} // namespace wd::sensing
