// The queue of commands to the device, on a pseudo-terminal whose output
// count is a modelled 9600-baud UART on the real clock. Every command leaves
// in order, none is lost, and none leaves before the one before it has
// crossed the line and the device has had its quiet: checked as lower bounds
// on the times the commands left, which a busy machine can only lengthen.
// The window's thread is never held: Send returns at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <memory>
#include <vector>

#include "device/CommandQueue.h"
#include "device/LineModel.h"
#include "device/Protocol.h"
#include "device/SerialLink.h"
#include "device/Timing.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class CommandQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        port.SetOutputCountModel(
            std::make_unique<kx518::UartOutputModel>(kx518::SerialLink::kBaudRate));
        ASSERT_NO_THROW(port.Open(QString::fromLatin1(ptsname(m_master))));
        timing.drainSettle = milliseconds(30);  // the device's quiet, shortened
        QObject::connect(&queue, &kx518::CommandQueue::CommandSent,
                         [this](const QByteArray& bytes) {
                             left.push_back({Clock::now(), bytes});
                         });
    }
    void TearDown() override {
        port.Close();
        if (m_master >= 0) close(m_master);
    }

    // What reached the device's end so far.
    QByteArray Received() {
        char buffer[4096];
        ssize_t count;
        while ((count = read(m_master, buffer, sizeof buffer)) > 0) received.append(buffer, count);
        return received;
    }
    bool WaitIdle() {
        return QTest::qWaitFor([this] { return queue.Idle(); }, 20000);
    }

    struct Left {
        Clock::time_point at;
        QByteArray bytes;
    };
    kx518::Timing timing;
    kx518::SerialLink port;
    kx518::CommandQueue queue{port, timing};
    std::vector<Left> left;
    QByteArray received;

  private:
    int m_master = -1;
};

QByteArray Command(int bytes, char fill) {
    return QByteArray(bytes, fill);
}

TEST_F(CommandQueueTest, CommandsLeaveInOrderEachAfterTheLineAndTheSettleOfTheOneBefore) {
    const std::vector<QByteArray> commands = {Command(40, 'a'), Command(2, 'b'), Command(120, 'c'),
                                              Command(5, 'd')};
    for (const QByteArray& command : commands) queue.Send(command);
    // The first is on its way, the others wait: nothing held the caller.
    EXPECT_EQ(left.size(), 1u);
    EXPECT_EQ(queue.Waiting(), 3);
    ASSERT_TRUE(WaitIdle());

    ASSERT_EQ(left.size(), commands.size());
    QByteArray all;
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(left[i].bytes, commands[i]) << "command " << i;
        all += commands[i];
        if (i == 0) continue;
        const auto lineTime = commands[i - 1].size() * kx518::SerialLink::kByteTime;
        const auto gap = left[i].at - left[i - 1].at;
        EXPECT_GE(gap, lineTime + timing.drainSettle)
            << "command " << i << " left "
            << std::chrono::duration_cast<std::chrono::microseconds>(gap).count()
            << " us after the one before";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return Received() == all; }, 5000)) << Received().size();
}

TEST_F(CommandQueueTest, CommandSentWhileTheOneBeforeSettlesWaitsOutTheQuiet) {
    // Long enough that the second command is surely sent within it.
    timing.drainSettle = milliseconds(1000);
    queue.Send(Command(20, 'a'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.OutputBufferCount() == 0; }, 5000));
    queue.Send(Command(3, 'b'));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_GE(left[1].at - left[0].at, 20 * kx518::SerialLink::kByteTime + timing.drainSettle);
}

TEST_F(CommandQueueTest, ClosedGateHoldsTheNextCommandUntilItOpens) {
    bool open = true;
    int heldBack = 0;  // times the free line found the gate closed
    queue.SetGate([&] {
        if (!open) ++heldBack;
        return open;
    });
    queue.Send(Command(2, 'a'));
    open = false;
    queue.Send(Command(2, 'b'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heldBack >= 3; }, 5000));
    EXPECT_EQ(left.size(), 1u) << "a command left through a closed gate";
    open = true;
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].bytes, Command(2, 'b'));
}

TEST_F(CommandQueueTest, WithdrawKeepsOnlyTheResets) {
    const QByteArray reset = QByteArray::fromHex(kx518::kResetCommand);
    const QByteArray status = QByteArray::fromHex(kx518::kStatusCommand);
    queue.Send(Command(10, 'f'));
    queue.Send(status);
    queue.Send(reset);
    queue.Send(Command(10, 'g'));
    queue.Withdraw();
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].bytes, Command(10, 'f'));
    EXPECT_EQ(left[1].bytes, reset);
}

