#pragma once
// CSerialPort: the program's only serial-port driver. The device manager owns
// one and uses it for whichever serial device is current (the band's USB
// port, the BLE dongle, or the band's DFU bootloader port).
//
// Runs on the UI thread on top of QSerialPort: instead of a monitoring
// thread, readyRead hands each block of received bytes to the owner, and a
// read or resource error is the port error. The owner's handler may run a
// nested event loop (a modal dialog); bytes that arrive meanwhile wait for
// the next block instead of re-entering the handler.
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

class CSerialPort : public QObject {
    Q_OBJECT
public:
    // A received block never exceeds this; more waiting bytes are delivered
    // in further blocks.
    static constexpr int kReceiveBlockSize = 17000;
    static constexpr int kWriteBufferSize = 4096;

    // The owner window's side: WM_PORT_RXDATA (called directly, the block is
    // valid only during the call and NUL-terminated) and WM_PORT_ERROR
    // (posted: arrives from the event loop after the port has closed itself).
    class IOwner {
    public:
        virtual ~IOwner() = default;
        virtual void OnPortRxData(const uint8_t *block, int count) = 0;
        virtual void OnPortError(int portNumber, int error) = 0;
        // The bytes the purge before a write took out of the input (valid
        // only during the call): never delivered as received, but an owner
        // whose device mixes its own status texts into the stream may look
        // at them. By default they are dropped unseen.
        virtual void OnPortInputDiscarded(const uint8_t * /*block*/, int /*count*/) {}
    };

    explicit CSerialPort(QObject *parent = nullptr);
    ~CSerialPort() override;

    // Opens the serial device at `systemLocation` with the fixed line
    // settings (115200 baud, no parity, 8 data bits, 1 stop bit, no flow
    // control), raises DTR, clears RTS and purges both directions.
    // `portNumber` is only reported back with port errors. True on
    // success. A line setting that cannot be applied is logged with the
    // failing call's name and the port is closed again (false) rather than
    // left half-configured.
    [[nodiscard]] bool OpenPort(IOwner *owner, const QString &systemLocation, int portNumber);

    // Starts handing received bytes to the owner (the port is open but quiet
    // until this is called).
    bool StartMonitoring();
    bool IsMonitoring() const { return m_bMonitoring; }

    // Stops monitoring and closes the port. A port error posted for this open
    // but not yet delivered is dropped: the owner closed the port itself.
    void StopAndClose();

    bool IsOpen() const;
    int PortNumber() const { return m_nPortNumber; }
    QString SystemLocation() const { return m_strLocation; }
    // The native descriptor while open (-1 otherwise); diagnostics and tests.
    qintptr NativeHandle() const;

    // The write buffer and the number of its bytes WriteBlock sends.
    uint8_t *WriteBuffer() { return m_pWriteBuffer.get(); }
    int m_nWriteSize = 0;

    // Purges both directions (received bytes still waiting are dropped and
    // shown to the owner's OnPortInputDiscarded), then writes the first
    // m_nWriteSize bytes of the write buffer. Returns the number of bytes
    // written; a failed write is dropped (returns 0).
    [[nodiscard]] int WriteBlock();
    // Copies the bytes into the write buffer and writes them. More than
    // kWriteBufferSize bytes are refused whole: nothing is written and the
    // result is kWriteTooLong.
    static constexpr int kWriteTooLong = -1;
    [[nodiscard]] int WriteBytes(const uint8_t *bytes, int count);
    // Writes behind whatever is still queued, without the purge: for a
    // stream of requests sent back to back (a firmware transfer without
    // pacing), where a purge would cut the one before.
    [[nodiscard]] int AppendBytes(const uint8_t *bytes, int count);

private:
    void OnReadyRead();
    void OnErrorOccurred(QSerialPort::SerialPortError error);
    void DeliverWaitingBytes();
    void DiscardWaitingInput();

    QSerialPort m_Port;
    IOwner *m_pOwner = nullptr;
    QString m_strLocation;
    int m_nPortNumber = 0;
    bool m_bMonitoring = false;
    bool m_bDelivering = false;
    bool m_bErrorPending = false;
    quint64 m_nOpenSession = 0; // bumped on every open and close

    int m_nRxCount = 0;
    std::array<uint8_t, kReceiveBlockSize + 1> m_RxBlock{}; // +1: always NUL-terminated
    std::unique_ptr<uint8_t[]> m_pWriteBuffer;
};
