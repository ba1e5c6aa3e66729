/*
 * Writes the chosen interface straight into the core, which the dialog holds by reference, so the
 * core must outlive it. USB is taken at once, while Bluetooth is first resolved to a transport
 * from the core's flags and may be refused by RequireFeature. A refusal leaves both the core and
 * the open dialog as they were.
 */
#include "app/dlg_select.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "app/feature_availability.h"

CDlgSelect::CDlgSelect(CWrenDeskCore &core, QWidget *parent) : QDialog(parent), m_core(core)
{
    setWindowTitle(QCoreApplication::translate("WrenDesk", "WR2 パラメータ設定ツール"));
    auto *label = new QLabel(QCoreApplication::translate("WrenDesk", "インターフェース選択："), this);
    m_pUsb = new QPushButton(QStringLiteral("USB"), this);
    m_pUsb->setObjectName(QStringLiteral("1000"));
    m_pBluetooth = new QPushButton(QStringLiteral("Bluetooth"), this);
    m_pBluetooth->setObjectName(QStringLiteral("1001"));
    for (QPushButton *b : {m_pUsb, m_pBluetooth}) {
        b->setAccessibleName(b->text());
        b->setAutoDefault(false);
        b->setMinimumSize(120, 40);
    }
    m_pUsb->setDefault(true);
    m_pUsb->setFocus();
    connect(m_pUsb, &QPushButton::clicked, this, &CDlgSelect::OnUsb);
    connect(m_pBluetooth, &QPushButton::clicked, this, &CDlgSelect::OnBluetooth);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pUsb);
    buttons->addWidget(m_pBluetooth);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(buttons);
    // The size is fixed last, because sizeHint() needs the filled layout.
    setFixedSize(sizeHint());
}

int CDlgSelect::BluetoothInterface(const CWrenDeskCore &core)
{
    // The dongle flag is tested first and wins when both are set: flags 1 and 1 give 2, 0 and 1
    // give 3, 0 and 0 give 1. Any non-zero value counts as set.
    if (core.m_nUseBleWithDongleFlag != 0)
        return 2;
    if (core.m_nUseBleWithWinSockFlag != 0)
        return 3;
    return 1;
}

void CDlgSelect::OnUsb()
{
    m_core.m_nInterface = kSelectUsb;
    accept();
}

void CDlgSelect::OnBluetooth()
{
    // A link that is not built yet would scan for ever (the dongle) or drop
    // every frame (the agent): say so and leave the choice open.
    const int iface = BluetoothInterface(m_core);
    // Plain Bluetooth (1) matches neither test and is accepted without a feature check.
    // RequireFeature is called just for the transport chosen, since && stops at the first
    // mismatch.
    if ((iface == kSelectDongle && !wd::RequireFeature(wd::Feature::DongleInterface)) ||
        (iface == kSelectAgent && !wd::RequireFeature(wd::Feature::AgentInterface)))
        return;
    m_core.m_nInterface = iface;
    accept();
}
