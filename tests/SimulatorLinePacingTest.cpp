// The simulated device on a paced line: when bytes put on a 9600-baud line
// arrive, with and without a USB adapter's bursts; replies written only once
// they have crossed; commands taken in only as fast as the line carries them.
// Points in time are handed in, so nothing here waits for a clock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArrayList>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kx518sim/LineSchedule.h"
#include "kx518sim/ReplyQueue.h"
#include "kx518sim/Simulator.h"

namespace {

using kx518sim::Clock;
using kx518sim::LineSchedule;
using kx518sim::ReplyQueue;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// One byte's exact time at 9600 baud, 8N1.
constexpr nanoseconds kByte{10'000'000'000LL / 9600};

// --- When bytes arrive ---

struct Put {
    // Offset from the test's t0, not from the previous put.
    microseconds at;
    int count;
};
struct Check {
    microseconds at;
    // Running total since t0, because this test never takes bytes off the schedule.
    int arrived;
};

struct ScheduleCase {
    const char* name;
    // 0 means no line to wait for: bytes arrive the moment they are put.
    int baud;
    // 0 means no adapter: each byte arrives as soon as it has crossed.
    int usbLatencyMs;
    std::vector<Put> puts;
    std::vector<Check> checks;
};

void PrintTo(const ScheduleCase& c, std::ostream* out) {
    *out << c.name;
}

class LineScheduleArrivals : public ::testing::TestWithParam<ScheduleCase> {};

// All puts are scheduled before the first check, so Arrived() must go by the time it is given and
// not by the order of calls.
TEST_P(LineScheduleArrivals, ArriveWhenTheLineAndTheAdapterLetThem) {
    const ScheduleCase& c = GetParam();
    LineSchedule line;
    line.Set(c.baud, milliseconds(c.usbLatencyMs));
    const Clock::time_point t0 = Clock::now();
    for (const Put& put : c.puts) line.Put(put.count, t0 + put.at);
    for (const Check& check : c.checks)
        EXPECT_EQ(line.Arrived(t0 + check.at), check.arrived) << "at " << check.at.count() << " us";
}

// A byte takes 10 bits / 9600 baud = 1041.67 us, so the checks sit on the microseconds either side
// of each arrival. A byte put at 1000 waits until the line is free at 2083.33 and arrives at 3125;
// one put at 10000 on an idle line arrives at 11041.67. With the adapter, the first byte starts a
// 16 ms timer that ends at 17041.67. By then 16 of 20 bytes have crossed; the 17th crosses at
// 17708.33, so its burst comes at 33708.33.
INSTANTIATE_TEST_SUITE_P(
    Pacing, LineScheduleArrivals,
    ::testing::Values(
        ScheduleCase{
            "NoLineEverythingAtOnce", 0, 0, {{microseconds(0), 5}}, {{microseconds(0), 5}}},
        ScheduleCase{"OneByteEvery10Bits",
                     9600,
                     0,
                     {{microseconds(0), 3}},
                     {{microseconds(1041), 0},
                      {microseconds(1042), 1},
                      {microseconds(2083), 1},
                      {microseconds(2084), 2},
                      {microseconds(3125), 3}}},
        ScheduleCase{"LaterBytesWaitForTheLine",
                     9600,
                     0,
                     {{microseconds(0), 2}, {microseconds(1000), 1}},
                     {{microseconds(3124), 2}, {microseconds(3125), 3}}},
        ScheduleCase{"IdleLineStartsWhenBytesCome",
                     9600,
                     0,
                     {{microseconds(0), 1}, {microseconds(10000), 1}},
                     {{microseconds(11041), 1}, {microseconds(11042), 2}}},
        ScheduleCase{"AdapterHoldsAReplyForItsLatency",
                     9600,
                     16,
                     {{microseconds(0), 3}},
                     {{microseconds(17041), 0}, {microseconds(17042), 3}}},
        // Bytes off the line before the timer runs out go with the burst;
        // the next one starts a timer of its own.
        ScheduleCase{
            "LongReplyInBursts",
            9600,
            16,
            {{microseconds(0), 20}},
            {{microseconds(17042), 16}, {microseconds(33708), 16}, {microseconds(33709), 20}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pacing, TakenBytesLeaveTheScheduleAndClearForgetsTheRest) {
    LineSchedule line;
    line.Set(9600, milliseconds(0));
    const Clock::time_point t0 = Clock::now();
    line.Put(3, t0);
    EXPECT_EQ(line.NextArrival(), t0 + kByte);
    // Arrived() is 2 here, so one byte stays scheduled. From then on Arrived() counts only what
    // has not been taken.
    line.Take(line.Arrived(t0 + 2 * kByte));
    EXPECT_EQ(line.Arrived(t0 + 3 * kByte), 1);
    // Taking bytes does not move the others: the third keeps its original time.
    EXPECT_EQ(line.NextArrival(), t0 + 3 * kByte);

    line.Clear();
    EXPECT_FALSE(line.NextArrival().has_value());
    // Put at t0 again on purpose: if Clear() dropped the bytes but left the line busy, this one
    // would arrive only after 4 * kByte.
    line.Put(1, t0);
    EXPECT_EQ(line.NextArrival(), t0 + kByte) << "a cleared line is free again";
}

// --- Replies on a paced line ---

class PacedReplies : public ::testing::Test {
  protected:
    void SetUp() override {
        // Non-blocking, so that the read loop in WriteAt ends when the pipe is empty instead of
        // hanging the test.
        ASSERT_EQ(pipe2(m_fds, O_NONBLOCK | O_CLOEXEC), 0) << std::strerror(errno);
    }
    void TearDown() override {
        close(m_fds[0]);
        close(m_fds[1]);
    }

    // What the queue writes at t0 + at, and the events it hands back.
    std::string WriteAt(microseconds at) {
        // Written before the pipe is drained, so the result holds just the bytes of this call,
        // followed by its events in brackets, such as "BC [TX ABC]".
        const std::vector<QByteArray> events = m_queue.WriteDue(m_fds[1], m_t0 + at);
        QByteArray bytes;
        char buffer[4096];
        ssize_t count;
        while ((count = read(m_fds[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, count);
        for (const QByteArray& event : events) bytes += " [" + event + "]";
        return bytes.toStdString();
    }

    ReplyQueue m_queue;
    const Clock::time_point m_t0 = Clock::now();

  private:
    // TearDown runs even if SetUp failed, and close(-1) then merely fails without touching another
    // descriptor.
    int m_fds[2] = {-1, -1};
};

// The event comes with the last byte of the piece, not the first: "A" alone brings none. After
// that the queue is empty, which MsUntilDue reports as -1.
TEST_F(PacedReplies, BytesGoOutAsTheyCrossTheLine) {
    m_queue.SetLine(9600, milliseconds(0));
    m_queue.Push("ABC", "TX ABC", m_t0);
    EXPECT_EQ(m_queue.MsUntilDue(m_t0), 2) << "1.04 ms, rounded up";
    EXPECT_EQ(WriteAt(microseconds(1041)), "");
    EXPECT_EQ(WriteAt(microseconds(1042)), "A");
    EXPECT_EQ(WriteAt(microseconds(3125)), "BC [TX ABC]");
    EXPECT_EQ(m_queue.MsUntilDue(m_t0 + microseconds(3125)), -1);
}

// The three bytes have crossed by 3.125 ms, well within the 16 ms timer that the first one started
// at 1.04 ms, so all go out when it ends.
TEST_F(PacedReplies, AdapterHandsOverTheWholeReplyInOneBurst) {
    m_queue.SetLine(9600, milliseconds(16));
    m_queue.Push("ABC", "TX ABC", m_t0);
    EXPECT_EQ(m_queue.MsUntilDue(m_t0), 18) << "17.04 ms, rounded up";
    EXPECT_EQ(WriteAt(microseconds(17041)), "");
    EXPECT_EQ(WriteAt(microseconds(17042)), "ABC [TX ABC]");
}

// The burst only makes the bytes available; the split delay then runs from each byte sent: 17042,
// 22042 and 27042 us.
TEST_F(PacedReplies, SplitRepliesGoOneByteAtATimeOnceArrived) {
    m_queue.SetLine(9600, milliseconds(16));
    m_queue.SetSplit(true, 5);
    m_queue.Push("ABC", "TX ABC", m_t0);
    EXPECT_EQ(WriteAt(microseconds(17042)), "A");
    EXPECT_EQ(WriteAt(microseconds(22041)), "");
    EXPECT_EQ(WriteAt(microseconds(22042)), "B");
    EXPECT_EQ(WriteAt(microseconds(27042)), "C [TX ABC]");
}

// A hundred bytes would keep the line busy for about 104 ms. TakeAll must therefore also clear the
// line, or "D" would wait behind bytes that are never sent.
TEST_F(PacedReplies, LostRepliesFreeTheLine) {
    m_queue.SetLine(9600, milliseconds(0));
    m_queue.Push(QByteArray(100, 'x'), "TX lost", m_t0);
    EXPECT_EQ(m_queue.TakeAll().size(), 1u);
    m_queue.Push("D", "TX D", m_t0);
    EXPECT_EQ(WriteAt(microseconds(1042)), "D [TX D]");
}

// What comes off the line together must reach the program in one read: a
// garbage prefix read on its own would make the program judge the write
// failed while the success follows. A packet socket keeps each write apart.
struct BurstCase {
    const char* name;
    int baud;
    int usbLatencyMs;
    // Late enough for all six bytes: they cross in 6.25 ms, and the adapter's burst comes at 17.04
    // ms.
    microseconds at;
};

void PrintTo(const BurstCase& c, std::ostream* out) {
    *out << c.name;
}

class RepliesInOneWrite : public ::testing::TestWithParam<BurstCase> {};

TEST_P(RepliesInOneWrite, GarbageAndItsReplyGoTogether) {
    const BurstCase& c = GetParam();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds), 0)
        << std::strerror(errno);
    ReplyQueue queue;
    queue.SetLine(c.baud, milliseconds(c.usbLatencyMs));
    const Clock::time_point t0 = Clock::now();
    queue.Push(QByteArray::fromHex("550055"), "GARBAGE", t0);
    queue.Push(QByteArray::fromHex("1B7270"), "TX", t0);

    EXPECT_EQ(queue.WriteDue(fds[1], t0 + c.at), (std::vector<QByteArray>{"GARBAGE", "TX"}));
    char buffer[64];
    // One read returns at most one packet, so if the queue wrote its pieces separately, only
    // 550055 would be seen here.
    const ssize_t first = read(fds[0], buffer, sizeof buffer);
    // A failed read gives -1, and QByteArray takes a negative size to mean a null-terminated
    // string, which the buffer need not hold.
    EXPECT_EQ(QByteArray(buffer, int(std::max<ssize_t>(first, 0))).toHex(), "5500551b7270");
    close(fds[0]);
    close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(Pacing, RepliesInOneWrite,
                         ::testing::Values(BurstCase{"NoLine", 0, 0, microseconds(0)},
                                           BurstCase{"UsbBurst", 9600, 16, microseconds(17042)}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Commands taken in at line speed ---

class PacedIntake : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        kx518sim::Options options;
        options.linkPath = m_dir.filePath("kx518");
        options.seed = 1;
        options.baud = 9600;
        m_simulator = std::make_unique<kx518sim::Simulator>(
            options, [this](const QByteArray& line) { m_events << line; });
        ASSERT_TRUE(m_simulator->Start());
        // Drops what was logged while starting, so the tests see only their own events.
        m_events.clear();
    }

    // A command's time on its event: when its last byte crossed, in
    // milliseconds of the monotonic clock.
    std::string TakenAt(nanoseconds at) const {
        // The sum is cut to milliseconds, not its parts: 5.95 ms + 2.08 ms is 8, while 5 + 2 would
        // give 7.
        const auto ms = std::chrono::duration_cast<milliseconds>((m_t0 + at).time_since_epoch());
        return " @" + std::to_string(ms.count());
    }

    std::string TickAt(nanoseconds at) {
        // Cleared first, so the result holds the events of this tick alone.
        m_events.clear();
        m_simulator->Tick(m_t0 + at);
        return m_events.join(" | ").toStdString();
    }

    QTemporaryDir m_dir;
    QByteArrayList m_events;
    // Declared after the directory and the event list, so it is destroyed before them: its
    // callback appends to m_events and its link lies in m_dir.
    std::unique_ptr<kx518sim::Simulator> m_simulator;
    const Clock::time_point m_t0 = Clock::now();
};

// Received bytes are only put on the line; it is Tick that takes in those that have crossed. The
// first byte is logged alone and must be remembered until the next tick, where 5D completes the
// command.
TEST_F(PacedIntake, CommandCountsOnlyOnceItsLastByteHasCrossed) {
    m_simulator->ReceiveProgramBytes(QByteArray::fromHex("1B5D"), m_t0);
    EXPECT_TRUE(m_events.isEmpty());
    EXPECT_EQ(TickAt(kByte - nanoseconds(1)), "");
    EXPECT_EQ(TickAt(kByte), "RX 1B");
    EXPECT_EQ(TickAt(2 * kByte - nanoseconds(1)), "");
    EXPECT_EQ(TickAt(2 * kByte), "RX 5D | CMD read 3" + TakenAt(2 * kByte));
}

// Eight bytes take 8.33 ms. A single late tick takes them in together, as one RX event and one
// command stamped with the last byte's time.
TEST_F(PacedIntake, WriteFrameArrivesWholeAfterItsLineTime) {
    const QByteArray frame = QByteArray::fromHex("1B74411D421D1B5C");
    m_simulator->ReceiveProgramBytes(frame, m_t0);
    EXPECT_EQ(TickAt(frame.size() * kByte),
              "RX 1B74411D421D1B5C | CMD write 41 42" + TakenAt(frame.size() * kByte));
}

TEST_F(PacedIntake, BytesOnTheLineAreLostWhenTheDeviceVanishes) {
    m_simulator->ReceiveProgramBytes(QByteArray::fromHex("1B5D"), m_t0);
    // The device is back before the tick, so silence means that the bytes were dropped, not that
    // nobody was there to take them.
    m_simulator->HandleControlInput("hangup\nrestore\n");
    m_events.clear();
    // Far beyond the 2.08 ms that the two bytes needed to cross.
    EXPECT_EQ(TickAt(milliseconds(100)), "");
}

}  // namespace
