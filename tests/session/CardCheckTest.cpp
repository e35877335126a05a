// The check of the cards in doubt (核对): the matching rules as a table, and
// the session's check against the fakes: the read it arms, what a swipe
// settles and records, and what it never settles twice.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>
#include <vector>

#include "device/Cp936.h"
#include "operations/CardCheck.h"
#include "operations/CardSession.h"
#include "operations/CardTexts.h"
#include "session/SessionFakes.h"

namespace kx518 {
namespace {

QString T1(const QString& data) {
    return texts::LogEntry(1, data);
}
QString T2(const QString& data) {
    return texts::LogEntry(2, data);
}

SwipedCard Swiped(std::optional<QByteArray> track1, std::optional<QByteArray> track2 = {}) {
    SwipedCard card;
    card.tracks[0] = std::move(track1);
    card.tracks[1] = std::move(track2);
    return card;
}
SwipedCard Unreadable() {
    SwipedCard card;
    card.unreadable = true;
    return card;
}

struct MatchRow {
    const char* name;
    QList<QStringList> cards;
    std::vector<CheckMark> marks;  // empty: every card open
    SwipedCard swiped;
    SwipeMatch expected;
};

TEST(CheckMatching, ExactBytesOfEveryTrackTheCardCarries) {
    const QString chinese = QStringLiteral("张三001");
    const std::vector<MatchRow> rows = {
        {"one track, its bytes",
         {{T1("NO.0001")}},
         {},
         Swiped("NO.0001"),
         {SwipeVerdict::Written, 0}},
        {"one byte differs", {{T1("NO.0001")}}, {}, Swiped("NO.0002"), {SwipeVerdict::NoMatch, -1}},
        {"a byte more", {{T1("NO.0001")}}, {}, Swiped("NO.00011"), {SwipeVerdict::NoMatch, -1}},
        {"code page 936 bytes",
         {{T1(chinese)}},
         {},
         Swiped(ToCp936(chinese)),
         {SwipeVerdict::Written, 0}},
        {"the same text in UTF-8 is not what the card holds",
         {{T1(chinese)}},
         {},
         Swiped(chinese.toUtf8()),
         {SwipeVerdict::NoMatch, -1}},
        {"both tracks carried, both match",
         {{T1("A1"), T2("778899")}},
         {},
         Swiped("A1", "778899"),
         {SwipeVerdict::Written, 0}},
        {"both tracks carried, the second differs",
         {{T1("A1"), T2("778899")}},
         {},
         Swiped("A1", "778890"),
         {SwipeVerdict::NoMatch, -1}},
        {"a track the card does not carry is not held against it",
         {{T1("A1")}},
         {},
         Swiped("A1", "old data"),
         {SwipeVerdict::Written, 0}},
        {"a carried track not read matches nothing",
         {{T2("778899")}},
         {},
         Swiped("778899", std::nullopt),
         {SwipeVerdict::NoMatch, -1}},
        {"the second listed card",
         {{T1("NO.0001")}, {T1("NO.0002")}},
         {},
         Swiped("NO.0002"),
         {SwipeVerdict::Written, 1}},
        {"blank tracks", {{T1("NO.0001")}}, {}, Swiped("", ""), {SwipeVerdict::Blank, -1}},
        {"blank, one track read", {{T1("NO.0001")}}, {}, Swiped(""), {SwipeVerdict::Blank, -1}},
        {"unreadable", {{T1("NO.0001")}}, {}, Unreadable(), {SwipeVerdict::Unreadable, -1}},
        {"same data twice: the first open one",
         {{T1("NO.0005")}, {T1("NO.0005")}},
         {},
         Swiped("NO.0005"),
         {SwipeVerdict::Written, 0}},
        {"same data twice, the first found: read twice, not the second",
         {{T1("NO.0005")}, {T1("NO.0005")}},
         {CheckMark::FoundWritten, CheckMark::Open},
         Swiped("NO.0005"),
         {SwipeVerdict::ReadTwice, 0}},
        {"same data twice, the first marked not written: the second",
         {{T1("NO.0005")}, {T1("NO.0005")}},
         {CheckMark::FoundNotWritten, CheckMark::Open},
         Swiped("NO.0005"),
         {SwipeVerdict::Written, 1}},
        {"a card found written, swiped again",
         {{T1("NO.0001")}, {T1("NO.0002")}},
         {CheckMark::FoundWritten, CheckMark::Open},
         Swiped("NO.0001"),
         {SwipeVerdict::ReadTwice, 0}},
        {"the data of a card an earlier check found written",
         {{T1("NO.0005")}},
         {},
         Swiped("NO.0005"),
         {SwipeVerdict::ReadTwice, -1}},
        {"a card marked not written, read after all: settles nothing",
         {{T1("NO.0001")}},
         {CheckMark::FoundNotWritten},
         Swiped("NO.0001"),
         {SwipeVerdict::ReadTwice, 0}},
    };
    for (const MatchRow& row : rows) {
        SCOPED_TRACE(row.name);
        QList<CardInDoubt> cards;
        std::uint64_t number = 10;
        for (const QStringList& entries : row.cards) cards << CardInDoubt{number++, entries};
        std::vector<CheckMark> marks = row.marks;
        if (marks.empty()) marks.assign(static_cast<std::size_t>(cards.size()), CheckMark::Open);
        // An earlier check found NO.0005 written, in the rows that name it.
        QList<CardInDoubt> before;
        if (QByteArray(row.name).contains("earlier check"))
            before << CardInDoubt{1, {T1("NO.0005")}};
        const SwipeMatch match = MatchSwipe(cards, marks, row.swiped, before);
        EXPECT_EQ(static_cast<int>(match.verdict), static_cast<int>(row.expected.verdict));
        EXPECT_EQ(match.index, row.expected.index);
    }
}

TEST(CheckMatching, ReadsTheTracksTheListedCardsCarry) {
    EXPECT_EQ(TracksToRead({{1, {T1("A")}}}), 1);
    EXPECT_EQ(TracksToRead({{1, {T2("7")}}}), 2);
    EXPECT_EQ(TracksToRead({{1, {T1("A")}}, {2, {T2("7")}}}), 3);
    EXPECT_EQ(TracksToRead({{1, {T1("A"), T2("7")}}}), 3);
}

// The session's check against the fakes, with the read replies the device
// gives.
QByteArray ReadReply(const QByteArray& track1) {
    return "1B73" + track1.toHex().toUpper() + "3F1C";
}

class SessionCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        cards = {{7, {T1("NO.0007")}}, {8, {T1("NO.0008")}}, {9, {T1("NO.0007")}}};
        rig.session.CheckStarted(cards);
    }
    const CardCheck& Check() const { return rig.panel.check; }
    SessionRig rig;
    QList<CardInDoubt> cards;
};

