/*
 * Shows a modal wait box until the session reports a connection result or the user gives up. Run
 * connects the session's signal before it raises the awaited flag, so a result emitted during
 * exec() reaches PostConnectResult, which queues the close and sets the outcome that Run returns.
 */
#include "control/dlg_connecting.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "control/band_session.h"
#include "ui/static_ex.h"

CDlgConnecting::CDlgConnecting(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    m_pBusy = new CStaticEx(this);
    m_pBusy->setFixedSize(40, 40);
    auto *text =
        new QLabel(QCoreApplication::translate("WrenDesk", "Bluetoothデバイスを再接続しようとしています。"), this);
    row->addWidget(m_pBusy);
    row->addWidget(text, 1);
    layout->addLayout(row);
    auto *cancel = new QPushButton(QCoreApplication::translate("WrenDesk", "キャンセル"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_nOutcome = kCancelled;
        reject();
    });
}

void CDlgConnecting::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_pBusy->Start();
}

void CDlgConnecting::PostConnectResult(int result)
{
    // Queued, so the emitter carries on with its own work before the dialog closes; a call still
    // pending when the dialog is destroyed is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            // The engine's ConnectionCheck emits 1 when the band's state equals SystemState and 2
            // when it differs, so 2 ends as kOtherState.
            if (result == 1) {
                m_nOutcome = kSameState;
                accept();
            } else {
                m_nOutcome = kOtherState;
                reject();
            }
        },
        Qt::QueuedConnection);
}

int CDlgConnecting::Run(CBandSession &session, QWidget *parent)
{
    CDlgConnecting dlg(parent);
    QObject::connect(&session, &CBandSession::connectResult, &dlg, &CDlgConnecting::PostConnectResult);
    session.SetConnectResultAwaited(true);
    dlg.exec();
    session.SetConnectResultAwaited(false);
    // Esc leaves exec() without setting an outcome, so the preset kCancelled is returned.
    return dlg.m_nOutcome;
}

void CDlgConnecting::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1)); // one-pixel border
}
