// The card state machine against a fake line, panel and timers: a press, then
// a script of reply chunks, ticks and hold expiries in; the bytes sent, the
// texts shown, the log and the timers out. No window, no pseudo-terminal and
// no clock, so nothing here can race.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "device/Cp936.h"
#include "operations/CardSession.h"
#include "session/SessionFakes.h"

namespace kx518 {

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kArmed = QStringLiteral("写卡提示：请在写卡灯亮后刷卡");
const QString kWritten = QStringLiteral("写卡提示信息：写卡成功，请新写下一张卡");
const QString kWriteFailed = QStringLiteral("写卡提示信息:写卡错误，请重新刷卡！");
const QString kNoStep = QStringLiteral("请输入连续写卡内容和增量数值");
const QString kNoData = QStringLiteral("请输入写卡内容");
const QString kNoNumber = QStringLiteral("字符末尾没有检测到数字，请重新输入");
const QString kReadDone = QStringLiteral("读卡成功,请刷下一张卡");
const QString kReadFailed = QStringLiteral("读卡提示信息：读卡错误，请重新刷卡");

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
        WriteRow{"FirstPieceAloneIsAFailedWrite",
                 "123",
                 nullptr,
                 false,
                 "1",
                 {"1B72", "hold"},
                 {Frame("123"), "1B30", Frame("123")},
                 kWriteFailed,
                 {},
                 {},
                 true,
                 "123"},
        WriteRow{"AnswerWithoutSuccessRetriesTheSameCard",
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
            "EmptyMemoIsRefused", "", nullptr, false, "1", {}, {}, "", {}, {kNoData}, false, ""}),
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
    EXPECT_EQ(rig.panel.notices, QStringList{kNoStep});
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
    EXPECT_EQ(rig.session.State().WriteMode, 0);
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
        armedWhileOpen = rig.timers.wait || rig.session.State().WriteMode != 0 ||
                         !rig.session.State().WriteFrame.isEmpty();
        const int before = rig.line.sent.size();
        rig.Run({"tick", "1B6F", "tick", "1B6F", "1B72", "hold"});
        sentWhileOpen = rig.line.sent.size() - before;
    };
    rig.Run({"1B6F", "hold"});  // a failed write: reset, then the frame is built again
    ASSERT_EQ(rig.line.sent.size(), 3);
    // The operator empties the memo during the wait: the next frame is refused.
    rig.panel.track(1).text.clear();
    rig.Run({"1B6F", "hold"});

    EXPECT_EQ(rig.panel.notices, QStringList{kNoData});
    EXPECT_FALSE(armedWhileOpen);
    EXPECT_EQ(sentWhileOpen, 0);
    EXPECT_EQ(rig.line.sent, (QStringList{Frame("NO.1"), "1B30", Frame("NO.1"), "1B30"}));
    // After the box nothing is armed either: answers change nothing.
    rig.Run({"1B6F", "1B7270", "tick"});
    EXPECT_EQ(rig.line.sent.size(), 4);
    EXPECT_TRUE(rig.panel.log.isEmpty());
}

TEST(Session, WaitRunsOutAfterTwentyTicksWithOneReset) {
    SessionRig rig;
    rig.panel.track(2) = {true, QStringLiteral("5"), false, QStringLiteral("1"), false, {}};
    rig.session.ReadPressed();
    for (int i = 0; i < 20; ++i) rig.session.Tick();
    EXPECT_EQ(rig.panel.waitCount, QStringLiteral("20"));
    // A chunk now is too late and dropped unread.
    rig.Run({"1B731D35363F1C"});
    EXPECT_EQ(rig.panel.track(2).text, QString());
    rig.session.Tick();
    EXPECT_EQ(rig.line.sent, (QStringList{"1B545D1B6A", "1B30"}));
    EXPECT_EQ(rig.panel.waitCount, QStringLiteral("00"));
    EXPECT_FALSE(rig.timers.wait);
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
    EXPECT_TRUE(rig.session.State().ReplyBuffer.isEmpty());
    EXPECT_TRUE(rig.timers.wait);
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
                      ReadRow{"ReadError", true, false, {"1B7271"}, "", "", kReadFailed}),
    [](const ::testing::TestParamInfo<ReadRow>& info) { return std::string(info.param.name); });

// --- Data files ---

class SessionFiles : public ::testing::Test {
  protected:
    QString File(const QByteArray& bytes) {
        const QString path = m_dir.filePath(QStringLiteral("data.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    void Choose(const QString& path) {
        rig.panel.track(1).ticked = true;
        rig.panel.track(1).dataFile = true;
        rig.session.BrowseStarted(1);
        rig.session.BrowseChosen(1, path);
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
    rig.Run({"1B6F", "hold"});
    EXPECT_EQ(rig.panel.writeHint, kWriteFailed);
    EXPECT_EQ(rig.line.sent, (QStringList{Frame("R1"), "1B30", Frame("R1")}));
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
    EXPECT_EQ(rig.session.State().WriteMode, 0);
}

}  // namespace
}  // namespace kx518
