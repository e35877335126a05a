// The card session on a line that queues its commands, as the window's does:
// a command leaves only once the device has had its quiet after the one
// before, and replies, presses and ticks are handled meanwhile. Whatever the
// session asked for and then moved past must never reach the device late: a
// retry frame queued behind a reset, once its card is written, would make the
// device write that card again at the next swipe.

#include <gtest/gtest.h>

#include <QStringList>
#include <ostream>
#include <vector>

#include "device/Cp936.h"
#include "session/SessionFakes.h"

namespace kx518 {
namespace {

QString Frame(const char* track1) {
    return QStringLiteral("1B74") +
           QString::fromLatin1(ToCp936(QString::fromUtf8(track1)).toHex().toUpper()) +
           QStringLiteral("1D1B5C");
}

const QString kReset = QStringLiteral("1B30");
const QString kStatus = QStringLiteral("1B6A");
const QString kRead1 = QStringLiteral("1B425D1B6A");
const char kSuccess[] = "1B7270";
const char kFailure[] = "1B7271";

struct QueueRow {
    const char* name;
    bool consecutive;
    const char* runCount;
    std::vector<const char*> script;  // steps of SessionRig::Run
    QStringList onTheLine;            // every command that reached the device, in order
    QStringList log;
    bool armed;
};

void PrintTo(const QueueRow& row, std::ostream* out) {
    *out << row.name;
}

class SessionQueue : public ::testing::TestWithParam<QueueRow> {};

TEST_P(SessionQueue, NothingQueuedOutlivesWhatAskedForIt) {
    const QueueRow& row = GetParam();
    SessionRig rig;
    rig.line.queue = true;
    rig.panel.Type(1, QStringLiteral("NO.01"));
    rig.panel.SetTrackBox(1, true);
    if (row.consecutive) {
        rig.panel.SetAutoIncrementBox(1, true);
        rig.panel.runCount = QString::fromLatin1(row.runCount);
    }
    rig.Run(row.script);
    // The line runs dry: what is still queued goes out.
    for (int i = 0; i < 10; ++i) rig.Run({"settle"});

    EXPECT_EQ(rig.line.sent, row.onTheLine);
    EXPECT_EQ(rig.panel.log, row.log);
    EXPECT_EQ(rig.session.Armed(), row.armed);
}

INSTANTIATE_TEST_SUITE_P(Session, SessionQueue,
                         ::testing::Values(
                             // A failure's reset is still settling when the success of the card
                             // arrives (the device answered twice): the retry frame behind the
                             // reset is dropped, and a run's next frame goes out instead. A
                             // write that ends there resets the device once more, as the retry
                             // might have left.
                             QueueRow{"RetryOfAWrittenCardIsDropped",
                                      false,
                                      "1",
                                      {"write", "settle", kFailure, "hold", kSuccess},
                                      {Frame("NO.01"), kReset, kReset},
                                      {QStringLiteral("磁道1卡号:NO.01")},
                                      false},
                             QueueRow{"RunGoesOnWithTheNextCardNotTheRetry",
                                      true,
                                      "2",
                                      {"write", "settle", kFailure, "hold", kSuccess},
                                      {Frame("NO.01"), kReset, Frame("NO.02")},
                                      {QStringLiteral("磁道1卡号:NO.01")},
                                      true},
                             // A frame still queued behind a status poll when Reset is pressed
                             // never reaches the device; the reset does.
                             QueueRow{"ResetPressedWhileTheRetryWaits",
                                      false,
                                      "1",
                                      {"write", "settle", kFailure, "hold", "reset"},
                                      {Frame("NO.01"), kReset, kReset},
                                      {},
                                      false},
                             // Read pressed while the write's frame waits behind a poll: the
                             // frame is not sent after the read command.
                             QueueRow{"ReadPressedWhileAFrameWaits",
                                      false,
                                      "1",
                                      {"write", "tick", "settle", kFailure, "hold", "read"},
                                      {Frame("NO.01"), kStatus, kReset, kRead1},
                                      {},
                                      true},
                             // Polls of ticks queue up behind a slow command; those still queued
                             // when the card is written have nothing left to ask.
                             QueueRow{"PollsLeftAtTheEndAreDropped",
                                      false,
                                      "1",
                                      {"write", "tick", "tick", "settle", kSuccess},
                                      {Frame("NO.01"), kStatus},
                                      {QStringLiteral("磁道1卡号:NO.01")},
                                      false}),
                         [](const ::testing::TestParamInfo<QueueRow>& info) {
                             return std::string(info.param.name);
                         });

// Replies judged against the frame on the line. A frame leaves once the line
// is free (after "settle", the quiet of the command before); what the device
// answers before then answers the frame before.
// "retype" types NO.09 into the memo, as the operator does before pressing
// Write again.
struct FrameRow {
    const char* name;
    bool consecutive;
    std::vector<const char*> script;
    QStringList log;
    QStringList records;  // the card ledger's records, in order
};

void PrintTo(const FrameRow& row, std::ostream* out) {
    *out << row.name;
}

class FrameOnTheLine : public ::testing::TestWithParam<FrameRow> {};

TEST_P(FrameOnTheLine, EveryCardInTheLogIsACardTheDeviceWrote) {
    const FrameRow& row = GetParam();
    SessionRig rig;
    rig.line.queue = true;
    rig.panel.Type(1, QStringLiteral("NO.01"));
    rig.panel.SetTrackBox(1, true);
    if (row.consecutive) {
        rig.panel.SetAutoIncrementBox(1, true);
        rig.panel.runCount = QStringLiteral("3");
    }
    for (const char* step : row.script) {
        if (QByteArray(step) == "retype") {
            rig.panel.Type(1, QStringLiteral("NO.09"));
        } else {
            rig.Run({step});
        }
    }
    EXPECT_EQ(rig.panel.log, row.log);
    EXPECT_EQ(rig.records.records, row.records);
}

const QString kCard1 = QStringLiteral("磁道1卡号:NO.01");
const QString kCard2 = QStringLiteral("磁道1卡号:NO.02");
const QString kCard9 = QStringLiteral("磁道1卡号:NO.09");

INSTANTIATE_TEST_SUITE_P(
    Session, FrameOnTheLine,
    ::testing::Values(
        // The device says its success twice before the run's next frame
        // left (it waits behind a poll): one card. The next success is the
        // next card's.
        FrameRow{"RepeatedSuccessIsOneCard",
                 true,
                 {"write", "settle", "tick", kSuccess, kSuccess, "settle", kSuccess},
                 {kCard1, kCard2},
                 {QStringLiteral("sent 1 ") + kCard1, QStringLiteral("written 1"),
                  QStringLiteral("sent 2 ") + kCard2, QStringLiteral("written 2"),
                  QStringLiteral("sent 3 磁道1卡号:NO.03")}},
        // Write pressed again before the swipe: once the new
        // frame with no success for the first, that card was not written.
        FrameRow{"SupersededCardIsNotWritten",
                 false,
                 {"write", "settle", "retype", "write", "settle", kSuccess},
                 {kCard9},
                 {QStringLiteral("sent 1 ") + kCard1, QStringLiteral("sent 2 ") + kCard9,
                  QStringLiteral("not written 1"), QStringLiteral("written 2")}},
        // The swipe races the new press: the new frame waits behind a poll
        // when the success comes. The card is the one the device held.
        FrameRow{"SwipeBeforeTheNewFrameLeftIsTheCardBefore",
                 false,
                 {"write", "settle", "tick", "retype", "write", kSuccess, "settle", "settle"},
                 {kCard1},
                 {QStringLiteral("sent 1 ") + kCard1, QStringLiteral("sent 2 ") + kCard9,
                  QStringLiteral("written 1")}},
        // The port closes before the new frame left: a swipe may
        // have written the first card, its answer lost. Both stay open.
        FrameRow{"ClosedBeforeTheNewFrameLeftLeavesBothOpen",
                 false,
                 {"write", "settle", "tick", "retype", "write", "close"},
                 {},
                 {QStringLiteral("sent 1 ") + kCard1, QStringLiteral("sent 2 ") + kCard9}},
        // The first bytes of a success come before the new
        // frame and the rest after: either card may be the written one.
        FrameRow{"SuccessAcrossTheFramesLeavingLeavesBothOpen",
                 false,
                 {"write", "settle", "tick", "retype", "write", "1B72", "settle", "settle", "70"},
                 {},
                 {QStringLiteral("sent 1 ") + kCard1, QStringLiteral("sent 2 ") + kCard9}}),
    [](const ::testing::TestParamInfo<FrameRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx518
