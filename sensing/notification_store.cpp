/*
 * Keeps notification records back to back in one zeroed block and formats them for a list. Add
 * does not look at the kind or length, so callers test a payload with IsNotificationRecord first.
 */
#include "sensing/notification_store.h"

#include <cstring>
#include <ctime>

namespace wd::sensing {

namespace {
constexpr size_t kStoreBytes = size_t(kMaxNotifications) * kNotificationSize;

uint32_t U32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

bool IsNotificationRecord(const uint8_t *payload, int length)
{
    return payload && length == kNotificationSize && payload[0] == kNotificationKind;
}

CNotificationStore::CNotificationStore() : m_pSlots(new uint8_t[kStoreBytes]()) {}

bool CNotificationStore::Add(const uint8_t *record)
{
    if (m_nCount >= kMaxNotifications)
        return false;
    // The count is also the index of the next free slot, so record 2 starts at byte 36.
    std::memcpy(m_pSlots.get() + size_t(m_nCount) * kNotificationSize, record, kNotificationSize);
    ++m_nCount;
    return true;
}

void CNotificationStore::Clear()
{
    std::memset(m_pSlots.get(), 0, kStoreBytes);
    m_nCount = 0;
}

QString LocalTimeText(uint32_t stamp)
{
    // Widening first keeps stamps from 2^31 upwards positive. If the conversion fails, the text
    // stays empty.
    const time_t t = time_t(int64_t(stamp));
    struct tm lt {};
    char text[50] = {};
    if (localtime_r(&t, &lt))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &lt);
    return QString::fromLocal8Bit(text);
}

QStringList NotificationColumns(const uint8_t *r)
{
    // The casts restore the sign of negative coordinates.
    return {LocalTimeText(U32(r + 1)), QString::number(r[5]), QString::number(r[6]),
            QString::number(int32_t(U32(r + 7))), QString::number(int32_t(U32(r + 11)))};
}

} // namespace wd::sensing
