// The modelled 9600-baud line: what a UART still holds at a given moment,
// and the output count of a port that uses the model while its bytes cross a
// pseudo-terminal. Time is a fake clock the test moves.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "device/LineModel.h"
#include "device/SerialLink.h"
#include "support/ModelledPort.h"

namespace {

using kx518::UartOutputModel;
using kx518test::FakeWaitClock;
using kx518test::kByteTime;
using kx518test::ModelledPort;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// One handover of bytes to the modelled line. The times of a case's takes must not decrease, since
// the test steps the clock from one to the next.
struct Take {
    nanoseconds at;  // after the start
    int bytes;
};

// One scenario: the takes, then the moment to look, which also counts from the start and not from
// the last take, and the number of bytes expected to be still held.
struct HeldCase {
    const char* name;
    std::vector<Take> takes;
    nanoseconds at;
    int held;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in its messages in
// place of the struct's raw bytes.
void PrintTo(const HeldCase& c, std::ostream* out) {
    *out << c.name;
}

class UartModelHeld : public ::testing::TestWithParam<HeldCase> {};

TEST_P(UartModelHeld, CountsTheBytesNotYetOffTheWire) {
    const HeldCase& c = GetParam();
    FakeWaitClock clock;
    // The model reads time through this callable, so only clock.Advance moves the line and no test
    // has to sleep.
    UartOutputModel model(9600, [&] { return clock.Now(); });
    const auto start = clock.Now();
    for (const Take& take : c.takes) {
        // Advances by the distance to the target, which keeps every offset relative to start:
        // takes at 0 and 5 ms advance the clock by 0 and then 5 ms.
        clock.Advance(start + take.at - clock.Now());
        model.Take(take.bytes);
    }
    clock.Advance(start + c.at - clock.Now());
    EXPECT_EQ(model.Held(), c.held);
}

// A byte counts as held until its last bit is out. At 6.5 byte times six of 13 bytes have left and
// the seventh is half sent, so 7 are held. Two bytes taken at 5 ms, while the first 13 are still
// going out, wait their turn: both are held at 13 byte times and gone at 15. After an idle gap the
// line gains no credit: two bytes taken at 100 ms leave one held a byte time later.
INSTANTIATE_TEST_SUITE_P(
    LineModel, UartModelHeld,
    ::testing::Values(
        HeldCase{"NothingTaken", {}, nanoseconds(0), 0},
        HeldCase{"AllHeldAtFirst", {{nanoseconds(0), 13}}, nanoseconds(0), 13},
        HeldCase{"ByteHalfOnTheWireIsHeld", {{nanoseconds(0), 13}}, kByteTime / 2, 13},
        HeldCase{"ByteOffTheWireAfter10Bits", {{nanoseconds(0), 13}}, kByteTime, 12},
        HeldCase{"HalfWay", {{nanoseconds(0), 13}}, 6 * kByteTime + kByteTime / 2, 7},
        HeldCase{
            "LastByteStillOnTheWire", {{nanoseconds(0), 13}}, 13 * kByteTime - nanoseconds(1), 1},
        HeldCase{"EmptyAtTheFrameLineTime", {{nanoseconds(0), 13}}, 13 * kByteTime, 0},
        HeldCase{"LaterBytesQueueBehind",
                 {{nanoseconds(0), 13}, {milliseconds(5), 2}},
                 13 * kByteTime,
                 2},
        HeldCase{"QueuedBytesLeaveAfterTheirOwnTime",
                 {{nanoseconds(0), 13}, {milliseconds(5), 2}},
                 15 * kByteTime,
                 0},
        HeldCase{"IdleLineStartsWithTheTake",
                 {{nanoseconds(0), 2}, {milliseconds(100), 2}},
                 milliseconds(100) + kByteTime,
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineModel, ClearForgetsWhatWasHeld) {
    FakeWaitClock clock;
    UartOutputModel model(9600, [&] { return clock.Now(); });
    model.Take(100);
    // The clock stands still throughout, so only Clear can account for the zero; without it the
    // next take would give 101.
    model.Clear();
    EXPECT_EQ(model.Held(), 0);
    model.Take(1);
    EXPECT_EQ(model.Held(), 1) << "a cleared line starts afresh, not behind the old bytes";
}

// --- A port with the model ---

using ModelledPortCount = ModelledPort;

TEST_F(ModelledPortCount, CountFollowsTheLineWhileTheBytesCrossThePtyAtOnce) {
    const QByteArray frame(13, 'A');
    port.WriteBlock(frame);
    EXPECT_EQ(port.OutputBufferCount(), 13) << "queued in the port";
    port.PushOutput();
    // The push moves the bytes from the port's queue to the line, and the count must neither drop
    // nor count them twice.
    EXPECT_EQ(port.OutputBufferCount(), 13) << "handed to the line";
    // The far end already has the whole frame while the count is still 13: the pseudo-terminal
    // passes bytes at once, and only the model keeps them back.
    EXPECT_EQ(Received(), frame);

    clock.Advance(6 * kByteTime);
    EXPECT_EQ(port.OutputBufferCount(), 7);
    clock.Advance(7 * kByteTime);
    EXPECT_EQ(port.OutputBufferCount(), 0);
}

TEST_F(ModelledPortCount, SlowLineFillsTheOutputBuffer) {
    // Four quarters must add up to the full buffer, so this relies on the size being divisible by
    // four.
    const QByteArray block(kx518::SerialLink::kOutputBufferSize / 4, 'B');
    for (int i = 0; i < 4; ++i) {
        port.WriteBlock(block);
        port.PushOutput();
        Received();  // the far end reads; only the line is slow
    }
    EXPECT_EQ(port.OutputBufferCount(), kx518::SerialLink::kOutputBufferSize);
    // Even a single byte is refused while the line holds a full buffer, although the port's own
    // queue has been pushed out.
    EXPECT_THROW(port.WriteBlock("C"), kx518::PortError);

    clock.Advance(kByteTime);
    EXPECT_NO_THROW(port.WriteBlock("C")) << "one byte left the wire, one fits again";
}

TEST_F(ModelledPortCount, ReopenedPortHoldsNothingOfBefore) {
    port.WriteBlock(QByteArray(100, 'D'));
    port.PushOutput();
    port.Close();
    // No time has passed since the push, so the 100 bytes would still be held if closing did not
    // drop them.
    EXPECT_EQ(port.OutputBufferCount(), 0);
    ASSERT_NO_THROW(port.Open(slavePath));
    EXPECT_EQ(port.OutputBufferCount(), 0);
    port.WriteBlock("EE");
    port.PushOutput();
    // Exactly 2, not 102: the new bytes do not queue behind those from before the close.
    EXPECT_EQ(port.OutputBufferCount(), 2);
}

}  // namespace