TEST_F(CommandQueueTest, FlushSendsEverythingBeforeItReturns) {
    const QByteArray reset = QByteArray::fromHex(kx518::kResetCommand);
    // The first leaves at once; Flush itself sends the other three, each
    // after the quiet of the one before.
    const std::vector<QByteArray> commands = {Command(30, 'h'), Command(12, 'i'), Command(20, 'j'),
                                              reset};
    for (const QByteArray& command : commands) queue.Send(command);
    queue.Flush();
    EXPECT_TRUE(queue.Idle());
    ASSERT_EQ(left.size(), commands.size());
    // Each command after its own time on the line and the quiet after it.
    for (size_t i = 1; i < commands.size(); ++i) {
        EXPECT_EQ(left[i].bytes, commands[i]);
        EXPECT_GE(left[i].at - left[i - 1].at,
                  commands[i - 1].size() * kx518::SerialLink::kByteTime + timing.drainSettle)
            << "command " << i;
    }
    EXPECT_EQ(port.OutputBufferCount(), 0) << "the port may close now";
}

// The device has a command once its last byte is off the line: the queue
// says so once for each, in order, no sooner than the command's own time on
// the line after it left, on the timer's path and on Flush's.
TEST_F(CommandQueueTest, CommandReachesTheDeviceAfterItsTimeOnTheLine) {
    std::vector<Left> reached;
    QObject::connect(&queue, &kx518::CommandQueue::CommandReached, [&](const QByteArray& bytes) {
        reached.push_back({Clock::now(), bytes});
    });
    const std::vector<QByteArray> commands = {Command(40, 'a'), Command(3, 'b'), Command(25, 'c'),
                                              Command(2, 'd')};
    queue.Send(commands[0]);
    queue.Send(commands[1]);
    ASSERT_TRUE(WaitIdle());
    queue.Send(commands[2]);
    queue.Send(commands[3]);
    queue.Flush();
    ASSERT_EQ(left.size(), commands.size());
    ASSERT_EQ(reached.size(), commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(reached[i].bytes, commands[i]) << "command " << i;
        EXPECT_GE(reached[i].at - left[i].at, commands[i].size() * kx518::SerialLink::kByteTime)
            << "command " << i;
        if (i + 1 < commands.size()) {
            EXPECT_LE(reached[i].at, left[i + 1].at) << "command " << i;
        }
    }
}

TEST_F(CommandQueueTest, RefusesWhatTheDeviceCannotTake) {
    // Queued commands count against the device's buffer.
    std::string refusal;
    try {
        for (int i = 0; i < 100; ++i) queue.Send(Command(301, 'x'));
    } catch (const kx518::PortError& error) {
        refusal = error.what();
    }
    EXPECT_NE(refusal.find("output buffer full"), std::string::npos) << refusal;
    queue.Clear();
    port.Close();
    EXPECT_THROW(queue.Send(Command(2, 'y')), kx518::PortError);
}

// A line whose kernel count says nothing, a pseudo-terminal with no model:
// the device's quiet after a frame still counts from the frame's last byte
// on the wire, on the queue's path and on Flush's (Close, Exit): the reset
// leaves no sooner than the frame's own time on the line and the quiet
// after it.
TEST(CommandQueueOnABareLine, QuietCountsFromTheFramesLastByteOnTheWire) {
    for (const bool flush : {false, true}) {
        SCOPED_TRACE(flush ? "Flush" : "the queue's timer");
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        kx518::Timing timing;
        timing.drainSettle = milliseconds(30);
        kx518::SerialLink port;
        ASSERT_NO_THROW(port.Open(QString::fromLatin1(ptsname(master))));
        kx518::CommandQueue queue{port, timing};
        std::vector<Clock::time_point> left;
        QObject::connect(&queue, &kx518::CommandQueue::CommandSent,
                         [&](const QByteArray&) { left.push_back(Clock::now()); });
        const QByteArray frame = Command(200, 'a');
        queue.Send(frame);
        queue.Send(QByteArray::fromHex(kx518::kResetCommand));
        if (flush) {
            queue.Flush();
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return queue.Idle(); }, 20000));
        }
        port.Close();
        close(master);
        ASSERT_EQ(left.size(), 2u);
        EXPECT_GE(left[1] - left[0],
                  frame.size() * kx518::SerialLink::kByteTime + timing.drainSettle)
            << std::chrono::duration_cast<std::chrono::microseconds>(left[1] - left[0]).count()
            << " us between them";
    }
}

}  // namespace
