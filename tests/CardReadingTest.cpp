// Reading cards from the simulated KX-518 over the serial line: replies in
// one or more chunks, stray bytes, the wait running out, Reset during a read,
// and card after card. Read errors and replies without data, by the rules of
// the session, are in tests/session/CardBehaviourTest.cpp.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "device/SerialLink.h"
#include "support/WindowFixture.h"

namespace {

using kx518test::WindowFixture;
using namespace std::chrono_literals;

const QString kSwipeHint = QStringLiteral("提示信息：请刷卡！");
const QString kReadErrorHint = QStringLiteral("读卡提示信息：读卡错误，请重新刷卡");
const QString kReadDoneHint = QStringLiteral("读卡成功,请刷下一张卡");
const QString kReadDonePanel = QStringLiteral("读卡成功,数据显示在对应磁道数据内容内");

class CardReadingTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        // Long enough that no tick comes unless a test asks for it.
        kx518::ProtocolTiming().tick = 60s;
        openPort();
    }

    // Ticks the tracks, presses Read and waits until the device is armed.
    void armRead(bool track1, bool track2) {
        setTicked(form->TK2CheckBox, track1);
        setTicked(form->TK3CheckBox, track2);
        click(form->BitBtn1);
        ASSERT_TRUE(device->waitForEvent(readCommandEvent()));
    }

    QString readCommandEvent() const {
        const int mode =
            (form->TK2CheckBox->isChecked() ? 1 : 0) + (form->TK3CheckBox->isChecked() ? 2 : 0);
        return QStringLiteral("CMD read %1").arg(mode);
    }
    int readCommandsSent() const { return device->events(readCommandEvent()).size(); }

    // Sends a complete reply as the last chunk and waits until the window
    // has judged it, which it ends by sending the read command again.
    void deliverLastChunk(const QString& hex) {
        const int sent = readCommandsSent();
        device->control(QStringLiteral("send ") + hex);
        ASSERT_TRUE(device->waitForEventCount(readCommandEvent(), sent + 1));
    }

    // Every byte the window put on the line since the simulator's events were
    // last cleared. (The simulator reports the status request that ends each
    // read command as a command of its own, so bytes tell more than commands.)
    QString sentHex() const {
        QString hex;
        for (const QString& event : device->events(QStringLiteral("RX "))) hex += event.mid(3);
        return hex;
    }

    // The read is armed again, with a fresh wait: the next tick counts 1.
    void expectRearmed() {
        EXPECT_TRUE(form->OperationArmed());
        EXPECT_TRUE(form->OpenTimer->isActive());
        form->OpenTimerTimer();
        EXPECT_EQ(form->l_timer->text(), QStringLiteral("1"));
    }

    // Nothing is armed: a card that still comes is neither shown nor answered.
    void expectCardIgnored() {
        EXPECT_FALSE(form->OperationArmed());
        EXPECT_FALSE(form->OpenTimer->isActive());
        form->Track2Memo->setPlainText(QStringLiteral("idle 1"));
        form->Track3Memo->setPlainText(QStringLiteral("idle 2"));
        const QString hint = form->st2->text();
        device->clearEvents();
        ASSERT_TRUE(deliver(QStringLiteral("1B7341421D37383F1C")));
        EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("idle 1"));
        EXPECT_EQ(form->Track3Memo->toPlainText(), QStringLiteral("idle 2"));
        EXPECT_EQ(form->st2->text(), hint);
        pump(50);
        EXPECT_EQ(sentHex(), QString()) << "nothing is sent for it";
    }
};

TEST_F(CardReadingTest, TrackOneInTwoChunks) {
    armRead(true, false);
    form->BitBtn1->setEnabled(false);
    form->BitBtn3->setEnabled(false);

    ASSERT_TRUE(deliver(QStringLiteral("1B7331323334")));
    // Incomplete: kept, nothing shown, nothing sent.
    EXPECT_EQ(form->Track2Memo->toPlainText(), QString());
    EXPECT_EQ(form->st2->text(), kSwipeHint);
    EXPECT_EQ(readCommandsSent(), 1);

    deliverLastChunk(QStringLiteral("3F1C"));
    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("1234"));
    EXPECT_EQ(form->Track2Memo->textCursor().position(), 4);
    EXPECT_FALSE(form->Track2Memo->textCursor().hasSelection());
    EXPECT_EQ(form->st2->text(), kReadDoneHint);
    EXPECT_EQ(form->MainStatusBar->PanelText(2), kReadDonePanel);
    EXPECT_TRUE(form->BitBtn1->isEnabled());
    EXPECT_TRUE(form->BitBtn3->isEnabled());
    EXPECT_EQ(sentHex(), QStringLiteral("1B425D1B6A1B425D1B6A"));
    expectRearmed();
}

