// CSerialPort over real pseudo-terminals: blocks as they arrive, the purge
// before a write, the one port error when the other side vanishes.
#include "transport/serial_port.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <termios.h>

#include "pty_peer.h"
#include "tests/support/wait_for.h"

namespace {

struct RecordingOwner : CSerialPort::IOwner {
    QList<QByteArray> blocks;
    QList<std::pair<int, int>> errors;
    bool lastBlockNulTerminated = true;
    std::function<void(int index)> onBlock; // runs inside the delivery

    void OnPortRxData(const uint8_t *block, int count) override
    {
        blocks.append(QByteArray(reinterpret_cast<const char *>(block), count));
        lastBlockNulTerminated = lastBlockNulTerminated && block[count] == 0;
        if (onBlock)
            onBlock(static_cast<int>(blocks.size()) - 1);
    }
    void OnPortError(int port, int error) override { errors.append({port, error}); }
    void OnPortInputDiscarded(const uint8_t *block, int count) override
    {
        discarded.append(QByteArray(reinterpret_cast<const char *>(block), count));
    }
    QList<QByteArray> discarded; // what a write's purge dropped
    QByteArray All() const { return blocks.join(); }
};

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.IsValid()); }
    void OpenMonitored(CSerialPort &port, int number = 7)
    {
        ASSERT_TRUE(port.OpenPort(&owner, pty.SlavePath(), number));
        ASSERT_TRUE(port.StartMonitoring());
    }
    PtyPeer pty;
    RecordingOwner owner;
};

} // namespace

TEST_F(SerialPortTest, OpensWithTheFixedLineSettings)
{
    CSerialPort port;
    OpenMonitored(port);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.PortNumber(), 7);
    termios tio{};
    ASSERT_EQ(::tcgetattr(static_cast<int>(port.NativeHandle()), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(tio.c_cflag & PARENB);
    EXPECT_FALSE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    port.StopAndClose();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.NativeHandle(), -1);
}

TEST_F(SerialPortTest, MissingOrNonSerialDevicesDoNotOpen)
{
    CSerialPort port;
    for (const char *path : {"/dev/wrendesk-no-such-port", "/dev/null"}) {
        EXPECT_FALSE(port.OpenPort(&owner, QString::fromLatin1(path), 3)) << path;
        EXPECT_FALSE(port.IsOpen()) << path;
        EXPECT_FALSE(port.StartMonitoring()) << path;
    }
    EXPECT_TRUE(owner.errors.isEmpty());
}

TEST_F(SerialPortTest, TwoBurstsArriveAsTwoBlocks)
{
    CSerialPort port;
    OpenMonitored(port);
    ASSERT_TRUE(pty.Write("first"));
    WAIT_EQ(owner.blocks.size(), 1);
    ASSERT_TRUE(pty.Write("second"));
    WAIT_EQ(owner.blocks.size(), 2);
    EXPECT_EQ(owner.blocks, (QList<QByteArray>{"first", "second"}));
    EXPECT_TRUE(owner.lastBlockNulTerminated);
}

TEST_F(SerialPortTest, BytesArrivingWhileTheOwnerHandlesABlockComeInLaterBlocksOfAtMost17000)
{
    // The owner's handler runs a nested event loop (as a modal box would)
    // while the band sends 40000 more bytes: they must not re-enter the
    // handler, and they come afterwards in blocks no larger than the buffer.
    CSerialPort port;
    OpenMonitored(port);
    QByteArray big(40000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('A' + i % 23);
    int depth = 0, maxDepth = 0;
    owner.onBlock = [&](int index) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (index == 0) {
            EXPECT_TRUE(pty.Write(big)); // runs the event loop while the pty is full
            // Let the port take everything into its own buffer.
            for (int settled = 0; settled < 5;) {
                QTest::qWait(40);
                settled = PtyPeer::WaitingOn(port.NativeHandle()) == 0 ? settled + 1 : 0;
            }
        }
        --depth;
    };
    ASSERT_TRUE(pty.Write("go"));
    WAIT_EQ(owner.All().size(), 2 + big.size());
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(owner.All(), QByteArray("go") + big);
    qsizetype largest = 0;
    for (const QByteArray &b : owner.blocks)
        largest = std::max(largest, b.size());
    EXPECT_EQ(largest, CSerialPort::kReceiveBlockSize);
    EXPECT_GE(owner.blocks.size(), 4); // "go", then at least three for 40000 bytes
}

