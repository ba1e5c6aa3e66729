#pragma once
// The key filter of the numeric edit (CEditEx), kept free of widgets so that
// it can be checked rule by rule. It decides on one typed character before
// the edit inserts it; a refused key is dropped silently.
#include <QChar>
#include <QString>

struct EditExSettings {
    int m_nLimit = -1;     // length limit L, -1 none; the text reaches L + 1 characters
    bool m_bMinus = false; // a leading minus sign may be typed
    int m_nDecimal = 0;    // digits allowed after the decimal point
    bool m_bPoint = false; // a decimal point may be typed
};

constexpr QChar kEditBackspace = QChar(0x08);

// text: the edit's current text; selStart/selEnd: its selection (equal when
// nothing is selected, selStart <= selEnd); key: the typed character
// (kEditBackspace for backspace).
bool EditExAcceptsKey(const EditExSettings &s, const QString &text, int selStart, int selEnd, QChar key);