TEST_F(SessionCheck, ArmsTheReadOfTheCardsTracksAndGoesOnAfterEachSwipe) {
    ASSERT_EQ(rig.line.sent, QStringList{QStringLiteral("1B425D1B6A")});
    EXPECT_TRUE(rig.session.Armed());
    EXPECT_TRUE(Check().armed);
    EXPECT_TRUE(rig.timers.wait);
    rig.Run({"1B7271"});  // unreadable
    EXPECT_EQ(Check().last->verdict, SwipeVerdict::Unreadable);
    EXPECT_EQ(rig.line.sent.size(), 2);
    EXPECT_EQ(rig.line.sent.constLast(), QStringLiteral("1B425D1B6A"));
    // What the read found goes to the check, never to the memos or the hint.
    rig.session.DispatchReply(ReadReply("NO.0008"));
    EXPECT_EQ(Check().last->verdict, SwipeVerdict::Written);
    EXPECT_TRUE(rig.panel.track(1).text.isEmpty());
    EXPECT_TRUE(rig.panel.readHint.isEmpty());
    EXPECT_EQ(rig.line.sent.size(), 3);
    // Twenty silent ticks: reset, and the dialog offers to read again.
    for (int tick = 0; tick <= kWaitTimeoutTicks; ++tick) rig.session.Tick();
    EXPECT_EQ(rig.line.sent.constLast(), QStringLiteral("1B30"));
    EXPECT_FALSE(rig.session.Armed());
    EXPECT_FALSE(Check().armed);
    rig.session.CheckRearmed();
    EXPECT_EQ(rig.line.sent.constLast(), QStringLiteral("1B425D1B6A"));
    EXPECT_TRUE(Check().armed);
}

TEST_F(SessionCheck, AWrittenCardIsRecordedLoggedAndSavedOnceReadTwiceSettlesNothing) {
    rig.session.DispatchReply(ReadReply("NO.0007"));
    EXPECT_EQ(rig.records.records, QStringList{QStringLiteral("found written 7")});
    EXPECT_EQ(rig.panel.log, QStringList{T1("NO.0007")});
    EXPECT_EQ(rig.panel.foundSaves, 1);
    EXPECT_EQ(Check().marks[0], CheckMark::FoundWritten);
    // The same data again: read twice; the third card, of the same data,
    // stays open for the operator's hand.
    rig.session.DispatchReply(ReadReply("NO.0007"));
    EXPECT_EQ(*Check().last, (SwipeMatch{SwipeVerdict::ReadTwice, 0}));
    EXPECT_EQ(Check().marks[2], CheckMark::Open);
    EXPECT_EQ(rig.records.records.size(), 1);
    EXPECT_EQ(rig.panel.log.size(), 1);
    EXPECT_EQ(rig.panel.foundSaves, 1);
}

