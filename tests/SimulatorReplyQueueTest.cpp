// The simulated device's reply queue, written into a pipe at given points
// in time: whole pieces at once, or in split mode one byte per delay, with
// nothing lost when the line is full.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "kx518sim/ReplyQueue.h"

namespace {

using kx518sim::Clock;
using kx518sim::ReplyQueue;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using Events = std::vector<QByteArray>;

// Stands in for the pty master: a non-blocking pipe the test reads back.
class SimulatorReplyQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe2(m_fds, O_NONBLOCK | O_CLOEXEC), 0) << std::strerror(errno);
    }
    void TearDown() override {
        close(m_fds[0]);
        close(m_fds[1]);
    }

    int writeFd() const { return m_fds[1]; }

    // Everything written so far (the pipe holds it; no waiting needed).
    QByteArray Drain() {
        QByteArray bytes;
        char buffer[4096];
        ssize_t count;
        while ((count = read(m_fds[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, count);
        return bytes;
    }

    // Fills the pipe until a write would block; returns how much it took.
    int Fill() {
        const QByteArray block(4096, 'x');
        int total = 0;
        ssize_t count;
        while ((count = write(m_fds[1], block.constData(), size_t(block.size()))) > 0) {
            total += int(count);
        }
        return total;
    }

    ReplyQueue m_queue;
    const Clock::time_point m_t0 = Clock::now();

  private:
    int m_fds[2] = {-1, -1};
};

TEST_F(SimulatorReplyQueue, EmptyQueueHasNothingDue) {
    EXPECT_FALSE(m_queue.HasDue(m_t0));
    EXPECT_EQ(m_queue.MsUntilDue(m_t0), -1);
    EXPECT_TRUE(m_queue.WriteDue(writeFd(), m_t0).empty());
    EXPECT_TRUE(m_queue.TakeAll().empty());
}

TEST_F(SimulatorReplyQueue, WholePiecesGoOutAtOnceInOrder) {
    m_queue.Push("\x1Bs", "TX first");
    m_queue.Push("garbage", "");  // no event wanted for this piece
    m_queue.Push("\x1Brp", "TX second");
    EXPECT_TRUE(m_queue.HasDue(m_t0));
    EXPECT_EQ(m_queue.MsUntilDue(m_t0), 0);

    EXPECT_EQ(m_queue.WriteDue(writeFd(), m_t0), (Events{"TX first", "TX second"}));
    EXPECT_EQ(Drain(), QByteArray("\x1Bsgarbage\x1Brp"));
    EXPECT_FALSE(m_queue.HasDue(m_t0));
    EXPECT_EQ(m_queue.MsUntilDue(m_t0), -1);
}

TEST_F(SimulatorReplyQueue, SplitSendsOneBytePerDelay) {
    m_queue.SetSplit(true, 5);
    m_queue.Push("AB", "TX AB");
    m_queue.Push("C", "TX C");

    // The first byte goes at once, then one per 5 ms, across pieces too.
    EXPECT_TRUE(m_queue.WriteDue(writeFd(), m_t0).empty());
    EXPECT_EQ(Drain(), "A");
    EXPECT_FALSE(m_queue.HasDue(m_t0 + milliseconds(4)));
    EXPECT_TRUE(m_queue.WriteDue(writeFd(), m_t0 + milliseconds(4)).empty());
    EXPECT_EQ(Drain(), "");

    const auto t1 = m_t0 + milliseconds(5);
    EXPECT_TRUE(m_queue.HasDue(t1));
    EXPECT_EQ(m_queue.WriteDue(writeFd(), t1), Events{"TX AB"});
    EXPECT_EQ(Drain(), "B");

    // Late is fine; the next byte is then due a delay after it went.
    const auto t2 = t1 + milliseconds(12);
    EXPECT_EQ(m_queue.WriteDue(writeFd(), t2), Events{"TX C"});
    EXPECT_EQ(Drain(), "C");
    EXPECT_EQ(m_queue.MsUntilDue(t2), -1);
}

struct WaitCase {
    const char* name;
    microseconds sinceByte;  // since the last byte went out
    int expectedMs;
};

void PrintTo(const WaitCase& c, std::ostream* out) {
    *out << c.name;
}

class SimulatorReplyQueueWait : public SimulatorReplyQueue,
                                public ::testing::WithParamInterface<WaitCase> {};

// The wait the event loop polls for: never early, never a busy 0 before the
// byte is due.
TEST_P(SimulatorReplyQueueWait, MsUntilDueRoundsUp) {
    const WaitCase& c = GetParam();
    m_queue.SetSplit(true, 5);
    m_queue.Push("AB", "");
    m_queue.WriteDue(writeFd(), m_t0);
    EXPECT_EQ(m_queue.MsUntilDue(m_t0 + c.sinceByte), c.expectedMs);
    EXPECT_EQ(m_queue.HasDue(m_t0 + c.sinceByte), c.expectedMs == 0);
}

INSTANTIATE_TEST_SUITE_P(Split, SimulatorReplyQueueWait,
                         ::testing::Values(WaitCase{"RightAfter", microseconds(0), 5},
                                           WaitCase{"PartWayIntoAMillisecond", microseconds(1500),
                                                    4},
                                           WaitCase{"JustBeforeDue", microseconds(4999), 1},
                                           WaitCase{"Due", microseconds(5000), 0},
                                           WaitCase{"Overdue", microseconds(90000), 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorReplyQueue, SplitOffSendsTheRestAtOnce) {
    m_queue.SetSplit(true, 50);
    m_queue.Push("ABC", "TX ABC");
    m_queue.WriteDue(writeFd(), m_t0);
    EXPECT_EQ(Drain(), "A");

    m_queue.SetSplit(false, 50);
    EXPECT_TRUE(m_queue.HasDue(m_t0));
    EXPECT_EQ(m_queue.WriteDue(writeFd(), m_t0), Events{"TX ABC"});
    EXPECT_EQ(Drain(), "BC");
}

TEST_F(SimulatorReplyQueue, FullLineKeepsTheRestQueued) {
    m_queue.Push("HELLO", "TX HELLO");
    const int capacity = Fill();
    ASSERT_GT(capacity, 0);
    EXPECT_TRUE(m_queue.WriteDue(writeFd(), m_t0).empty());
    EXPECT_TRUE(m_queue.HasDue(m_t0));

    EXPECT_EQ(Drain().size(), capacity);
    EXPECT_EQ(m_queue.WriteDue(writeFd(), m_t0), Events{"TX HELLO"});
    EXPECT_EQ(Drain(), "HELLO");
}

TEST_F(SimulatorReplyQueue, TakeAllHandsBackOnlyWhatWasNotSent) {
    m_queue.SetSplit(true, 5);
    m_queue.Push("ABC", "TX ABC");
    m_queue.Push("DE", "TX DE");
    m_queue.WriteDue(writeFd(), m_t0);
    ASSERT_EQ(Drain(), "A");

    EXPECT_EQ(m_queue.TakeAll(), (Events{"BC", "DE"}));
    EXPECT_FALSE(m_queue.HasDue(m_t0 + milliseconds(5)));
    EXPECT_EQ(m_queue.MsUntilDue(m_t0), -1);
}

}  // namespace
