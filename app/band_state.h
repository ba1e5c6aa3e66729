#pragma once
// What one connected band is while its link lasts: its serial number and tag
// as the band reported them, the state the program and the band agree on
// (SystemState), whether an operation holds the band (m_bBusy) and the mode
// byte of its last system record. One per band session (CBandSession owns
// it); nothing here is process-wide, so two bands in one process each have
// their own.
//
// State of a library above this one that lives as long as the band's
// session (the parameter records, the download buffer) hangs on it through
// Attached<T>(), created on first use by the library that owns the type
// (ParamRecords(band), DataBuffer(band)).
//
// Used on the user-interface thread only.
#include "app/attachments.h"

#include <QString>
#include <cstdint>

namespace wd {
class IMessageBoxHandler;
}

class CBandState : public CAttachments {
public:
    QString m_strSerialNo, m_strTag;
    uint8_t SystemState = 1;
    bool m_bBusy = false;
    uint8_t m_nLastModeByte = 0;
    // Where this band's message boxes go (not owned): its engine's, its link's
    // and its files' (MessageBoxTextVia). nullptr: the process's handler, as
    // in the window; each band of wrendesk-cli --all has its own.
    wd::IMessageBoxHandler *m_pBoxes = nullptr;
};
