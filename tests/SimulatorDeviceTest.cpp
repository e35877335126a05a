// The simulated device's model without any I/O: what each command arms and
// what a swipe, a failed swipe or a status request is answered with.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <string>
#include <vector>

#include "kx518sim/Device.h"

namespace {

using kx518sim::Command;
using kx518sim::Device;
using kx518sim::SwipeResult;

// QByteArray::fromHex skips characters that are not hex digits, so a mistyped literal gives other
// bytes instead of an error.
QByteArray Bytes(const char* hex) {
    return QByteArray::fromHex(hex);
}

// Upper case, because toHex() gives lower case and the expected strings are written in capitals.
// As a std::string it compares by content with a const char* and prints legibly when a check
// fails.
std::string HexOf(const QByteArray& bytes) {
    return bytes.toHex().toUpper().toStdString();
}

// The read mode matters only to Read; the other kinds leave it at 0.
Command Make(Command::Kind kind, int readMode = 0) {
    Command command;
    command.kind = kind;
    command.readMode = readMode;
    return command;
}

Command Read(int mode) {
    return Make(Command::Kind::Read, mode);
}

// Tracks are raw bytes, and either may be empty.
Command Write(const QByteArray& track1, const QByteArray& track2) {
    Command command = Make(Command::Kind::Write);
    command.track1 = track1;
    command.track2 = track2;
    return command;
}

// ---------------------------------------------------------------- read swipes

struct ReadCase {
    const char* name;
    // 1 arms track 1, 2 arms track 2 and 3 arms both.
    int mode;
    QByteArray track1;
    QByteArray track2;
    const char* reply;  // hex
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class SimulatorDeviceRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SimulatorDeviceRead, SwipeAnswersTheArmedTracksAndDisarms) {
    const ReadCase& c = GetParam();
    Device device(1);
    // Arming is silent: the answer comes only with the swipe.
    EXPECT_TRUE(device.Handle(Read(c.mode)).isEmpty());
    EXPECT_EQ(device.armed(), Device::Armed::Read);

    const SwipeResult result = device.SwipeWith(c.track1, c.track2);
    EXPECT_TRUE(result.swiped);
    EXPECT_EQ(HexOf(result.reply), c.reply);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(device.armed(), Device::Armed::Nothing);
}

// Replies start with 1B 73 and end with 3F 1C, and track 2 follows a 1D. In "Both", B123 gives 42
// 31 32 33, then come 1D and 31 3D 32 for 1=2. The 1D depends on the mode, not on the data: it
// stays when an armed track 2 is blank (41 1D 3F 1C) and is absent when only track 1 was armed. A
// blank track 1 leaves no trace, so "BothBlankTrack1" answers the same as "Track2".
INSTANTIATE_TEST_SUITE_P(
    Modes, SimulatorDeviceRead,
    ::testing::Values(ReadCase{"Track1", 1, "B123", "1=2", "1B73423132333F1C"},
                      ReadCase{"Track2", 2, "B123", "1=2", "1B731D313D323F1C"},
                      ReadCase{"Both", 3, "B123", "1=2", "1B73423132331D313D323F1C"},
                      ReadCase{"BothBlankTrack1", 3, "", "1=2", "1B731D313D323F1C"},
                      ReadCase{"BothBlankTrack2", 3, "A", "", "1B73411D3F1C"},
                      ReadCase{"Track1Blank", 1, "", "1=2", "1B733F1C"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimulatorDevice, GeneratedCardsAreWellFormedDistinctAndRepeatBySeed) {
    // Both tracks carry the same card number; track 2 adds the expiry.
    const QRegularExpression shape("^\x1BsB([0-9]+)\x1D\\1=[0-9]{4}\\?\x1C$");
    // A fresh device for each call, so that equal results can come only from the seed and not from
    // state left by earlier cards.
    auto swipes = [](quint32 seed) {
        Device device(seed);
        std::vector<QByteArray> replies;
        for (int card = 0; card < 3; ++card) {
            // Each swipe disarms the device, so every card needs its own Read.
            device.Handle(Read(3));
            replies.push_back(device.Swipe().reply);
        }
        return replies;
    };
    const std::vector<QByteArray> first = swipes(7);
    for (const QByteArray& reply : first) {
        // Neither "rp" nor "rq" may appear: the program takes them for status.
        EXPECT_TRUE(shape.match(QString::fromLatin1(reply)).hasMatch()) << HexOf(reply);
        EXPECT_FALSE(reply.contains("rp") || reply.contains("rq")) << HexOf(reply);
    }
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(first[1], first[2]);
    EXPECT_EQ(swipes(7), first);
    EXPECT_NE(swipes(8), first);
}

// ---------------------------------------------------------------- write swipes

TEST(SimulatorDevice, WriteSwipeWritesTheFrameTracks) {
    Device device(1);
    // The bytes have their high bit set, so a conversion to text on the way to the card would
    // show.
    device.Handle(Write(Bytes("C4E3"), ""));
    EXPECT_EQ(device.armed(), Device::Armed::Write);
    // The card's own data do not matter to a write.
    const SwipeResult result = device.SwipeWith("ignored", "ignored");
    EXPECT_TRUE(result.swiped);
    EXPECT_EQ(HexOf(result.reply), "1B7270");
    // Fatal on failure, because the next lines dereference the optional.
    ASSERT_TRUE(result.written);
    EXPECT_EQ(result.written->track1, Bytes("C4E3"));
    EXPECT_EQ(result.written->track2, QByteArray());
    EXPECT_EQ(device.armed(), Device::Armed::Nothing);

    // Written once: a second swipe finds nothing armed.
    EXPECT_FALSE(device.Swipe().swiped);
}

// Both orders are tried, so neither kind of command can simply have priority. In the first, only
// the X of track 1 is answered (58 between 1B 73 and 3F 1C) and the earlier write leaves nothing
// behind.
TEST(SimulatorDevice, LastArmingCommandWins) {
    Device device(1);
    device.Handle(Write("A", "B"));
    device.Handle(Read(1));
    const SwipeResult read = device.SwipeWith("X", "");
    EXPECT_EQ(read.reply, Bytes("1B73583F1C"));
    EXPECT_FALSE(read.written);

    device.Handle(Read(1));
    device.Handle(Write("A", "B"));
    ASSERT_TRUE(device.Swipe().written);
}

// ---------------------------------------------------------------- failures

struct FailCase {
    const char* name;
    // Handled in order before the failure; an empty list leaves the device as it was constructed.
    std::vector<Command> commands;
    // False when nothing was armed, and then the reply is empty too.
    bool swiped;
    QByteArray reply;
};

void PrintTo(const FailCase& c, std::ostream* out) {
    *out << c.name;
}

class SimulatorDeviceFail : public ::testing::TestWithParam<FailCase> {};

TEST_P(SimulatorDeviceFail, AnswersAndDisarms) {
    const FailCase& c = GetParam();
    Device device(1);
    for (const Command& command : c.commands) device.Handle(command);
    const SwipeResult result = device.Fail();
    EXPECT_EQ(result.swiped, c.swiped);
    EXPECT_EQ(HexOf(result.reply), HexOf(c.reply));
    EXPECT_FALSE(result.written);
    EXPECT_EQ(device.armed(), Device::Armed::Nothing);
}

// A failed read and a failed write have different answers, 1B7271 and 1B7231. Reset takes back an
// armed read, so a failure after it goes unanswered, just as on a new device.
INSTANTIATE_TEST_SUITE_P(
    Armed, SimulatorDeviceFail,
    ::testing::Values(FailCase{"Read", {Read(3)}, true, Bytes("1B7271")},
                      FailCase{"Write", {Write("A", "")}, true, Bytes("1B7231")},
                      FailCase{"Nothing", {}, false, {}},
                      FailCase{"AfterReset", {Read(3), Make(Command::Kind::Reset)}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Which of the write swipes succeed, in order.
std::vector<bool> WriteSwipes(Device& device, int count) {
    std::vector<bool> succeeded;
    for (int i = 0; i < count; ++i) {
        // Armed anew each time, since a failed swipe disarms just as a successful one does.
        device.Handle(Write("A", ""));
        const SwipeResult result = device.Swipe();
        // The success reply and the written tracks must come together: a failed write may neither
        // report success nor hand back tracks.
        EXPECT_EQ(result.written.has_value(), result.reply == Device::kWriteSuccessReply);
        succeeded.push_back(result.written.has_value());
    }
    return succeeded;
}

TEST(SimulatorDevice, FailEveryFailsEachKthWriteSwipe) {
    Device device(1);
    device.SetFailEvery(3);
    EXPECT_EQ(WriteSwipes(device, 6), (std::vector<bool>{true, true, false, true, true, false}));
    // Failed swipes by hand and read swipes do not count.
    device.Handle(Write("A", ""));
    device.Fail();
    device.Handle(Read(3));
    device.Swipe();
    // The six swipes above ended a full round of three, so the count starts from zero here. Had
    // either the failure by hand or the read counted, the result would be true, false, true; had
    // both counted, the first write would fail.
    EXPECT_EQ(WriteSwipes(device, 3), (std::vector<bool>{true, true, false}));
}

TEST(SimulatorDevice, FailEveryCountsFromWhenItIsSet) {
    Device device(1);
    device.SetFailEvery(2);
    EXPECT_EQ(WriteSwipes(device, 1), std::vector<bool>{true});
    // Setting the same value again restarts the count. Otherwise the one write already made would
    // count, and the next would fail instead of the one after it.
    device.SetFailEvery(2);
    EXPECT_EQ(WriteSwipes(device, 2), (std::vector<bool>{true, false}));
    // Zero turns the periodic failures off.
    device.SetFailEvery(0);
    EXPECT_EQ(WriteSwipes(device, 4), std::vector<bool>(4, true));
}

TEST(SimulatorDevice, EveryWriteFailsWithFailEveryOne) {
    Device device(1);
    device.SetFailEvery(1);
    EXPECT_EQ(WriteSwipes(device, 2), (std::vector<bool>{false, false}));
}

// ---------------------------------------------------------------- status

TEST(SimulatorDevice, StatusIsAnsweredOnlyWhenIdleAndDoesNotDisarm) {
    Device device(1);
    const Command status = Make(Command::Kind::Status);
    EXPECT_EQ(HexOf(device.Handle(status)), "1B6F");

    // Waiting for a swipe the device stays quiet, and keeps waiting.
    device.Handle(Read(3));
    EXPECT_TRUE(device.Handle(status).isEmpty());
    EXPECT_EQ(device.armed(), Device::Armed::Read);
    device.Handle(Write("A", ""));
    EXPECT_TRUE(device.Handle(status).isEmpty());
    EXPECT_EQ(device.armed(), Device::Armed::Write);

    // Reset disarms, which makes the device answer status requests again.
    device.Handle(Make(Command::Kind::Reset));
    EXPECT_EQ(device.Handle(status), Device::kIdleStatusReply);
    // With the idle status off, even an idle device stays quiet.
    device.SetIdleStatus(false);
    EXPECT_TRUE(device.Handle(status).isEmpty());
    device.SetIdleStatus(true);
    EXPECT_EQ(device.Handle(status), Device::kIdleStatusReply);
}

TEST(SimulatorDevice, UnknownBytesLeaveTheDeviceArmed) {
    Device device(1);
    device.Handle(Read(2));
    // The kind keeps its default; only the skipped bytes are filled in.
    Command unknown;
    unknown.skipped = Bytes("00FF");
    EXPECT_TRUE(device.Handle(unknown).isEmpty());
    EXPECT_EQ(device.armed(), Device::Armed::Read);
}

}  // namespace
