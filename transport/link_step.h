#pragma once
// The device manager's link steps: where opening a port and, over
// Bluetooth, scanning, connecting and selecting the band's UART
// characteristics has got to. The numbers are the ones the device events
// (kDevEventLinkStep) carry and the logs have always shown; a link reports
// a step reached, the device manager decides what follows. The device
// manager logs every step its link reaches once, by number and name
// ("Link step 16 (Ready)").
#include <cstdint>

enum class LinkStep : int {
    PortClosed = 0,     // no port open (or closed again)
    PortOpened = 1,     // the port (or the agent's entry) is open
    ScanSent = 2,       // a scan went out
    ScanListed = 3,     // the scan's end: the BLE list is read
    ConnectSent = 4,    // a connect went out
    Connected = 5,      // connected; the characteristics came with the reply
    ListCharsSent = 6,  // the characteristics are being listed
    CharsListed = 7,    // the characteristic list was read
    ResetSent = 8,      // the dongle is being reset
    DongleReset = 9,    // the dongle was reset (or the agent dropped its link)
    SelectTxSent = 10,  // the TX characteristic is being selected
    TxSelected = 11,    // the TX characteristic is selected
    SelectRxSent = 12,  // the RX characteristic is being selected
    RxSelected = 13,    // the RX characteristic is selected
    DisconnectSent = 14, // a disconnect went out
    BleLinkClosed = 15, // the band's link ended ("OK+LOST", a disconnect)
    Ready = 16,         // frames pass through
};

constexpr int LinkStepNumber(LinkStep step) { return static_cast<int>(step); }

// The step's name as the log shows it (the enumerator's).
constexpr const char *LinkStepName(LinkStep step)
{
    switch (step) {
    case LinkStep::PortClosed: return "PortClosed";
    case LinkStep::PortOpened: return "PortOpened";
    case LinkStep::ScanSent: return "ScanSent";
    case LinkStep::ScanListed: return "ScanListed";
    case LinkStep::ConnectSent: return "ConnectSent";
    case LinkStep::Connected: return "Connected";
    case LinkStep::ListCharsSent: return "ListCharsSent";
    case LinkStep::CharsListed: return "CharsListed";
    case LinkStep::ResetSent: return "ResetSent";
    case LinkStep::DongleReset: return "DongleReset";
    case LinkStep::SelectTxSent: return "SelectTxSent";
    case LinkStep::TxSelected: return "TxSelected";
    case LinkStep::SelectRxSent: return "SelectRxSent";
    case LinkStep::RxSelected: return "RxSelected";
    case LinkStep::DisconnectSent: return "DisconnectSent";
    case LinkStep::BleLinkClosed: return "BleLinkClosed";
    case LinkStep::Ready: return "Ready";
    }
    return "?";
}
