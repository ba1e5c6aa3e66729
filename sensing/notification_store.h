#pragma once
// Every notification record (0x6A payload of 18 bytes starting with 0x71) of
// the program's run, in arrival order, in one block of 20,000 slots allocated
// once: storing a record is one 18-byte copy. A record that arrives when the
// block is full is not stored (an open list still shows it). Only
// "リストクリア" empties the store; nothing is written to a file.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "app/band_state.h"

namespace wd::sensing {

constexpr int kNotificationSize = 18;
constexpr uint8_t kNotificationKind = 0x71;
constexpr int kMaxNotifications = 20000;

bool IsNotificationRecord(const uint8_t *payload, int length);

class CNotificationStore {
public:
    CNotificationStore();
    // Stores the record if there is room; true when it was stored.
    bool Add(const uint8_t *record);
    int Count() const { return m_nCount; }
    const uint8_t *Record(int index) const { return m_pSlots.get() + size_t(index) * kNotificationSize; }
    // Zero-fills the block and sets the count to 0.
    void Clear();

private:
    std::unique_ptr<uint8_t[]> m_pSlots;
    int32_t m_nCount = 0;
};

// The store of one band session, hung on its band state (allocated on first
// use and kept as long as the session: the window's run).
inline CNotificationStore &NotificationsOf(CBandState &band) { return band.Attached<CNotificationStore>(); }

// The texts of one list row but its number: local time "%Y-%m-%d %H:%M:%S",
// level, heat index, raw latitude and longitude.
QStringList NotificationColumns(const uint8_t *record);
// A band time stamp in the PC's local time, "%Y-%m-%d %H:%M:%S".
QString LocalTimeText(uint32_t stamp);

} // namespace wd::sensing