// --- One reply, by tracks and content ---

struct ReplyCase {
    const char* name;
    bool track1;
    bool track2;
    QStringList chunks;      // as the device sends them, each taken in before the next
    const char* track1Memo;  // Track2Memo afterwards ("old 1" before)
    const char* track2Memo;  // Track3Memo afterwards ("old 2" before)
    bool readError;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadReply : public CardReadingTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReadReply, ShowsTheCardOrTheErrorAndReadsAgain) {
    const ReplyCase& c = GetParam();
    // Each chunk is taken in before the next is sent: stray bytes must stay
    // in the reply meanwhile, not be dropped for a quiet line.
    kx518::ProtocolTiming().incompleteReplyPause = 60s;
    armRead(c.track1, c.track2);
    // What an earlier card left in the memos.
    form->Track2Memo->setPlainText(QStringLiteral("old 1"));
    form->Track3Memo->setPlainText(QStringLiteral("old 2"));
    form->MainStatusBar->SetPanelText(2, QStringLiteral("earlier"));

    for (int i = 0; i + 1 < c.chunks.size(); ++i) ASSERT_TRUE(deliver(c.chunks.at(i)));
    deliverLastChunk(c.chunks.last());

    EXPECT_EQ(form->Track2Memo->toPlainText(), QString::fromUtf8(c.track1Memo));
    EXPECT_EQ(form->Track3Memo->toPlainText(), QString::fromUtf8(c.track2Memo));
    EXPECT_EQ(form->st2->text(), c.readError ? kReadErrorHint : kReadDoneHint);
    EXPECT_EQ(form->MainStatusBar->PanelText(2),
              c.readError ? QStringLiteral("earlier") : kReadDonePanel);
    EXPECT_TRUE(boxes->texts().isEmpty());
    expectRearmed();
}

INSTANTIATE_TEST_SUITE_P(
    CardReading, ReadReply,
    ::testing::Values(
        ReplyCase{"BothTracks", true, true, {"1B7341421D37383F1C"}, "AB", "78", false},
        ReplyCase{"TrackTwoAlone", false, true, {"1B731D35363F1C"}, "old 1", "56", false},
        ReplyCase{"ControlBytesAndBlanksAroundTheDataAreTrimmed",
                  true,
                  true,
                  {"1B73200941421F1D0A3738200D3F1C"},
                  "AB",
                  "78",
                  false},
        // Stray bytes on the line before the reply: their hex text holds "1D"
        // and "3F1C" across byte boundaries, and they are not card data.
        ReplyCase{"StrayBytesBeforeTheReplyBothTracks",
                  true,
                  true,
                  {"21D0", "1B7341421D37383F1C"},
                  "AB",
                  "78",
                  false},
        ReplyCase{"StrayBytesBeforeTheReplyTrackTwo",
                  false,
                  true,
                  {"31B7", "31D0", "1B731D35363F1C"},
                  "old 1",
                  "56",
                  false},
        // Longer than the memo takes when typed: what the card holds is shown whole.
        ReplyCase{"LongTrackIsNotCut",
                  true,
                  false,
                  {"1B73" + QString("3132").repeated(45) + "3F1C"},
                  "12121212121212121212121212121212121212121212121212121212121212121212121212121212"
                  "1212121212",
                  "old 2",
                  false}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// --- The wait, Reset and the choice of tracks ---

TEST_F(CardReadingTest, NoSwipeUntilTheTimeoutResetsTheDeviceOnceAndEndsTheRead) {
    kx518::ProtocolTiming().tick = 15ms;
    armRead(true, false);
    ASSERT_TRUE(waitUntil([&] { return !form->OpenTimer->isActive(); }, 5000));
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("00"));
    EXPECT_EQ(form->st2->text(), kSwipeHint) << "the timeout is silent";
    pump(60);
    EXPECT_EQ(sentHex(), QStringLiteral("1B425D1B6A1B30"));
    expectCardIgnored();
}

TEST_F(CardReadingTest, ResetDuringAReadEndsIt) {
    armRead(false, true);
    form->BitBtn1->setEnabled(false);
    form->BitBtn3->setEnabled(false);
    click(form->ToolButton3);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD reset")));
    EXPECT_TRUE(form->BitBtn1->isEnabled());
    EXPECT_TRUE(form->BitBtn3->isEnabled());
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("00"));
    EXPECT_FALSE(holdTimer()->isActive());
    expectCardIgnored();
}

