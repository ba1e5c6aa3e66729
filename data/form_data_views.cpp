/*
 * Builds three views, each around its own walk object, with a status line, progress bar and stop
 * button shared through a base class. The base constructor creates these widgets without placing
 * them; each view then lays them out and calls Bind, which connects the walk's signals to them. In
 * the other direction, button clicks call the walk directly or through Operation().
 */
#include "data/form_data_views.h"

#include "app/app_core.h"
#include "control/operation_engine.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace wd::data {

CDataViewBase::CDataViewBase(COperationEngine &engine, QWidget *parent) : QWidget(parent), m_Host(engine)
{
    // The derived view's walk does not exist yet while this constructor runs, so nothing here may
    // touch it; connecting it is left to Bind. m_Host is already built, and the derived classes
    // hand it to their walks.
    m_pStatus = new QLabel(this);
    m_pStatus->setAlignment(Qt::AlignCenter);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pProgress->setFormat(QStringLiteral("%p%"));
    m_pProgress->setTextVisible(true);
    m_pProgress->setAccessibleName(QCoreApplication::translate("WrenDesk", "進捗"));
    m_pElapsed = new QLabel(this);
    m_pElapsed->hide();
    // A transfer can be stopped by the user: the kind in transfer closes its
    // file with what arrived, as when the link is lost, and no erase follows.
    // An erase is never cut, so the button is not there while one runs.
    m_pCancel = new QPushButton(tr("中断"), this);
    m_pCancel->setAccessibleName(m_pCancel->text());
    m_pCancel->hide();
    // Operation() is pure virtual here, so it must not be called during construction. The lambda
    // calls it at the click, when it resolves to the finished view's walk.
    connect(m_pCancel, &QPushButton::clicked, this, [this] { Operation().Cancel(); });
}

void CDataViewBase::LayOutStatusCentered()
{
    auto *layout = new QVBoxLayout(this);
    // Stretches of 2 above and 3 below place the group slightly above the middle.
    layout->addStretch(2);
    layout->addWidget(m_pStatus);
    layout->addWidget(m_pProgress);
    layout->addWidget(m_pElapsed);
    layout->addWidget(m_pCancel, 0, Qt::AlignHCenter);
    layout->addStretch(3);
}

void CDataViewBase::Bind(CStoredDataOperation &op)
{
    // The consumer is given the walk's address, so op must be the view's own walk or live as long.
    // Bind is meant to run once per view: a second call would double each connection.
    m_Consumer.SetWalk(&op);
    connect(&op, &CStoredDataOperation::statusChanged, this, [this](const QString &t) {
        m_pStatus->setText(t);
        m_pStatus->setAccessibleName(t);
    });
    connect(&op, &CStoredDataOperation::progressChanged, m_pProgress, &QProgressBar::setValue);
    // Whole seconds, rounded down: 1999 ms shows "1 s". The label is updated even while it is
    // hidden.
    connect(&op, &CStoredDataOperation::elapsedChanged, this,
            [this](qint64 ms) { m_pElapsed->setText(QStringLiteral("%1 s").arg(ms / 1000)); });
    // "中断" follows the transfer: every status, step and end may change it.
    auto follow = [this, &op] { m_pCancel->setVisible(op.IsTransferring() && !op.IsErasing()); };
    // The four signals share one slot that works out the visibility afresh from the walk's state,
    // so their order does not matter. op is captured by reference, which holds because these
    // connections end when op is destroyed.
    connect(&op, &CStoredDataOperation::statusChanged, this, follow);
    connect(&op, &CStoredDataOperation::progressChanged, this, follow);
    connect(&op, &CStoredDataOperation::transferFinished, this, follow);
    connect(&op, &CStoredDataOperation::eraseFinished, this, follow);
}


// ------------------------------------------------------------- download

CFormDataLog::CFormDataLog(COperationEngine &engine, QWidget *parent)
    : CDataViewBase(engine, parent), m_Downloader(theCore(), m_Host)
{
    setObjectName(QStringLiteral("CFormDataLog"));
    setAccessibleName(QCoreApplication::translate("WrenDesk", "データ取得"));
    LayOutStatusCentered();
    Bind(m_Downloader);
    // Shown until the walk's first statusChanged replaces it. No signal has set the accessible
    // name yet, so it is set here as well.
    m_pStatus->setText(QCoreApplication::translate("WrenDesk", "データ取得..."));
    m_pStatus->setAccessibleName(m_pStatus->text());
}

// ---------------------------------------------------------------- erase

CFormDataErase::CFormDataErase(COperationEngine &engine, QWidget *parent)
    : CDataViewBase(engine, parent), m_Eraser(theCore(), m_Host)
{
    setObjectName(QStringLiteral("CFormDataErase"));
    setAccessibleName(QCoreApplication::translate("WrenDesk", "データ削除"));
    LayOutStatusCentered();
    // No starting text is set, so the status line stays empty until the walk reports one.
    Bind(m_Eraser);
}

// ------------------------------------------------------------------ RAS

CFormRasData::CFormRasData(COperationEngine &engine, QWidget *parent)
    : CDataViewBase(engine, parent), m_Collector(theCore(), m_Host)
{
    setObjectName(QStringLiteral("CFormRasData"));
    setAccessibleName(QCoreApplication::translate("WrenDesk", "RAS収集・消去"));
    // The serial number is read once, here; a later change in the band state does not reach this
    // label.
    m_pSerial =
        new QLabel(QCoreApplication::translate("WrenDesk", "シリアル番号：%1").arg(engine.Band().m_strSerialNo), this);
    m_pSerial->setAccessibleName(m_pSerial->text());
    m_pCollect = new QPushButton(QCoreApplication::translate("WrenDesk", "RAS収集"), this);
    m_pCollect->setAccessibleName(m_pCollect->text());
    m_pErase = new QPushButton(QCoreApplication::translate("WrenDesk", "RAS消去"), this);
    m_pErase->setAccessibleName(m_pErase->text());

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pCollect);
    buttons->addWidget(m_pErase);
    buttons->addStretch(1);
    // This view places the base's widgets itself and must not also call LayOutStatusCentered,
    // since a widget takes only one layout.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pSerial);
    layout->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(m_pStatus);
    layout->addWidget(m_pProgress);
    layout->addWidget(m_pElapsed);
    layout->addWidget(m_pCancel, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    Bind(m_Collector);

    connect(m_pCollect, &QPushButton::clicked, &m_Collector, &CRasCollector::vRasCollect);
    connect(m_pErase, &QPushButton::clicked, &m_Collector, &CRasCollector::vRasErase);
    // Both buttons switch together on the collector's signal, so collecting and erasing are
    // offered or blocked as a pair. Until the first signal they have Qt's default, enabled.
    connect(&m_Collector, &CRasCollector::buttonsEnabledChanged, this, [this](bool enabled) {
        m_pCollect->setEnabled(enabled);
        m_pErase->setEnabled(enabled);
    });
}

} // namespace wd::data
