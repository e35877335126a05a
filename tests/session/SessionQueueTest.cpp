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

}  // namespace
}  // namespace kx518
