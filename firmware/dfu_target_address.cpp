#include "firmware/dfu_target_address.h"

namespace wd::fw {

namespace {
// One hexadecimal digit up; true when it wrapped from 'f' to '0'.
bool Increment(QChar &c)
{
    const char d = c.toLatin1();
    if (d == '9') {
        c = QLatin1Char('a');
        return false;
    }
    if (d == 'f') {
        c = QLatin1Char('0');
        return true;
    }
    c = QChar(char16_t(c.unicode() + 1));
    return false;
}
} // namespace

QString DfuTargetAddress(const QString &bandAddress)
{
    QString a = bandAddress.trimmed().toLower();
    if (a.isEmpty())
        return kDfuFallbackAddress;
    const qsizetype last = a.size() - 1;
    if (Increment(a[last]) && last > 0)
        Increment(a[last - 1]);
    return a;
}

} // namespace wd::fw
