// The card state machine against a fake line, panel and timers: a press, then
// a script of reply chunks, ticks and hold expiries in; the bytes sent, the
// texts shown, the log and the timers out. No window, no pseudo-terminal and
// no clock, so nothing here can race.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "device/Cp936.h"
#include "operations/CardSession.h"
#include "operations/CardTexts.h"
#include "session/SessionFakes.h"

namespace kx518 {

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kArmed = texts::SwipeToWrite();
const QString kWritten = texts::Written();
const QString kWriteFailed = texts::WriteFailed();
const QString kNoStep = texts::NoStep();
const QString kNoData = texts::NoData();
const QString kNoNumber = texts::NoTrailingNumber();
const QString kReadDone = texts::ReadDone();
const QString kReadFailed = texts::ReadFailed();

QString Frame(const char* track1, const char* track2 = nullptr) {
    QString frame = QStringLiteral("1B74");
    if (track1) frame += QString::fromLatin1(ToCp936(QString::fromUtf8(track1)).toHex().toUpper());
    frame += QStringLiteral("1D");
    if (track2)
        frame += QString::fromLatin1(ToCp936(QString::fromUtf8(track2)).toHex().toUpper()) + "1D";
    return frame + QStringLiteral("1B5C");
}

// --- Writing typed data ---

struct WriteRow {
    const char* name;
    const char* track1;  // nullptr: unticked
    const char* track2;
    bool consecutive;  // on every ticked track, step 1
    const char* runCount;
    std::vector<const char*> script;
    QStringList sent;
    QString hint;
    QStringList log;
    QStringList notices;
    bool waitRunning;
    QString track1After;
};
void PrintTo(const WriteRow& row, std::ostream* os) {
    *os << row.name;
}

class SessionWrite : public ::testing::TestWithParam<WriteRow> {};

TEST_P(SessionWrite, SendsShowsAndLogs) {
    const WriteRow& row = GetParam();
    SessionRig rig;
    for (int n = 1; n <= 2; ++n) {
        const char* text = n == 1 ? row.track1 : row.track2;
        if (text == nullptr) continue;
        rig.panel.track(n).ticked = true;
        rig.panel.track(n).text = QString::fromUtf8(text);
        rig.panel.track(n).autoIncrement = row.consecutive;
    }
    rig.panel.runCount = QString::fromLatin1(row.runCount);

    rig.session.WritePressed();
    rig.Run(row.script);

    EXPECT_EQ(rig.line.sent, row.sent);
    EXPECT_EQ(rig.panel.writeHint, row.hint);
    EXPECT_EQ(rig.panel.log, row.log);
    EXPECT_EQ(rig.panel.notices, row.notices);
    EXPECT_EQ(rig.timers.wait, row.waitRunning);
    EXPECT_FALSE(rig.timers.hold);
    if (row.track1 != nullptr) {
        EXPECT_EQ(rig.panel.track(1).text, row.track1After);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionWrite,
    ::testing::Values(
        WriteRow{"RegularWriteLogsTheCard",
                 "123",
                 nullptr,
                 false,
                 "1",
                 {"1B7270"},
                 {Frame("123")},
                 kWritten,
                 {"磁道1卡号:123"},
                 {},
                 false,
                 "123"},
        WriteRow{"SuccessInTwoPiecesIsOneCard",
                 "123",
                 nullptr,
                 false,
                 "1",
                 {"1B72", "70"},
                 {Frame("123")},
                 kWritten,
                 {"磁道1卡号:123"},
                 {},
                 false,
                 "123"},
        WriteRow{"SuccessInThreePiecesIsOneCard",
                 "123",
                 nullptr,
                 false,
                 "1",
                 {"1B", "72", "70"},
                 {Frame("123")},
                 kWritten,
                 {"磁道1卡号:123"},
                 {},
                 false,
                 "123"},
        WriteRow{"StrayBytesReadBeforeTheSuccessAreNoFailure",
                 "123",
                 nullptr,
                 false,
                 "1",
                 {"550055", "1B7270"},
                 {Frame("123")},
                 kWritten,
                 {"磁道1卡号:123"},
                 {},
                 false,
                 "123"},
        WriteRow{"FirstPieceWaitsForItsRestHoweverLong",
                 "123",
                 nullptr,
                 false,
                 "1",
                 {"1B72", "tick", "tick", "70"},
                 {Frame("123"), "1B6A", "1B6A"},
                 kWritten,
                 {"磁道1卡号:123"},
                 {},
                 false,
                 "123"},
        WriteRow{"DeviceFailureAnswerRetriesTheSameCard",
                 "123",
                 nullptr,
                 false,
                 "1",
                 {"1B72", "31", "hold"},
                 {Frame("123"), "1B30", Frame("123")},
                 kWriteFailed,
                 {},
                 {},
                 true,
                 "123"},
        WriteRow{"NoiseIsAFailedWrite",
                 "123",
                 nullptr,
                 false,
                 "1",
                 {"55", "hold", "00FF", "hold", "1B7270"},
                 {Frame("123"), "1B30", Frame("123"), "1B30", Frame("123"), "1B30"},
                 kWritten,
                 {"磁道1卡号:123"},
                 {},
                 false,
                 "123"},
        WriteRow{"StatusAnswerIsAFailedWrite",
                 "123",
                 nullptr,
                 false,
                 "1",
                 {"1B6F", "hold"},
                 {Frame("123"), "1B30", Frame("123")},
                 kWriteFailed,
                 {},
                 {},
                 true,
                 "123"},
        WriteRow{"FailureAnswerRetriesTheSameCard",
                 "123",
                 nullptr,
                 false,
                 "1",
                 {"1B7231", "hold"},
                 {Frame("123"), "1B30", Frame("123")},
                 kWriteFailed,
                 {},
                 {},
                 true,
                 "123"},
        WriteRow{"TickPollsTheDevice",
                 "123",
                 nullptr,
                 false,
                 "1",
                 {"tick"},
                 {Frame("123"), "1B6A"},
                 kArmed,
                 {},
                 {},
                 true,
                 "123"},
        WriteRow{"ConsecutiveRunOfThree",
                 "NO.0098",
                 nullptr,
                 true,
                 "3",
                 {"1B7270", "1B7270", "1B7270"},
                 {Frame("NO.0098"), Frame("NO.0099"), Frame("NO.0100")},
                 QStringLiteral("写卡提示信息:3次写成功,写卡完毕！"),
                 {"磁道1卡号:NO.0098", "磁道1卡号:NO.0099", "磁道1卡号:NO.0100"},
                 {},
                 false,
                 "NO.0101"},
        WriteRow{"BothTracksInOneFrame",
                 "AB",
                 "12",
                 false,
                 "1",
                 {"1B7270"},
                 {Frame("AB", "12")},
                 kWritten,
                 {"磁道1卡号:AB", "磁道2卡号:12"},
                 {},
                 false,
                 "AB"},
        WriteRow{"ChineseTextGoesOutInCodePage936",
                 "卡号1",
                 nullptr,
                 false,
                 "1",
                 {},
                 {"1B74BFA8BAC5311D1B5C"},
                 kArmed,
                 {},
                 {},
                 true,
                 "卡号1"},
        WriteRow{"TextWithoutANumberEndsTheRunWithOneNotice",
                 "ABC",
                 nullptr,
                 true,
                 "3",
                 {"1B7270", "tick", "1B6F", "1B6F"},
                 {Frame("ABC")},
                 kWritten,
                 {"磁道1卡号:ABC"},
                 {kNoNumber},
                 false,
                 ""},
        WriteRow{"UnencodableTextIsRefused",
                 "NO.ä1",
                 nullptr,
                 false,
                 "1",
                 {},
                 {},
                 "",
                 {},
                 {QStringLiteral("磁道1数据中的字符“ä”无法写入磁卡,请修改写卡内容")},
                 false,
                 "NO.ä1"},
        WriteRow{
            "EmptyMemoIsRefused", "", nullptr, false, "1", {}, {}, "", {}, {kNoData}, false, ""},
        WriteRow{"ControlByteInTheMemoIsRefused",
                 "R6\x1D"
                 "59",
                 nullptr,
                 false,
                 "1",
                 {},
                 {},
                 "",
                 {},
                 {texts::TypedControlByte(1)},
                 false,
                 "R6\x1D"
                 "59"}),
    [](const ::testing::TestParamInfo<WriteRow>& info) { return std::string(info.param.name); });

TEST(Session, StepThatIsNotANumberIsRefusedAtTheWritePress) {
    SessionRig rig;
    rig.panel.track(1) = {true, QStringLiteral("NO.1"), true, QStringLiteral("ABC"), false, {}};
    rig.session.WritePressed();
    EXPECT_EQ(rig.panel.notices, QStringList{kNoStep});
    EXPECT_EQ(rig.panel.lastFocus, Field::Track1Step);
    EXPECT_TRUE(rig.line.sent.isEmpty());
    EXPECT_FALSE(rig.timers.wait);
}

TEST(Session, RunCountThatIsNotANumberIsRefusedAtTheWritePress) {
    SessionRig rig;
    rig.panel.track(2) = {true, QStringLiteral("1001"), true, QStringLiteral("1"), false, {}};
    rig.panel.runCount = QStringLiteral("abc");
    rig.session.WritePressed();
    EXPECT_EQ(rig.panel.notices, QStringList{texts::NoRunCount()});
    EXPECT_EQ(rig.panel.lastFocus, Field::RunCount);
    EXPECT_TRUE(rig.line.sent.isEmpty());
}

// A typed track beside a data-file track without a chosen file: the typed
// builder has its frame, the data-file builder refuses. No card may go
// through after that notice, and replies while it is up arm nothing.
TEST(Session, RefusalOfEitherBuilderAtTheWritePressSendsNothing) {
    SessionRig rig;
    rig.panel.track(1) = {true, QStringLiteral("A"), false, QStringLiteral("1"), false, {}};
    rig.panel.track(2) = {true, QStringLiteral("B"), false, QStringLiteral("1"), true, {}};
    int sentWhileOpen = -1;
    rig.panel.whileNoticeOpen = [&] {
        rig.Run({"1B6F", "tick"});
        sentWhileOpen = rig.line.sent.size();
    };
    rig.session.WritePressed();

    EXPECT_EQ(rig.panel.notices,
              QStringList{QStringLiteral("没有选择文件名,请按浏览按钮选择文件名")});
    EXPECT_EQ(sentWhileOpen, 0);
    EXPECT_TRUE(rig.line.sent.isEmpty());
    EXPECT_FALSE(rig.session.Armed());
    EXPECT_FALSE(rig.timers.wait);
}

TEST(Session, NothingIsArmedOrSentWhileANoticeOfTheReplyHandlingIsUp) {
    SessionRig rig;
    rig.panel.track(1) = {true, QStringLiteral("NO.1"), true, QStringLiteral("1"), false, {}};
    rig.panel.runCount = QStringLiteral("3");
    rig.session.WritePressed();
    bool armedWhileOpen = true;
    int sentWhileOpen = -1;
    rig.panel.whileNoticeOpen = [&] {
        armedWhileOpen = rig.timers.wait || rig.timers.hold || rig.session.Armed();
        const int before = rig.line.sent.size();
        rig.Run({"tick", "1B6F", "tick", "1B6F", "1B72", "hold"});
        sentWhileOpen = rig.line.sent.size() - before;
    };
    // A failed write with the memo emptied meanwhile: the device is reset,
    // and the empty memo gives no card to send again.
    rig.panel.track(1).text.clear();
    rig.Run({"1B7231", "hold"});
    ASSERT_EQ(rig.line.sent, (QStringList{Frame("NO.1"), "1B30"}));

    EXPECT_TRUE(rig.panel.log.isEmpty());
    EXPECT_EQ(rig.panel.notices, QStringList{kNoData});
    EXPECT_FALSE(armedWhileOpen);
    EXPECT_EQ(sentWhileOpen, 0);
    // After the box nothing is armed either: answers change nothing.
    rig.Run({"1B6F", "1B7270", "tick"});
    EXPECT_EQ(rig.line.sent.size(), 2);
    EXPECT_TRUE(rig.panel.log.isEmpty());
}

TEST(Session, WaitRunsOutAfterTwentyTicksWithOneReset) {
    SessionRig rig;
    rig.panel.track(2) = {true, QStringLiteral("5"), false, QStringLiteral("1"), false, {}};
    rig.session.ReadPressed();
    for (int i = 0; i < 20; ++i) rig.session.Tick();
    EXPECT_EQ(rig.panel.waitCount, QStringLiteral("20"));
    rig.session.Tick();
    EXPECT_EQ(rig.line.sent, (QStringList{"1B545D1B6A", "1B30"}));
    EXPECT_EQ(rig.panel.waitCount, QStringLiteral("00"));
    EXPECT_FALSE(rig.timers.wait);
    EXPECT_FALSE(rig.session.Armed());
    // The read is over: a reply now shows nothing and arms nothing.
    rig.Run({"1B731D35363F1C"});
    EXPECT_EQ(rig.panel.track(2).text, QString());
    EXPECT_EQ(rig.line.sent.size(), 2);
}

// --- Reading ---

struct ReadRow {
    const char* name;
    bool track1, track2;
    std::vector<const char*> chunks;
    QString memo1, memo2, hint;
};
void PrintTo(const ReadRow& row, std::ostream* os) {
    *os << row.name;
}

class SessionRead : public ::testing::TestWithParam<ReadRow> {};

TEST_P(SessionRead, ShowsTheCardAndReadsAgain) {
    const ReadRow& row = GetParam();
    SessionRig rig;
    rig.panel.track(1).ticked = row.track1;
    rig.panel.track(2).ticked = row.track2;
    rig.session.ReadPressed();
    const QString command = rig.line.sent.value(0);
    rig.Run(row.chunks);

    EXPECT_EQ(rig.panel.track(1).text, row.memo1);
    EXPECT_EQ(rig.panel.track(2).text, row.memo2);
    EXPECT_EQ(rig.panel.readHint, row.hint);
    EXPECT_EQ(rig.line.sent, (QStringList{command, command}));
    EXPECT_TRUE(rig.timers.wait);
    EXPECT_FALSE(rig.timers.hold);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionRead,
    ::testing::Values(ReadRow{"TrackOneInPieces",
                              true,
                              false,
                              {"1B73", "3132", "33343F", "1C"},
                              "1234",
                              "",
                              kReadDone},
                      ReadRow{
                          "BothTracks", true, true, {"1B7341421D37383F1C"}, "AB", "78", kReadDone},
                      ReadRow{"StrayBytesBeforeTheReplyAreNoData",
                              true,
                              true,
                              {"21D0", "1B7341421D37383F1C"},
                              "AB",
                              "78",
                              kReadDone},
                      ReadRow{"TrackTwoAfterStrayBytes",
                              false,
                              true,
                              {"31B731D0", "1B731D35363F1C"},
                              "",
                              "56",
                              kReadDone},
                      ReadRow{"ReadError", true, false, {"1B7271"}, "", "", kReadFailed},
                      // Its first bytes wait for the rest across a quiet line.
                      ReadRow{"ReadErrorInPiecesAcrossTheHold",
                              true,
                              false,
                              {"1B72", "hold", "71"},
                              "",
                              "",
                              kReadFailed},
                      // Noise that begins like a reply (ESC s ...) before the
                      // card's answer: its bytes are no card data.
                      ReadRow{"NoiseStartingLikeAReplyIsNoData",
                              true,
                              true,
                              {"1B73FF551D1C", "1B73523635391D343631363F1C"},
                              "R659",
                              "4616",
                              kReadDone}),
    [](const ::testing::TestParamInfo<ReadRow>& info) { return std::string(info.param.name); });

// The sequence that once put line noise onto a card: a read of both tracks,
// noise beginning like a reply, the swipe's whole answer, then Write with
// the memos as they stand. No byte below 0x20 may reach the card.
TEST(Session, NoiseBeforeAReadNeverReachesACard) {
    SessionRig rig;
    rig.panel.track(1).ticked = true;
    rig.panel.track(2).ticked = true;
    rig.session.ReadPressed();
    rig.Run({"1B73FF551D1C", "1B73523635391D343631363F1C"});
    rig.session.WritePressed();
    ASSERT_FALSE(rig.line.sent.isEmpty());
    const QString frame = rig.line.sent.constLast();
    EXPECT_TRUE(frame == Frame("R659", "4616") || !rig.panel.notices.isEmpty())
        << frame.toStdString();
    for (const QString& sent : rig.line.sent) {
        if (!sent.startsWith(QStringLiteral("1B74"))) continue;
        const QByteArray bytes = QByteArray::fromHex(sent.toLatin1());
        const QList<QByteArray> fields = bytes.mid(2, bytes.size() - 4).split('\x1D');
        for (const QByteArray& field : fields) {
            for (const char byte : field)
                EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << sent.toStdString();
        }
    }
}

// The waits the device protocol fixes: the program's defaults, which the
// tests shorten through ProtocolTiming() and must never drift.
TEST(Session, ProtocolTimingKeepsTheDevicesWaits) {
    using std::chrono::milliseconds;
    const Timing shipped;
    const struct {
        const char* name;
        milliseconds value, expected;
    } rows[] = {
        {"tick of the wait timer", shipped.tick, milliseconds(1000)},
        {"hold for the rest of a reply", shipped.incompleteReplyPause, milliseconds(100)},
        {"quiet after a command has left", shipped.drainSettle, milliseconds(200)},
        {"late window for a success", shipped.lateSuccessWindow, milliseconds(5000)},
        {"pause before the port opens again", shipped.reopenPause, milliseconds(50)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.count(), row.expected.count());
    }
    EXPECT_EQ(kWaitTimeoutTicks, 20);
}

// Every command that arms the device starts a full wait of 20 ticks, the
// 21st resets: the first card's, the next card of a run after a success,
// a failed card's retry, and the next read after a card was read. The hold
// waits as long as the timing says.
TEST(Session, EveryArmingStartsAFullWait) {
    struct Row {
        const char* name;
        bool read;
        std::vector<const char*> before;  // after the press, ending in the arming event
    };
    const Row rows[] = {
        {"the press", false, {}},
        {"the next card of a run", false, {"tick", "tick", "tick", "tick", "tick", "1B7270"}},
        {"a failed card's retry",
         false,
         {"tick", "tick", "tick", "tick", "tick", "1B7231", "hold"}},
        {"the next read", true, {"tick", "tick", "tick", "tick", "tick", "1B7341423F1C"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig rig;
        rig.timing.incompleteReplyPause = std::chrono::milliseconds(100);
        rig.panel.track(1) = {true, QStringLiteral("NO.1"), true, QStringLiteral("1"), false, {}};
        rig.panel.runCount = QStringLiteral("3");
        if (row.read) {
            rig.session.ReadPressed();
        } else {
            rig.session.WritePressed();
        }
        rig.Run(row.before);
        if (QByteArray(row.before.empty() ? "" : row.before.back()) == "hold") {
            EXPECT_EQ(rig.timers.holdPause.count(), 100);
        }
        int ticks = 0;
        while (rig.session.Armed() && ticks < 40) {
            rig.session.Tick();
            ++ticks;
            // The label shows the new wait's count from its first tick.
            if (ticks == 1) {
                EXPECT_EQ(rig.panel.waitCount, QStringLiteral("1"));
            }
        }
        EXPECT_EQ(ticks, 21);
        EXPECT_EQ(rig.line.sent.constLast(), QStringLiteral("1B30"));
    }
}

// --- Ends of an operation ---

// Close, a reopen through the open button and Exit let go of a port whose
// device may be armed: it is reset while the line is still open, or the
// next swipe writes a card no log holds.
TEST(Session, LettingGoOfThePortResetsAnArmedDeviceFirst) {
    struct Row {
        const char* name;
        bool write;
        void (CardSession::*letGo)();
    };
    const Row rows[] = {
        {"close during a write", true, &CardSession::PortClosed},
        {"close during a read", false, &CardSession::PortClosed},
        {"exit during a write", true, &CardSession::ExitPressed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig rig;
        rig.panel.track(1) = {true, QStringLiteral("NO.1"), false, QStringLiteral("1"), false, {}};
        if (row.write) {
            rig.session.WritePressed();
        } else {
            rig.session.ReadPressed();
        }
        (rig.session.*row.letGo)();
        ASSERT_EQ(rig.line.sent.size(), 2);
        EXPECT_EQ(rig.line.sent.constLast(), QStringLiteral("1B30"));
        EXPECT_FALSE(rig.session.Armed());
        EXPECT_FALSE(rig.timers.wait);
        // The line is lost, not closed by the program: nothing can be sent.
        rig.session.WritePressed();
        rig.line.open = false;
        rig.session.PortClosed();
        EXPECT_TRUE(rig.line.sentWhileClosed.isEmpty());
    }
}

// A press refused while a write is armed: the device is reset before the
// box opens, and a success that comes while the operator reads the box is
// the card that was sent: logged, and nothing is armed behind the box.
TEST(Session, RefusedPressResetsBeforeItsBoxAndKeepsTheCardOnTheCounter) {
    SessionRig rig;
    rig.panel.track(1) = {true, QStringLiteral("NO.1"), true, QStringLiteral("1"), false, {}};
    rig.panel.runCount = QStringLiteral("3");
    rig.session.WritePressed();
    QStringList sentWhenTheBoxOpened;
    bool armedBehindTheBox = true;
    rig.panel.whileNoticeOpen = [&] {
        sentWhenTheBoxOpened = rig.line.sent;
        rig.Run({"1B72", "70", "tick"});
        armedBehindTheBox = rig.session.Armed() || rig.timers.wait;
    };
    rig.panel.track(1).step.clear();
    rig.session.WritePressed();

    EXPECT_EQ(rig.panel.notices, QStringList{kNoStep});
    EXPECT_EQ(sentWhenTheBoxOpened, (QStringList{Frame("NO.1"), "1B30"}));
    EXPECT_EQ(rig.panel.log, QStringList{"磁道1卡号:NO.1"});
    EXPECT_EQ(rig.panel.track(1).text, QStringLiteral("NO.2"));
    EXPECT_FALSE(armedBehindTheBox);
    EXPECT_EQ(rig.line.sent, (QStringList{Frame("NO.1"), "1B30"}));
}

// Each way an operation can end, then hostile input: nothing may go out and
// nothing may be logged, whatever arrives afterwards.
struct EndRow {
    const char* name;
    bool consecutive;                 // a run of 5 on card track 1, else one typed card
    std::vector<const char*> script;  // after the press; "reset", "close" are presses
    QStringList sent;                 // after the press's frame
    QStringList log;
};
void PrintTo(const EndRow& row, std::ostream* os) {
    *os << row.name;
}

class SessionEnd : public ::testing::TestWithParam<EndRow> {};

TEST_P(SessionEnd, NothingStaysArmed) {
    const EndRow& row = GetParam();
    SessionRig rig;
    rig.panel.track(1) = {
        true, QStringLiteral("NO.01"), row.consecutive, QStringLiteral("1"), false, {}};
    rig.panel.runCount = QStringLiteral("5");
    rig.session.WritePressed();
    for (const char* step : row.script) {
        if (QByteArray(step) == "reset") {
            rig.session.ResetPressed();
        } else if (QByteArray(step) == "close") {
            rig.line.open = false;
            rig.session.PortClosed();
        } else {
            rig.Run({step});
        }
    }
    EXPECT_FALSE(rig.session.Armed());
    EXPECT_FALSE(rig.timers.wait);
    EXPECT_FALSE(rig.timers.hold);
    // Answers, stray bytes, the late window closed: nothing moves.
    const qsizetype sentBefore = rig.line.sent.size();
    rig.timers.now += std::chrono::seconds(10);
    rig.line.open = true;
    rig.Run({"1B6F", "55", "hold", "1B7231", "hold", "tick"});
    EXPECT_EQ(rig.line.sent.size(), sentBefore);
    rig.line.sent.removeFirst();
    EXPECT_EQ(rig.line.sent, row.sent);
    EXPECT_EQ(rig.panel.log, row.log);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionEnd,
    ::testing::Values(
        EndRow{
            "RegularWriteThenStatusAnswerAndStrayByte", false, {"1B7270"}, {}, {"磁道1卡号:NO.01"}},
        EndRow{"RunOfFiveEndsAfterItsFifthCard",
               true,
               {"1B7270", "1B7270", "1B7270", "1B7270", "1B7270"},
               {Frame("NO.02"), Frame("NO.03"), Frame("NO.04"), Frame("NO.05")},
               {"磁道1卡号:NO.01", "磁道1卡号:NO.02", "磁道1卡号:NO.03", "磁道1卡号:NO.04",
                "磁道1卡号:NO.05"}},
        EndRow{"ResetStopsARun",
               true,
               {"1B7270", "reset"},
               {Frame("NO.02"), "1B30"},
               {"磁道1卡号:NO.01"}},
        EndRow{
            "ResetInsideTheHoldSendsNothingMore", true, {"1B7231", "reset", "hold"}, {"1B30"}, {}},
        EndRow{"CloseInsideTheHoldSendsNothing", false, {"55", "close", "hold"}, {}, {}},
        EndRow{
            "TimeoutEndsTheRun",
            true,
            {"tick", "tick", "tick", "tick", "tick", "tick", "tick", "tick", "tick", "tick", "tick",
             "tick", "tick", "tick", "tick", "tick", "tick", "tick", "tick", "tick", "tick"},
            {"1B6A", "1B6A", "1B6A", "1B6A", "1B6A", "1B6A", "1B6A", "1B6A", "1B6A", "1B6A", "1B6A",
             "1B6A", "1B6A", "1B6A", "1B6A", "1B6A", "1B6A", "1B6A", "1B6A", "1B6A", "1B30"},
            {}}),
    [](const ::testing::TestParamInfo<EndRow>& info) { return std::string(info.param.name); });

// A success after the wait ran out is the card on the counter: logged, and
// the run moves past it, so the next press does not write it again.
TEST(Session, LateSuccessIsTheCardThatWasSent) {
    SessionRig rig;
    rig.panel.track(1) = {true, QStringLiteral("NO.01"), true, QStringLiteral("1"), false, {}};
    rig.panel.runCount = QStringLiteral("3");
    rig.session.WritePressed();
    for (int i = 0; i <= 20; ++i) rig.session.Tick();
    ASSERT_EQ(rig.line.sent.constLast(), "1B30");
    rig.timers.now += std::chrono::seconds(2);
    rig.Run({"1B72", "70"});

    EXPECT_EQ(rig.panel.log, QStringList{"磁道1卡号:NO.01"});
    EXPECT_TRUE(rig.panel.writeHint.contains(QStringLiteral("超时")));
    EXPECT_EQ(rig.panel.track(1).text, QStringLiteral("NO.02"));
    EXPECT_EQ(rig.line.sent.constLast(), "1B30");  // nothing new goes out
    EXPECT_FALSE(rig.session.Armed());
    rig.session.WritePressed();
    EXPECT_EQ(rig.line.sent.constLast(), Frame("NO.02"));
}

TEST(Session, SuccessAfterTheLateWindowIsNoCard) {
    SessionRig rig;
    rig.panel.track(1) = {true, QStringLiteral("NO.01"), false, QStringLiteral("1"), false, {}};
    rig.session.WritePressed();
    rig.session.ResetPressed();
    rig.timers.now += rig.timing.lateSuccessWindow + std::chrono::milliseconds(1);
    rig.Run({"1B7270"});
    EXPECT_TRUE(rig.panel.log.isEmpty());
}

// Replies whose bytes come far apart: one card stays one card.
TEST(Session, RunOfThreeWithSlowRepliesWritesThreeCards) {
    SessionRig rig;
    rig.panel.track(1) = {true, QStringLiteral("NO.1"), true, QStringLiteral("1"), false, {}};
    rig.panel.runCount = QStringLiteral("3");
    rig.session.WritePressed();
    rig.Run({"1B", "hold", "72", "hold", "tick", "70", "1B72", "hold", "70", "55", "hold", "1B",
             "hold", "7270", "hold"});
    // The stray byte after card 2, alone on a quiet line, is a failed write.
    EXPECT_EQ(rig.line.sent, (QStringList{Frame("NO.1"), "1B6A", Frame("NO.2"), Frame("NO.3"),
                                          "1B30", Frame("NO.3"), "1B30"}));
    EXPECT_EQ(rig.panel.log, (QStringList{"磁道1卡号:NO.1", "磁道1卡号:NO.2", "磁道1卡号:NO.3"}));
    EXPECT_FALSE(rig.session.Armed());
}

TEST(Session, FloodIsNoAnswerAndIsNotKept) {
    SessionRig rig;
    rig.panel.track(1) = {true, QStringLiteral("A"), false, QStringLiteral("1"), false, {}};
    rig.session.WritePressed();
    const QByteArray flood = QByteArray(100000, 'A');
    rig.session.DispatchReply(flood);
    EXPECT_LE(rig.session.ReplyBytesHeld(), kMaxReplyBytes);
    rig.Run({"1B7270"});
    EXPECT_EQ(rig.line.sent, QStringList{Frame("A")});
    EXPECT_EQ(rig.panel.log, QStringList{"磁道1卡号:A"});
}

// Track 1's number cannot step: track 2 has stepped all the same, so no
// press after the notice writes either number again.
TEST(Session, RunEndsWholeWhenOneTrackCannotStep) {
    SessionRig rig;
    rig.panel.track(1) = {true, QStringLiteral("ABC"), true, QStringLiteral("1"), false, {}};
    rig.panel.track(2) = {true, QStringLiteral("NO.09"), true, QStringLiteral("1"), false, {}};
    rig.panel.runCount = QStringLiteral("3");
    rig.session.WritePressed();
    rig.Run({"1B7270"});
    EXPECT_EQ(rig.panel.notices, QStringList{kNoNumber});
    EXPECT_EQ(rig.panel.track(2).text, QStringLiteral("NO.10"));
    EXPECT_EQ(rig.line.sent, QStringList{Frame("ABC", "NO.09")});
}

class SessionFiles : public ::testing::Test {
  protected:
    QString File(const QByteArray& bytes, const QString& name = QStringLiteral("data.txt")) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    void Choose(const QString& path, int track = 1) {
        rig.panel.track(track).ticked = true;
        rig.panel.track(track).dataFile = true;
        rig.session.BrowseStarted(track);
        rig.session.BrowseChosen(track, path);
    }

    QTemporaryDir m_dir;
    SessionRig rig;
};

TEST_F(SessionFiles, BlankLinesAndLoneCrsAreNoCards) {
    Choose(File("B1\r\n\nB2\rB3\n \n"));
    rig.session.WritePressed();
    rig.Run({"1B7270", "1B7270", "1B7270"});
    EXPECT_EQ(rig.line.sent, (QStringList{Frame("B1"), Frame("B2"), Frame("B3")}));
    EXPECT_EQ(rig.panel.log, (QStringList{"磁道1卡号:B1", "磁道1卡号:B2", "磁道1卡号:B3"}));
    EXPECT_EQ(rig.panel.writeHint, QStringLiteral("写卡提示信息:3次写成功,写卡完毕！"));
    EXPECT_FALSE(rig.panel.track(1).dataFile);
    EXPECT_TRUE(rig.panel.notices.isEmpty());
}

TEST_F(SessionFiles, FailedWriteShowsTheFailureAndSendsTheSameRecord) {
    Choose(File("R1\nR2\n"));
    rig.session.WritePressed();
    rig.Run({"1B7231", "hold"});
    EXPECT_EQ(rig.panel.writeHint, kWriteFailed);
    EXPECT_EQ(rig.line.sent, (QStringList{Frame("R1"), "1B30", Frame("R1")}));
}

// The box's words are fixed; the status bar says what failed and why, in
// the operator's words (standard error has the system's).
TEST_F(SessionFiles, FileThatCannotBeUsedSaysWhyInTheStatusBar) {
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString missing = m_dir.filePath(QStringLiteral("missing.txt"));
    struct Row {
        const char* name;
        QString path;
        QString status;
    };
    const Row rows[] = {
        {"missing", missing, "数据文件出错: 无法打开 " + missing + ": 文件或文件夹不存在"},
        {"FIFO", fifo, "数据文件出错: 无法打开 " + fifo + ": 不是普通文件(是管道或设备)"},
        {"folder", m_dir.path(),
         "数据文件出错: 无法打开 " + m_dir.path() + ": 这是文件夹,不是文件"},
        // Reading this process's memory at offset 0 fails: a failing disk.
        {"read error", QStringLiteral("/proc/self/mem"),
         QStringLiteral("数据文件出错: 无法读取 /proc/self/mem: 磁盘读写出错")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rig.panel.notices.clear();
        Choose(row.path);
        EXPECT_EQ(rig.panel.notices, QStringList{texts::FileError()});
        EXPECT_EQ(rig.panel.status, row.status);
        EXPECT_EQ(rig.panel.track(1).filePath, QString());
    }
}

TEST_F(SessionFiles, FileCutShortUnderTheRunStopsIt) {
    const QString path = File("R1\nR2\nR3\n");
    Choose(path);
    rig.session.WritePressed();
    File("R1\n");  // cut short while card 1 waits
    rig.Run({"1B7270", "1B6F", "tick"});

    EXPECT_EQ(rig.line.sent, QStringList{Frame("R1")});
    ASSERT_EQ(rig.panel.notices.size(), 1);
    EXPECT_TRUE(rig.panel.notices.constFirst().contains(path));
    EXPECT_EQ(rig.panel.track(1).filePath, QString());
    EXPECT_NE(rig.panel.writeHint, QStringLiteral("写卡提示信息:1次写成功,写卡完毕！"));
    EXPECT_FALSE(rig.timers.wait);
    EXPECT_FALSE(rig.session.Armed());
}

// Records pair by line number: a blank line in one file stops the run at
// that line instead of shifting every later pair.
TEST_F(SessionFiles, TwoFilesKeepTheirPairs) {
    const QString one = File("A1\n\nA3\n", QStringLiteral("one.txt"));
    Choose(one, 1);
    Choose(File("B1\nB2\nB3\n", QStringLiteral("two.txt")), 2);
    rig.session.WritePressed();
    rig.Run({"1B7270"});

    EXPECT_EQ(rig.line.sent, QStringList{Frame("A1", "B1")});
    EXPECT_EQ(rig.panel.log, (QStringList{"磁道1卡号:A1", "磁道2卡号:B1"}));
    ASSERT_EQ(rig.panel.notices.size(), 1);
    EXPECT_TRUE(rig.panel.notices.constFirst().contains(one));
    EXPECT_TRUE(rig.panel.notices.constFirst().contains(QStringLiteral("第2行")));
    EXPECT_FALSE(rig.session.Armed());
}

// A record is card data only: a control byte would reach the device as a
// separator or a command; a UTF-8 file goes out in code page 936.
struct RecordRow {
    const char* name;
    QByteArray file;
    QStringList sent;
    const char* notice;  // a part of the notice, or nullptr for none
};
void PrintTo(const RecordRow& row, std::ostream* os) {
    *os << row.name;
}

class SessionRecords : public SessionFiles, public ::testing::WithParamInterface<RecordRow> {};

TEST_P(SessionRecords, SendOnlyCardData) {
    const RecordRow& row = GetParam();
    Choose(File(row.file));
    rig.session.WritePressed();
    EXPECT_EQ(rig.line.sent, row.sent);
    if (row.notice == nullptr) {
        EXPECT_TRUE(rig.panel.notices.isEmpty());
    } else {
        ASSERT_EQ(rig.panel.notices.size(), 1);
        EXPECT_TRUE(rig.panel.notices.constFirst().contains(QString::fromUtf8(row.notice)))
            << rig.panel.notices.constFirst().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SessionRecords,
    ::testing::Values(
        RecordRow{"TrackSeparatorInARecord",
                  QByteArray("AB\x1D"
                             "CD\n"),
                  {},
                  "第1行含有控制字符"},
        RecordRow{"EscapeInARecord", QByteArray("x\nGH\x1B\\IJ\n").mid(2), {}, "第1行含有控制字符"},
        RecordRow{"Utf8FileGoesOutInCodePage936",
                  QByteArray("\xEF\xBB\xBF\xE5\x8D\xA1\xE5\x8F\xB7"
                             "1\n"),
                  {"1B74BFA8BAC5311D1B5C"},
                  nullptr},
        RecordRow{"Utf8TextCodePage936CannotHold",
                  QByteArray("\xEF\xBB\xBF\xC3\xA4"
                             "1\n"),
                  {},
                  "“ä”无法写入磁卡"}),
    [](const ::testing::TestParamInfo<RecordRow>& info) { return std::string(info.param.name); });

// A browse of a new file while a card of the old one waits: the card's late
// success counts for the old file, and the new one's hint counts its own.
TEST_F(SessionFiles, LateSuccessAfterANewBrowseCountsForItsOwnFile) {
    Choose(File("A1\nA2\n", QStringLiteral("a.txt")));
    rig.session.WritePressed();
    Choose(File("B1\n", QStringLiteral("b.txt")));
    ASSERT_EQ(rig.line.sent, (QStringList{Frame("A1"), "1B30"}));
    rig.Run({"1B7270"});
    EXPECT_EQ(rig.panel.log, QStringList{"磁道1卡号:A1"});
    EXPECT_EQ(rig.panel.track(1).text, QStringLiteral("B1"));

    rig.session.WritePressed();
    rig.Run({"1B7270"});
    EXPECT_EQ(rig.line.sent.constLast(), Frame("B1"));
    EXPECT_EQ(rig.panel.log, (QStringList{"磁道1卡号:A1", "磁道1卡号:B1"}));
    EXPECT_EQ(rig.panel.writeHint, texts::RunDone(1));
}

// The line a browse goes on at is the session's, as the operator typed it:
// any line, ten or more, and a browse of the same file goes on there.
TEST_F(SessionFiles, BrowseGoesOnAtTheLineTheOperatorTyped) {
    QByteArray lines;
    for (int n = 1; n <= 14; ++n) lines += "R" + QByteArray::number(n) + "\n";
    const QString path = File(lines);
    Choose(path);
    rig.session.WritePressed();
    for (int n = 0; n < 12; ++n) rig.session.DispatchReply("1B7270");
    rig.session.ResetPressed();
    EXPECT_EQ(rig.panel.track(1).startRecord, QStringLiteral("13"));
    EXPECT_EQ(rig.session.StartRecord(1), QStringLiteral("13"));
    Choose(path);
    EXPECT_EQ(rig.panel.track(1).text, QStringLiteral("R13"));

    rig.panel.TypeStartRecord(1, QStringLiteral("10"));
    EXPECT_EQ(rig.session.StartRecord(1), QStringLiteral("10"));
    Choose(path);
    EXPECT_EQ(rig.panel.track(1).text, QStringLiteral("R10"));
    rig.panel.TypeStartRecord(1, QStringLiteral("0"));
    Choose(path);
    EXPECT_EQ(rig.panel.track(1).text, QStringLiteral("R1"));
    EXPECT_EQ(rig.panel.track(1).startRecord, rig.session.StartRecord(1));
}

// After a stop the start record field names the first record not written;
// browsing the same file again goes on there, without writing any twice.
TEST_F(SessionFiles, GoesOnAfterAStopAtTheFirstRecordNotWritten) {
    const QString path = File("R1\nR2\n\nR4\nR5\n");
    Choose(path);
    EXPECT_EQ(rig.panel.track(1).startRecord, QStringLiteral("1"));
    EXPECT_TRUE(rig.panel.track(1).startRecordEditable);
    rig.session.WritePressed();
    rig.Run({"1B7270"});
    File("R1\nR2\n\nR4\nR5\n\n");  // touched while R2 waits
    rig.Run({"1B7270"});
    ASSERT_EQ(rig.panel.notices.size(), 1);
    EXPECT_EQ(rig.panel.track(1).startRecord, QStringLiteral("3"));

    Choose(path);
    EXPECT_EQ(rig.panel.track(1).text, QStringLiteral("R4"));
    EXPECT_EQ(rig.panel.track(1).startRecord, QStringLiteral("4"));
    rig.session.WritePressed();
    rig.Run({"1B7270", "1B7270"});
    EXPECT_EQ(rig.panel.log,
              (QStringList{"磁道1卡号:R1", "磁道1卡号:R2", "磁道1卡号:R4", "磁道1卡号:R5"}));
    // Another file starts at its top, whatever the field says.
    rig.panel.TypeStartRecord(1, QStringLiteral("4"));
    Choose(File("S1\nS2\n", QStringLiteral("other.txt")));
    EXPECT_EQ(rig.panel.track(1).text, QStringLiteral("S1"));
}

// The start record field's value is what the next press writes, without a
// browse; a line the file has no record at or after is refused with the
// lines there are, and the operator types another. Typed in turn into one
// field, the file's records on lines 1, 2 and 4.
TEST_F(SessionFiles, PressWritesFromTheStartRecordTyped) {
    const QString path = File("R1\nR2\n\nR4\n");
    Choose(path);
    const QString range = texts::StartRecordRange(1, 4);
    struct Typed {
        const char* text;
        QString refusal;    // the box, or none
        const char* frame;  // the record the press sends, or none
    };
    const Typed rows[] = {
        {"3", {}, "R4"},                 // a blank line: the next record
        {"5", range, nullptr},           // past the end
        {"2147483648", range, nullptr},  // no line number
        {"", range, nullptr},
        {"2", {}, "R2"},  // after a refusal, another line
        {"0", {}, "R1"},  // 0 and 1 both mean the first line
    };
    for (const Typed& row : rows) {
        SCOPED_TRACE(row.text);
        rig.session.ResetPressed();
        rig.line.sent.clear();
        rig.panel.notices.clear();
        rig.panel.TypeStartRecord(1, QString::fromLatin1(row.text));
        rig.session.WritePressed();
        if (row.refusal.isEmpty()) {
            EXPECT_TRUE(rig.panel.notices.isEmpty())
                << rig.panel.notices.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(rig.line.sent.value(0), Frame(row.frame));
        } else {
            EXPECT_EQ(rig.panel.notices, QStringList{row.refusal});
            EXPECT_TRUE(rig.panel.track(1).startRecordEditable);
            EXPECT_FALSE(std::any_of(rig.line.sent.begin(), rig.line.sent.end(),
                                     [](const QString& c) { return c.startsWith("1B74"); }));
        }
    }
    // A browse of the same file at a line past its end chooses it from the
    // top and names the lines; the field stays open to another.
    rig.session.ResetPressed();
    rig.panel.notices.clear();
    rig.panel.TypeStartRecord(1, QStringLiteral("9"));
    Choose(path);
    EXPECT_EQ(rig.panel.notices, QStringList{range});
    EXPECT_EQ(rig.panel.track(1).text, QStringLiteral("R1"));
    EXPECT_EQ(rig.panel.track(1).startRecord, QStringLiteral("1"));
    EXPECT_TRUE(rig.panel.track(1).startRecordEditable);
}

}  // namespace
}  // namespace kx518
