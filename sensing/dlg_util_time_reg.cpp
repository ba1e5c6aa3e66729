#include "sensing/dlg_util_time_reg.h"

#include "app/app_core.h"
#include "control/band_session.h"
#include "sensing/notification_store.h"

#include <QCoreApplication>
#include <QHeaderView>

namespace {
// The list's dialog template: 352 x 352 dialog units, list at (7, 7) 338 x 322,
// button at (144, 332) 63 x 18 (MS UI Gothic 9 pt: 1.5 px across, 1.625 px down).
int Dx(int du) { return du * 3 / 2; }
int Dy(int du) { return du * 13 / 8; }
} // namespace

CDlgUtilTimeReg::CDlgUtilTimeReg(CBandSession &session, QWidget *parent) : QDialog(parent), m_Session(session)
{
    setWindowTitle(QCoreApplication::translate("WrenDesk", "通知"));
    setObjectName(QStringLiteral("CDlgUtilTimeReg"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Closing destroys the window; the main window closing still ends the
    // program while this list is open.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(Dx(352), Dy(352));

    m_pList = new QTableWidget(this);
    m_pList->setObjectName(QString::number(kIdList));
    m_pList->setAccessibleName(QCoreApplication::translate("WrenDesk", "通知"));
    m_pList->setGeometry(Dx(7), Dy(7), Dx(338), Dy(322));
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows); // full-row selection
    m_pList->setShowGrid(true);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->verticalHeader()->hide();
    m_pList->setWordWrap(false);

    m_pClear = new QPushButton(QCoreApplication::translate("WrenDesk", "リストクリア"), this);
    m_pClear->setObjectName(QString::number(kIdClear));
    m_pClear->setAutoDefault(false);
    m_pClear->setGeometry(Dx(144), Dy(332), Dx(63), Dy(18));
    connect(m_pClear, &QPushButton::clicked, this, &CDlgUtilTimeReg::OnClearList);

    // Columns: W is a sixth of the list's width.
    const int w = m_pList->frameGeometry().width() / 6;
    const uint8_t mode = m_Session.Band().m_nLastModeByte;
    m_pList->setColumnCount(6);
    m_pList->setHorizontalHeaderLabels({QStringLiteral("Index"), QStringLiteral("Time stamp"), LevelColumnTitle(mode),
                                        QStringLiteral("Heat index"), QStringLiteral("latitude"),
                                        QStringLiteral("longitude")});
    m_pList->setColumnWidth(0, w - 20);
    for (int c = 1; c < 6; ++c)
        m_pList->setColumnWidth(c, w);

    const wd::sensing::CNotificationStore &store = wd::sensing::NotificationsOf(m_Session.Band());
    for (int i = 0; i < store.Count(); ++i)
        AddNotificationRow(store.Record(i));
    // While the list exists it shows each new notification and starts over
    // when the band's mode byte changes.
    connect(&m_Session, &CBandSession::notificationReceived, this,
            [this](const QByteArray &record) { AddNotificationRow(reinterpret_cast<const uint8_t *>(record.constData())); });
    connect(&m_Session, &CBandSession::notifyMode, this, &CDlgUtilTimeReg::PostNotifyMode);
}

CDlgUtilTimeReg::~CDlgUtilTimeReg() = default;

QString CDlgUtilTimeReg::LevelColumnTitle(uint8_t modeByte)
{
    return modeByte ? QStringLiteral("Circumstance level") : QStringLiteral("Reserved");
}

void CDlgUtilTimeReg::AddNotificationRow(const uint8_t *record)
{
    const int n = m_pList->rowCount();
    m_pList->insertRow(0);
    m_pList->setItem(0, 0, new QTableWidgetItem(QStringLiteral("No. %1").arg(n + 1)));
    const QStringList cols = wd::sensing::NotificationColumns(record);
    for (int c = 0; c < cols.size(); ++c)
        m_pList->setItem(0, c + 1, new QTableWidgetItem(cols[c]));
}

void CDlgUtilTimeReg::PostNotifyMode(uint8_t modeByte)
{
    QMetaObject::invokeMethod(
        this, [this, modeByte] { OnNotifyMode(modeByte); }, Qt::QueuedConnection);
}

void CDlgUtilTimeReg::OnNotifyMode(uint8_t modeByte)
{
    m_pList->setRowCount(0);
    m_pList->setHorizontalHeaderItem(2, new QTableWidgetItem(LevelColumnTitle(modeByte)));
}

void CDlgUtilTimeReg::OnClearList()
{
    m_pList->setRowCount(0);
    wd::sensing::NotificationsOf(m_Session.Band()).Clear();
}

void CDlgUtilTimeReg::reject()
{
    // The close box comes here through QDialog's close handling, Esc directly.
    QDialog::reject();
    deleteLater();
}
