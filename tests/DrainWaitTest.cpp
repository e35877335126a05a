// The wait after every command: it lasts as long as the modelled 9600-baud
// line needs for the bytes, then gives the device its settle time of quiet;
// it gives up on a line that never empties after a fixed total time, however
// late the machine wakes; and it runs no event handler meanwhile. What the
// wait saw and asked for is checked on a fake clock, never against real time.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <memory>
#include <numeric>
#include <string>

#include "device/LineModel.h"
#include "device/SerialLink.h"
#include "device/Timing.h"
#include "support/ModelledPort.h"

namespace {

using kx518::Timing;
using kx518::WaitOutputDrained;
using kx518test::kByteTime;
using kx518test::ModelledPort;
using std::chrono::microseconds;
using std::chrono::milliseconds;

class DrainWait : public ModelledPort {
  protected:
    // Runs the wait after a command of the given size; records the output
    // count each sleep begins with.
    void Send(int commandBytes) {
        port.WriteBlock(QByteArray(commandBytes, '5'));
        clock.beforeSleep = [this] { countAtSleep.push_back(port.OutputBufferCount()); };
        WaitOutputDrained(port, timing, clock);
    }

    // Time asked for before the settle: the part that follows the line.
    microseconds drainTime() const {
        return std::accumulate(clock.sleeps.begin(), clock.sleeps.end() - 1, microseconds(0));
    }

    Timing timing;
    std::vector<int> countAtSleep;
};

struct LineCase {
    const char* name;
    int commandBytes;
    milliseconds poll, pollMin;  // the steps of the wait
    microseconds drainAtMost;    // of the time until the settle begins
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class DrainFollowsTheLine : public DrainWait, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DrainFollowsTheLine, SettlesOnceTheLineIsEmpty) {
    const LineCase& c = GetParam();
    timing.drainPoll = c.poll;
    timing.drainPollMin = c.pollMin;
    Send(c.commandBytes);

    ASSERT_GE(clock.sleeps.size(), 2u);
    EXPECT_EQ(clock.sleeps.back(), timing.drainSettle);
    EXPECT_EQ(countAtSleep.back(), 0) << "the settle began with bytes still on the line";
    EXPECT_GE(drainTime(), c.commandBytes * kByteTime);
    EXPECT_LE(drainTime(), c.drainAtMost);
    // The line carries the bytes at its rate: one check, when it should be
    // empty, finds it so. A check before that wakes the thread for nothing,
    // and a count that reads 0 too soon would cut the settle short.
    EXPECT_EQ(clock.sleeps.size(), 2u) << "the line was checked before it could be empty";
    EXPECT_GT(countAtSleep.front(), 0);
}

// A line slower than its rate (an adapter that holds the bytes back): a
// byte leaves every two bytes' time.
class SlowLine : public kx518::OutputCountModel {
  public:
    using Clock = kx518::WaitClock::Clock;
    explicit SlowLine(std::function<Clock::time_point()> now) : m_now(std::move(now)) {}
    void Take(int count) override {
        if (m_taken == 0) m_since = m_now();
        m_taken += count;
    }
    int Held() const override {
        const int gone = static_cast<int>((m_now() - m_since) / (2 * kByteTime));
        return std::max(0, m_taken - gone);
    }
    void Clear() override { m_taken = 0; }

