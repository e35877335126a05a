// The simulated device's command parser: bytes from the program in any
// chunking, commands out in stream order, everything else reported as
// unknown bytes and never lost.

#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <utility>
#include <vector>

#include "kx518sim/CommandParser.h"
#include "kx518sim/Hex.h"

namespace {

using kx518sim::Command;
using kx518sim::CommandParser;

// A command as the simulator's CMD / UNKNOWN events name it.
QString Describe(const Command& command) {
    switch (command.kind) {
        case Command::Kind::Reset:
            return "reset";
        case Command::Kind::Status:
            return "status";
        case Command::Kind::Read:
            // The mode prints as a plain number; the cases below expect 1 for track 1, 2 for track
            // 2 and 3 for both.
            return QString("read %1").arg(command.readMode);
        case Command::Kind::Write:
            // Both tracks are printed every time, and the cases expect "-" for an empty one. That
            // keeps "write 3132 -" and "write - 3132" apart.
            return "write " + kx518sim::TrackHex(command.track1) + " " +
                   kx518sim::TrackHex(command.track2);
        // Leaves the switch rather than returning, so the line after it serves Unknown and the
        // function returns on every path.
        case Command::Kind::Unknown:
            break;
    }
    return "unknown " + kx518sim::Hex(command.skipped);
}

// What one Feed() returns, joined with "; ".
std::string FeedAndDescribe(CommandParser& parser, const QByteArray& bytes) {
    QStringList out;
    // A feed that completes nothing gives an empty list, which joins to "". The cases use that as
    // "no command yet".
    for (const Command& command : parser.Feed(bytes)) out << Describe(command);
    return out.join("; ").toStdString();
}

std::string HexOf(const QByteArray& bytes) {
    return kx518sim::Hex(bytes).toStdString();
}

// One call of Feed() and its outcome. The expected text covers this call alone, not what earlier
// feeds brought.
struct Feed {
    QByteArray bytes;
    std::string expected;  // the commands this feed completes, "" for none
};

struct ParserCase {
    const char* name;
    // Given to one and the same parser in this order, so a later feed can finish what an earlier
    // one began.
    std::vector<Feed> feeds;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of ParserCase.
// Without it a failing case would be printed as raw object bytes.
void PrintTo(const ParserCase& c, std::ostream* out) {
    *out << c.name;
}

// fromHex() skips characters that are not hex digits, so a typing error in a case gives other
// bytes instead of an error.
QByteArray Bytes(const char* hex) {
    return QByteArray::fromHex(hex);
}

// Builds a write frame with all its data in track 1: Frame(2) is 1B 74 41 41 1D 1B 5C. The whole
// is trackBytes + 5 bytes long, so Frame(296) has 301 bytes.
QByteArray Frame(int trackBytes) {
    return Bytes("1B74") + QByteArray(trackBytes, 'A') + Bytes("1D1B5C");
}

class SimulatorCommandParser : public ::testing::TestWithParam<ParserCase> {};

TEST_P(SimulatorCommandParser, TurnsBytesIntoCommands) {
    // Created once per case, outside the loop, because the bytes of an unfinished command must
    // survive from one feed to the next.
    CommandParser parser;
    const ParserCase& c = GetParam();
    for (size_t i = 0; i < c.feeds.size(); ++i) {
        // EXPECT lets the remaining feeds run after a mismatch. As they share the parser, look at
        // the first failing feed number first.
        EXPECT_EQ(FeedAndDescribe(parser, c.feeds[i].bytes), c.feeds[i].expected)
            << "feed " << i << ": " << c.feeds[i].bytes.toHex().toStdString();
    }
}

// In a write, 1D ends track 1 and 1B5C ends the frame, so 1B74 4142 1D 1B5C has an empty track 2.
// LargestFrame, with 296 track bytes, is the counterpart of FrameOneByteTooLong below; a change of
// the limit must move both.
INSTANTIATE_TEST_SUITE_P(
    WholeCommands, SimulatorCommandParser,
    ::testing::Values(
        ParserCase{"Reset", {{Bytes("1B30"), "reset"}}},
        ParserCase{"Status", {{Bytes("1B6A"), "status"}}},
        ParserCase{"ReadTrack1", {{Bytes("1B425D"), "read 1"}}},
        ParserCase{"ReadTrack2", {{Bytes("1B545D"), "read 2"}}},
        ParserCase{"ReadBoth", {{Bytes("1B5D"), "read 3"}}},
        ParserCase{"WriteTrack1", {{Bytes("1B744142431D1B5C"), "write 414243 -"}}},
        ParserCase{"WriteTrack2", {{Bytes("1B741D31321D1B5C"), "write - 3132"}}},
        ParserCase{"WriteBoth", {{Bytes("1B74C4E31D39391D1B5C"), "write C4E3 3939"}}},
        ParserCase{"WriteNothing", {{Bytes("1B741D1B5C"), "write - -"}}},
        // Track data are raw: CR, LF, NUL and high bytes are kept.
        ParserCase{"WriteControlBytes", {{Bytes("1B74410D0A00FF1D1B5C"), "write 410D0A00FF -"}}},
        ParserCase{"ReadCommandAsSent", {{Bytes("1B425D1B6A"), "read 1; status"}}},
        ParserCase{"LargestFrame", {{Frame(296), "write " + HexOf(QByteArray(296, 'A')) + " -"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// An unfinished command must bring no event at all, neither a command nor unknown bytes. The feed
// that completes it may also carry the next one: 5C1B6A closes the write and then gives a status.
INSTANTIATE_TEST_SUITE_P(
    SplitAcrossFeeds, SimulatorCommandParser,
    ::testing::Values(ParserCase{"EscAlone", {{Bytes("1B"), ""}, {Bytes("30"), "reset"}}},
                      ParserCase{"ReadByteByByte",
                                 {{Bytes("1B"), ""}, {Bytes("42"), ""}, {Bytes("5D"), "read 1"}}},
                      ParserCase{"WriteInPieces",
                                 {{Bytes("1B7441"), ""},
                                  {Bytes("421D"), ""},
                                  {Bytes("1B"), ""},
                                  {Bytes("5C1B6A"), "write 4142 -; status"}}},
                      ParserCase{"CommandThenStartOfNext",
                                 {{Bytes("1B301B54"), "reset"}, {Bytes("5D"), "read 2"}}},
                      ParserCase{"FrameEndSplit",
                                 {{Bytes("1B74411D1B"), ""}, {Bytes("5C"), "write 41 -"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Neighbouring unknown bytes come out as a single event, even when they were given up in several
// steps: in 1B42411B30 the ESC is skipped first, then 42 and 41 are stray, and one "unknown
// 1B4241" is expected.
INSTANTIATE_TEST_SUITE_P(
    UnknownBytes, SimulatorCommandParser,
    ::testing::Values(
        ParserCase{"StrayBytesBeforeCommand", {{Bytes("00FF1B30"), "unknown 00FF; reset"}}},
        ParserCase{"StrayBytesAfterCommand", {{Bytes("1B6A0D0A"), "status; unknown 0D0A"}}},
        // Only the ESC of an unknown code is skipped: the next ESC starts
        // a command.
        ParserCase{"UnknownCode", {{Bytes("1B991B30"), "unknown 1B99; reset"}}},
        ParserCase{"DoubleEsc", {{Bytes("1B1B30"), "unknown 1B; reset"}}},
        ParserCase{"ReadWithoutClosingByte", {{Bytes("1B42411B30"), "unknown 1B4241; reset"}}},
        ParserCase{"ReadCutByEsc", {{Bytes("1B541B6A"), "unknown 1B54; status"}}},
        ParserCase{"FrameCutShortByCommand", {{Bytes("1B74411D1B30"), "unknown 1B74411D; reset"}}},
        ParserCase{"FrameWithoutClosingField", {{Bytes("1B74411B5C"), "unknown 1B74411B5C"}}},
        ParserCase{"FrameWithThreeFields",
                   {{Bytes("1B74411D421D431D1B5C1B30"), "unknown 1B74411D421D431D1B5C; reset"}}},
        ParserCase{"FrameOneByteTooLong",
                   {{Frame(297) + Bytes("1B30"), "unknown " + HexOf(Frame(297)) + "; reset"}}},
        // Each feed reports the unknown bytes it saw; none are held back.
        ParserCase{"UnknownInEachFeed",
                   {{Bytes("00"), "unknown 00"}, {Bytes("01"), "unknown 01"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A frame that never ends must not grow the buffer without bound: once it
// is too long for the device, what came so far is reported and dropped.
TEST(SimulatorCommandParserLimits, EndlessFrameIsDroppedNotBuffered) {
    CommandParser parser;
    // Two bytes longer than kMaxFrameSize because of the 1B74 in front, and without an end, so the
    // parser has to give it up within this feed.
    const QByteArray start = Bytes("1B74") + QByteArray(CommandParser::kMaxFrameSize, 'A');
    EXPECT_EQ(FeedAndDescribe(parser, start), "unknown " + HexOf(start));
    // With the frame given up, these are stray bytes and no longer track data, so they are
    // reported at once.
    EXPECT_EQ(FeedAndDescribe(parser, QByteArray(1000, 'A')),
              "unknown " + HexOf(QByteArray(1000, 'A')));
    EXPECT_EQ(FeedAndDescribe(parser, Bytes("1B30")), "reset");
}

TEST(SimulatorCommandParserLimits, TooLongFrameIsRefusedHoweverItIsChunked) {
    const QByteArray frame = Frame(297);
    CommandParser parser;
    std::vector<std::string> out;
    // One byte per feed, 304 in all: the 302 of the frame and the two of the reset. The length
    // limit must not depend on seeing the frame in one piece.
    for (char byte : frame + Bytes("1B30")) {
        std::string fed = FeedAndDescribe(parser, QByteArray(1, byte));
        if (!fed.empty()) out.push_back(std::move(fed));
    }
    // Has to be an ASSERT, since back() and pop_back() need a non-empty vector.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "reset");
    out.pop_back();
    // Every byte of the frame is reported, in order, and nothing else.
    std::string unknown;
    for (const std::string& line : out) {
        // rfind() with position 0 tests for a prefix. The 8 cut off below is the length of
        // "unknown ".
        ASSERT_EQ(line.rfind("unknown ", 0), 0u) << line;
        unknown += line.substr(8);
    }
    // Compares the joined bytes only; into how many events the parser divides them is left open.
    EXPECT_EQ(unknown, HexOf(frame));
}

TEST(SimulatorCommandParserLimits, ClearDropsAnUnfinishedCommand) {
    CommandParser parser;
    EXPECT_EQ(FeedAndDescribe(parser, Bytes("1B7441")), "");
    parser.Clear();
    // Had the 1B7441 been kept, these bytes would complete it and give "write 41 -". After Clear()
    // they are strays.
    EXPECT_EQ(FeedAndDescribe(parser, Bytes("1D1B5C")), "unknown 1D1B5C");
    EXPECT_EQ(FeedAndDescribe(parser, Bytes("1B6A")), "status");
}

}  // namespace
