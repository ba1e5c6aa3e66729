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
    m_Partial.clear();
    m_boot.BeginSession();
}

void DfuBleTarget::FromHost(const QByteArray &bytes)
{
    if (m_bStreamed) {
        const QByteArray all = m_Partial + bytes;
        m_Partial.clear();
        if (m_bDataMode)
            DataStreamed(all);
        else
            CommandStreamed(all);
        return;
    }
    if (m_bDataMode)
        Data(bytes);
    else
        Command(bytes);
}

void DfuBleTarget::Command(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // The link switches to the packet characteristic on a write of the one
    // byte 0xFF; any other write, 0xFF first or not, is a request.
    if (bytes.size() == 1 && uint8_t(bytes[0]) == kToData) {
        m_bDataMode = true;
        return;
    }
    m_boot.ReceiveRequest(bytes);
}

void DfuBleTarget::Data(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // A write of the one byte 0xF1 goes back to the control point, whatever
    // the open object holds; every other write is image bytes.
    if (bytes.size() == 1 && uint8_t(bytes[0]) == kToCommand) {
        m_bDataMode = false;
        return;
    }
    if (bytes.size() > kMaxWrite) {
        // Longer than the link's MTU allows: the packet characteristic
        // never gets it whole.
        m_boot.RefuseWrite(QStringLiteral("dfu write of %1 bytes refused: longer than the MTU allows").arg(bytes.size()));
        return;
    }
    // Bytes beyond the open object are the bootloader's to refuse.
    const qsizetype room = qsizetype(m_boot.ObjectRoom());
    const qsizetype take = room > 0 ? qMin(room, bytes.size()) : bytes.size();
    m_boot.ReceivePacket(bytes.left(take));
    if (take < bytes.size())
        m_boot.ReceivePacket(bytes.mid(take));
}

namespace {

// Length of a control point request by its opcode; 0 for one the
// bootloader does not know (it takes the rest and refuses it).
int RequestLength(uint8_t op)
{
    switch (op) {
    case 0x00: return 1; // protocol version
    case 0x01: return 6; // create: type, size
    case 0x02: return 3; // receipt notification: count
    case 0x03: return 1; // CRC
    case 0x04: return 1; // execute
    case 0x06: return 2; // select: type
    case 0x07: return 1; // MTU
    case 0x09: return 2; // ping: id
    case 0x0C: return 1; // abort
    default: return 0;
    }
}

} // namespace

void DfuBleTarget::CommandStreamed(const QByteArray &bytes)
{
    qsizetype at = 0;
    while (at < bytes.size() && !m_bDataMode) {
        const uint8_t op = uint8_t(bytes[at]);
        if (op == kToData) {
            m_bDataMode = true;
            DataStreamed(bytes.mid(at + 1));
            return;
        }
        const int length = RequestLength(op);
        if (length == 0) {
            m_boot.ReceiveRequest(bytes.mid(at));
            return;
        }
        if (bytes.size() - at < length) {
            m_Partial = bytes.mid(at); // the rest of the request is on its way
            return;
        }
        m_boot.ReceiveRequest(bytes.mid(at, length));
        at += length;
    }
}

void DfuBleTarget::DataStreamed(const QByteArray &bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype room = qsizetype(m_boot.ObjectRoom());
        if (room == 0 && uint8_t(bytes[at]) == kToCommand) {
            m_bDataMode = false;
            CommandStreamed(bytes.mid(at + 1));
            return;
        }
        // A write is whole at 244 bytes or at the end of the object; bytes
        // beyond a full object go on at once, as writes the bootloader drops.
        const qsizetype whole = qMin<qsizetype>(room > 0 ? room : bytes.size() - at, kMaxWrite);
        if (bytes.size() - at < whole) {
            m_Partial = bytes.mid(at);
            return;
        }
        m_boot.ReceivePacket(bytes.mid(at, whole));
        at += whole;
    }
}

} // namespace wd::sim
