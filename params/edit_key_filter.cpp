#include "params/edit_key_filter.h"

bool EditExAcceptsKey(const EditExSettings &s, const QString &text, int selStart, int selEnd, QChar key)
{
    const bool isBackspace = key == kEditBackspace;
    const int n = static_cast<int>(text.size()) - (text.startsWith(QLatin1Char('-')) ? 1 : 0);
    const int selected = selEnd - selStart;

    // 1. Length limit. The comparison is "greater than", so one character
    // beyond L still goes in; the views rely on that (1000 in a field of
    // three digits).
    if (s.m_nLimit != -1 && n >= s.m_nLimit) {
        if (key == QLatin1Char('.'))
            return false;
        if (!isBackspace && n - selected > s.m_nLimit)
            return false;
    }
    // 2. Signs and points only where the owner allows them.
    if (key == QLatin1Char('-') && !s.m_bMinus)
        return false;
    if (key == QLatin1Char('.') && !s.m_bPoint)
        return false;
    // 3. Nothing but digits, '-', '.' and backspace.
    if (!(key.isDigit() && key.unicode() < 0x80) && key != QLatin1Char('-') && key != QLatin1Char('.') && !isBackspace)
        return false;
    // 4. Empty text: anything but a point.
    if (text.isEmpty())
        return key != QLatin1Char('.');
    // 5. A minus sign only in front.
    if (key == QLatin1Char('-'))
        return selStart == 0 && (selEnd == 0 || selEnd == text.size());
    // 6. Decimals.
    const int point = static_cast<int>(text.indexOf(QLatin1Char('.')));
    if (point >= 0) {
        if (key == QLatin1Char('.'))
            return false;
        if (selected != 0)
            return true;
        const int caret = selStart;
        if (caret <= point)
            return true;
        if (caret - point > s.m_nDecimal)
            return isBackspace;
        if (caret == text.size())
            return true;
        return isBackspace;
    }
    // 7. No leading zeros.
    if (key == QLatin1Char('0') && text.startsWith(QLatin1Char('0')))
        return false;
    return true;
}
