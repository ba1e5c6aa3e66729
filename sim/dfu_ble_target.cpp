#include "sim/dfu_ble_target.h"

namespace wd::sim {

QString DfuTargetAddressOf(const QString &bandAddress)
{
    bool ok = false;
    const qulonglong value = bandAddress.toULongLong(&ok, 16);
    if (!ok)
        return bandAddress;
    // The last byte counts on its own: ...FF is followed by ...00.
    const qulonglong next = (value & ~0xFFULL) | ((value + 1) & 0xFFULL);
    return QStringLiteral("%1").arg(next, 12, 16, QLatin1Char('0')).toUpper();
}

DfuBleTarget::DfuBleTarget(const QString &bandAddress, const DfuSettings &settings, QObject *parent)
    : QObject(parent), m_address(DfuTargetAddressOf(bandAddress)), m_boot(settings, this),
      m_nLoseAt(settings.loseResponse)
{
    m_boot.SetUnframed(true);
    m_boot.m_fnSend = [this](const QByteArray &bytes) {
        ++m_nResponses;
        if (m_nResponses == m_nLoseAt) {
            m_boot.Note(QStringLiteral("dfu response %1 lost on the air").arg(m_nResponses));
            return;
        }
        if (m_fnRespond)
            m_fnRespond(bytes);
    };
}

void DfuBleTarget::BeginSession()
{
    m_bDataMode = false;
    m_boot.BeginSession();
}

void DfuBleTarget::FromHost(const QByteArray &bytes)
{
    if (m_bDataMode)
        Data(bytes);
    else
        Command(bytes);
}

void DfuBleTarget::Command(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (uint8_t(bytes[0]) == kToData) {
        m_bDataMode = true;
        Data(bytes.mid(1));
        return;
    }
    m_boot.ReceiveRequest(bytes);
}

void DfuBleTarget::Data(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Image bytes fill the open object; a 0xF1 once it is full goes back to
    // the control point.
    const qsizetype room = qsizetype(m_boot.ObjectRoom());
    if (room == 0 && uint8_t(bytes[0]) == kToCommand) {
        m_bDataMode = false;
        Command(bytes.mid(1));
        return;
    }
    const qsizetype take = room > 0 ? qMin(room, bytes.size()) : bytes.size();
    m_boot.ReceivePacket(bytes.left(take));
    if (take < bytes.size())
        Data(bytes.mid(take));
}

} // namespace wd::sim