  private:
    std::function<Clock::time_point()> m_now;
    int m_taken = 0;
    Clock::time_point m_since{};
};

TEST_F(DrainWait, ACountTheLineDoesNotExplainIsWatchedInSteps) {
    port.SetOutputCountModel(std::make_unique<SlowLine>([this] { return clock.Now(); }));
    Send(100);

    ASSERT_GE(clock.sleeps.size(), 3u);
    EXPECT_EQ(clock.sleeps.back(), timing.drainSettle);
    EXPECT_EQ(countAtSleep.back(), 0) << "the settle began with bytes still on the line";
    EXPECT_GE(clock.sleeps.front(), 100 * kByteTime)
        << "the first check came before the line's time";
    for (size_t i = 1; i + 1 < clock.sleeps.size(); ++i)
        EXPECT_LE(clock.sleeps[i], microseconds(timing.drainPoll)) << "step " << i;
    EXPECT_LE(drainTime(), 200 * kByteTime + microseconds(timing.drainPoll));
}

// The longest command is the device's send buffer, 302 bytes. A byte's time
// is rounded up to the microsecond: the wait is never short of the line.
constexpr microseconds kByteRoundedUp = kx518::SerialLink::kByteTime;

INSTANTIATE_TEST_SUITE_P(
    DrainWait, DrainFollowsTheLine,
    ::testing::Values(
        LineCase{"StatusRequest", 2, milliseconds(10), milliseconds(1), 2 * kByteRoundedUp},
        LineCase{"WriteFrame", 13, milliseconds(10), milliseconds(1), 13 * kByteRoundedUp},
        LineCase{"LongestCommand", 302, milliseconds(10), milliseconds(1), 302 * kByteRoundedUp},
        // A fixed 200 ms step, as the wait used to poll: a frame still on
        // the line at the first check costs a whole step.
        LineCase{"FixedStepOf200ms", 13, milliseconds(200), milliseconds(200),
                 microseconds(200000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrainWait, EmptyLineOnlySettles) {
    Send(0);
    EXPECT_EQ(clock.sleeps, std::vector<microseconds>{microseconds(timing.drainSettle)});
}

TEST_F(DrainWait, ClosedPortOnlySettles) {
    port.Close();
    WaitOutputDrained(port, timing, clock);
    EXPECT_EQ(clock.sleeps, std::vector<microseconds>{microseconds(timing.drainSettle)});
}

// A line that never empties (a stuck adapter).
class NeverEmpties : public kx518::OutputCountModel {
  public:
    void Take(int) override {}
    int Held() const override { return 5; }
    void Clear() override {}
};

struct StuckCase {
    const char* name;
    milliseconds limit;
    microseconds lateness;  // of every wake-up
};

void PrintTo(const StuckCase& c, std::ostream* out) {
    *out << c.name;
}

class DrainGivesUp : public DrainWait, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(DrainGivesUp, AfterTheLimitInTotalTimeThenStillSettles) {
    const StuckCase& c = GetParam();
    port.SetOutputCountModel(std::make_unique<NeverEmpties>());
    timing.drainLimit = c.limit;
    clock.lateness = c.lateness;
    const auto start = clock.Now();
    Send(2);

    EXPECT_EQ(clock.sleeps.back(), timing.drainSettle);
    const auto settleBegan = clock.Now() - (timing.drainSettle + c.lateness);
    EXPECT_GE(settleBegan - start, c.limit);
    EXPECT_LE(settleBegan - start, c.limit + timing.drainPoll + c.lateness)
        << "the wait went on past its limit";
}

INSTANTIATE_TEST_SUITE_P(
    DrainWait, DrainGivesUp,
    ::testing::Values(StuckCase{"ProtocolLimit", Timing{}.drainLimit, microseconds(0)},
                      // Late wake-ups must not stretch the wait: it counts
                      // time, not checks.
                      StuckCase{"ProtocolLimitOnABusyMachine", Timing{}.drainLimit,
                                microseconds(5000)},
                      StuckCase{"NoTimeAtAll", milliseconds(0), microseconds(0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrainWait, RunsNoEventHandlerWhileItWaits) {
    // On the real clock: the command takes about 14 ms on the modelled line.
    port.SetOutputCountModel(std::make_unique<kx518::UartOutputModel>(9600));
    timing.drainSettle = milliseconds(1);
    bool handled = false;
    QTimer::singleShot(0, [&] { handled = true; });
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { handled = true; }, Qt::QueuedConnection);

    port.WriteBlock(QByteArray(13, '5'));
    WaitOutputDrained(port, timing);
    EXPECT_EQ(port.OutputBufferCount(), 0);
    EXPECT_FALSE(handled) << "an event handler ran inside the wait";

    QCoreApplication::processEvents();
    EXPECT_TRUE(handled);
}

}  // namespace