// Bytes that cannot begin a reply (the status answer, line noise) are
// dropped once the line has been quiet for the hold; a reply whose start
// marker came waits for its end however long the line stays quiet.
TEST_F(CardReadingTest, StrayBytesAreDroppedOnQuietButAReplyUnderWayWaits) {
    armRead(true, false);
    form->Track2Memo->setPlainText(QStringLiteral("old"));

    // "72" kept until "71" came would read as the error reply "rq".
    ASSERT_TRUE(deliver(QStringLiteral("72")));
    ASSERT_TRUE(waitUntil([&] { return !holdTimer()->isActive(); }));
    ASSERT_TRUE(deliver(QStringLiteral("71")));
    ASSERT_TRUE(deliver(QStringLiteral("1B6F")));
    ASSERT_TRUE(waitUntil([&] { return !holdTimer()->isActive(); }));
    EXPECT_EQ(form->st2->text(), kSwipeHint);
    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("old"));
    EXPECT_EQ(readCommandsSent(), 1);

    // Once its start has come, nothing ends a card on quiet.
    ASSERT_TRUE(deliver(QStringLiteral("1B733132")));
    EXPECT_FALSE(holdTimer()->isActive());
    EXPECT_EQ(readCommandsSent(), 1);
    deliverLastChunk(QStringLiteral("33343F1C"));
    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("1234"));
    EXPECT_EQ(form->st2->text(), kReadDoneHint);
    expectRearmed();
}

TEST_F(CardReadingTest, ReadWithThePortClosedOnlySaysSo) {
    armRead(true, false);
    click(form->ToolButton6);
    EXPECT_FALSE(form->OperationArmed()) << "closing ends the read";
    EXPECT_FALSE(form->OpenTimer->isActive());
    form->Track2Memo->setPlainText(QStringLiteral("kept"));

    click(form->BitBtn1);
    EXPECT_EQ(form->MainStatusBar->PanelText(2), QStringLiteral("请先选择端口打开......"));
    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("kept"));
    EXPECT_FALSE(form->OperationArmed());
    EXPECT_FALSE(form->OpenTimer->isActive());
    EXPECT_FALSE(form->ComPort1->IsOpen());
    EXPECT_TRUE(boxes->texts().isEmpty());
}

// --- Card after card ---

struct SessionCase {
    const char* name;
    int splitMs;  // 0: each reply in one piece; else byte by byte with this pause
};

void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadingSession : public CardReadingTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(ReadingSession, CardAfterCardWithoutPressingReadAgain) {
    if (GetParam().splitMs > 0) {
        ASSERT_TRUE(device->configure(QStringLiteral("split on %1").arg(GetParam().splitMs)));
    }
    armRead(true, true);
    // Swipes of generated cards, with a failed swipe in between.
    const QStringList swipes = {"swipe", "swipe", "fail", "swipe", "swipe"};
    for (const QString& swipe : swipes) {
        SCOPED_TRACE(swipe.toStdString());
        const int sent = readCommandsSent();
        const int replies = device->events(QStringLiteral("TX ")).size();
        device->control(swipe);
        ASSERT_TRUE(device->waitForEventCount(readCommandEvent(), sent + 1));
        const QString reply = device->events(QStringLiteral("TX ")).value(replies).mid(3);
        if (swipe == QStringLiteral("fail")) {
            EXPECT_EQ(form->st2->text(), kReadErrorHint);
            EXPECT_EQ(form->Track2Memo->toPlainText(), QString());
            EXPECT_EQ(form->Track3Memo->toPlainText(), QString());
        } else {
            // 1B73 <track 1> 1D <track 2> 3F1C, as the device sent it.
            ASSERT_TRUE(reply.startsWith(QStringLiteral("1B73")) &&
                        reply.endsWith(QStringLiteral("3F1C")))
                << reply.toStdString();
            const QStringList tracks = reply.mid(4, reply.size() - 8).split(QStringLiteral("1D"));
            ASSERT_EQ(tracks.size(), 2) << reply.toStdString();
            EXPECT_EQ(form->Track2Memo->toPlainText(),
                      QString::fromLatin1(QByteArray::fromHex(tracks[0].toLatin1())));
            EXPECT_EQ(form->Track3Memo->toPlainText(),
                      QString::fromLatin1(QByteArray::fromHex(tracks[1].toLatin1())));
            EXPECT_FALSE(form->Track2Memo->toPlainText().isEmpty());
            EXPECT_EQ(form->st2->text(), kReadDoneHint);
        }
        expectRearmed();
    }
    EXPECT_EQ(readCommandsSent(), 1 + swipes.size());
}

INSTANTIATE_TEST_SUITE_P(CardReading, ReadingSession,
                         ::testing::Values(SessionCase{"RepliesInOnePiece", 0},
                                           SessionCase{"RepliesByteByByte", 2}),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