TEST_F(SerialPortTest, AWriteDropsBytesWaitingInTheInput)
{
    CSerialPort port;
    OpenMonitored(port);
    ASSERT_TRUE(pty.Write("hello"));
    WAIT_EQ(owner.blocks.size(), 1);

    // Stale bytes reach the port's queue, but the event loop does not run
    // before the write: the write must discard them.
    ASSERT_TRUE(pty.Write("STALE"));
    ASSERT_TRUE(PtyPeer::WaitUntilWaiting(port.NativeHandle(), 5));
    const uint8_t cmd[] = {0x7E, 0x09, 0x00, 0x22};
    EXPECT_EQ(port.WriteBytes(cmd, sizeof cmd), 4);
    EXPECT_EQ(pty.Read(4), QByteArray(reinterpret_cast<const char *>(cmd), 4));
    // Dropped, but shown to the owner once, as dropped.
    EXPECT_EQ(owner.discarded, QList<QByteArray>{"STALE"});

    ASSERT_TRUE(pty.Write("FRESH"));
    WAIT_EQ(owner.blocks.size(), 2);
    EXPECT_EQ(owner.blocks.last(), QByteArray("FRESH"));
    EXPECT_EQ(owner.All(), QByteArray("helloFRESH"));
}

TEST_F(SerialPortTest, WriteAboveTheWriteBufferIsRefusedWholeAndDroppedWhenClosed)
{
    CSerialPort port;
    const uint8_t b[] = {1, 2, 3};
    EXPECT_EQ(port.WriteBytes(b, 3), 0); // never opened
    OpenMonitored(port);
    QByteArray big(CSerialPort::kWriteBufferSize + 1, 'x');
    EXPECT_EQ(port.WriteBytes(reinterpret_cast<const uint8_t *>(big.constData()), big.size()),
              CSerialPort::kWriteTooLong);
    // Nothing of it reached the line; a frame of exactly the limit still goes whole.
    big.chop(1);
    big[0] = 'y';
    EXPECT_EQ(port.WriteBytes(reinterpret_cast<const uint8_t *>(big.constData()), big.size()),
              CSerialPort::kWriteBufferSize);
    const QByteArray line = pty.Read(CSerialPort::kWriteBufferSize);
    ASSERT_EQ(line.size(), CSerialPort::kWriteBufferSize);
    EXPECT_EQ(line[0], 'y');
    port.StopAndClose();
    EXPECT_EQ(port.WriteBytes(b, 3), 0);
}

TEST_F(SerialPortTest, VanishingDeviceGivesOneErrorAndTheSameObjectOpensAgain)
{
    CSerialPort port;
    OpenMonitored(port, 12);
    pty.Close(); // the device goes away
    WAIT_EQ(owner.errors.size(), 1);
    EXPECT_EQ(owner.errors[0].first, 12);
    EXPECT_FALSE(port.IsOpen());
    QTest::qWait(300); // a repeated report would show up here
    EXPECT_EQ(owner.errors.size(), 1);

    PtyPeer second;
    ASSERT_TRUE(second.IsValid());
    ASSERT_TRUE(port.OpenPort(&owner, second.SlavePath(), 13));
    ASSERT_TRUE(port.StartMonitoring());
    ASSERT_TRUE(second.Write("again"));
    WAIT_TRUE(!owner.blocks.isEmpty() && owner.blocks.last() == "again");
    EXPECT_EQ(owner.errors.size(), 1);
}