// A card found written in one check and swiped again in the next of the
// same run (another listed card of its data) settles nothing more.
TEST_F(SessionCheck, ACardFoundInAnEarlierCheckIsReadTwiceInTheNext) {
    rig.session.DispatchReply(ReadReply("NO.0007"));
    rig.session.CheckClosed();
    rig.session.CheckStarted({cards.at(1), cards.at(2)});
    rig.session.DispatchReply(ReadReply("NO.0007"));
    EXPECT_EQ(*Check().last, (SwipeMatch{SwipeVerdict::ReadTwice, -1}));
    EXPECT_EQ(Check().marks, (std::vector<CheckMark>{CheckMark::Open, CheckMark::Open}));
    EXPECT_EQ(rig.records.records, QStringList{QStringLiteral("found written 7")});
    EXPECT_EQ(rig.panel.foundSaves, 1);
}

TEST_F(SessionCheck, ABlankCardIsMarkedByHandAndTheLastSettledEndsTheRead) {
    // Nothing is marked on no evidence: a card must have settled nothing.
    rig.session.CheckMarkedNotWritten(1);
    EXPECT_TRUE(rig.records.records.isEmpty());
    rig.session.DispatchReply(ReadReply(""));
    EXPECT_EQ(Check().last->verdict, SwipeVerdict::Blank);
    EXPECT_TRUE(Check().markable);
    EXPECT_TRUE(rig.records.records.isEmpty());
    rig.session.CheckMarkedNotWritten(1);
    rig.session.CheckMarkedNotWritten(1);  // settled already: nothing more
    rig.session.CheckMarkedNotWritten(2);  // one blank card stands for one card
    EXPECT_EQ(rig.records.records, QStringList{QStringLiteral("found not written 8")});
    rig.session.DispatchReply(ReadReply("NO.0007"));
    EXPECT_TRUE(rig.session.Armed());
    EXPECT_FALSE(Check().markable);
    // The same data again stands for the third card, of that data, which
    // the device cannot tell from the first: marked by hand.
    rig.session.DispatchReply(ReadReply("NO.0007"));
    EXPECT_EQ(*Check().last, (SwipeMatch{SwipeVerdict::ReadTwice, 0}));
    rig.session.CheckMarkedNotWritten(2);
    EXPECT_EQ(Check().Open(), 0);
    EXPECT_FALSE(rig.session.Armed());
    EXPECT_FALSE(rig.timers.wait);
    EXPECT_EQ(rig.line.sent.constLast(), QStringLiteral("1B30"));
    // Written again from the memos the check fills, as typed.
    bool carries[2] = {false, false};
    rig.session.CheckWriteAgain(1, carries);
    EXPECT_TRUE(carries[0]);
    EXPECT_FALSE(carries[1]);
    EXPECT_EQ(rig.panel.track(1).text, QStringLiteral("NO.0008"));
    rig.session.CheckWriteAgain(0, carries);  // found written: never written again
    EXPECT_FALSE(carries[0]);
}

TEST_F(SessionCheck, ARecordRefusedSettlesNothingAndClosingLeavesNothingArmed) {
    rig.records.failing = Failure{QStringLiteral("append to"), QStringLiteral("ledger"),
                                  QStringLiteral("No space left on device")};
    rig.session.DispatchReply(ReadReply("NO.0008"));
    EXPECT_EQ(Check().marks[1], CheckMark::Open);
    EXPECT_TRUE(rig.panel.log.isEmpty());
    EXPECT_EQ(rig.panel.foundSaves, 0);
    EXPECT_FALSE(Check().said.isEmpty());
    rig.session.CheckMarkedNotWritten(1);
    EXPECT_EQ(Check().marks[1], CheckMark::Open);
    rig.session.CheckClosed();
    EXPECT_FALSE(rig.session.Armed());
    EXPECT_EQ(rig.line.sent.constLast(), QStringLiteral("1B30"));
    // Replies after the close change nothing.
    const int sent = static_cast<int>(rig.line.sent.size());
    rig.session.DispatchReply(ReadReply("NO.0007"));
    EXPECT_EQ(rig.line.sent.size(), sent);
}

}  // namespace
}  // namespace kx518
