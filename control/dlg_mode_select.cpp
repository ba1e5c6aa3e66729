/*
 * Lets the user pick one of four modes and sends the choice to the band through the session.
 * Sending does not close the dialog: it stays open until the session's modeChanged arrives and
 * PostModeChanged queues the accept, or until the user dismisses it.
 */
#include "control/dlg_mode_select.h"

#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "control/band_session.h"
#include "protocol/command_table.h"

CDlgModeSelect::CDlgModeSelect(CBandSession &session, QWidget *parent) : QDialog(parent), m_Session(session)
{
    setWindowTitle(QStringLiteral("Mode Select"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *layout = new QVBoxLayout(this);
    m_pModes = new QButtonGroup(this);
    const char *names[] = {"Boot", "FTM", "User", "DFU"};
    for (int i = 0; i < 4; ++i) {
        auto *radio = new QRadioButton(QString::fromLatin1(names[i]), this);
        // The button id is the position in names, and OnSelect derives the mode byte from it, so
        // the order of the names must not change.
        m_pModes->addButton(radio, i);
        layout->addWidget(radio);
    }
    m_pModes->button(0)->setChecked(true);
    m_pSelect = new QPushButton(QStringLiteral("Select"), this);
    m_pSelect->setDefault(true);
    layout->addWidget(m_pSelect);
    connect(m_pSelect, &QPushButton::clicked, this, &CDlgModeSelect::OnSelect);
}

void CDlgModeSelect::OnSelect()
{
    // Mode byte: 1 Boot, 2 FTM, 3 User, 4 DFU.
    const int index = std::max(0, m_pModes->checkedId());
    // Ids start at 0 and mode bytes at 1: User has id 2 and goes out as 3.
    m_Session.Send(wd::protocol::cmd::ChangeMode, uint8_t(index + 1));
    // Stays disabled afterwards, so one dialog sends at most one request by this button.
    m_pSelect->setEnabled(false);
}

void CDlgModeSelect::PostModeChanged()
{
    QMetaObject::invokeMethod(
        this, [this] { accept(); }, Qt::QueuedConnection);
}

int CDlgModeSelect::Run(CBandSession &session, QWidget *parent)
{
    CDlgModeSelect dlg(session, parent);
    QObject::connect(&session, &CBandSession::modeChanged, &dlg, &CDlgModeSelect::PostModeChanged);
    session.SetModeChangeAwaited(true);
    const int result = dlg.exec();
    session.SetModeChangeAwaited(false);
    return result;
}
