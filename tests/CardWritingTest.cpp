// Writing typed track data to the simulated KX-518 over the serial line:
// regular writes, consecutive runs, failed writes and refused inputs, checked
// on the wire, in the window and in the device's journal of written cards.
// The rules of each press, reply and tick are tables against the session
// (tests/session/CardBehaviourTest.cpp); here the window's side of them.

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "operations/CardTexts.h"
#include "support/WindowFixture.h"

namespace {

using kx518test::WindowFixture;

const QString kArmedHint = kx518::texts::SwipeToWrite();
const QString kSuccessHint = kx518::texts::Written();
const QString kFailureHint = kx518::texts::WriteFailed();
const QString kNoData = kx518::texts::NoData();
const QString kNoStep = kx518::texts::NoStep();
const QString kNoTrailingNumber = kx518::texts::NoTrailingNumber();
const QString kLateHint = kx518::texts::WrittenLate();

QString RunFinishedHint(const QString& count) {
    return kx518::texts::RunDone(count.toInt());
}

QString Hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// The simulator's command line for a write: each track's data as hex, "-" absent.
QString WriteCommand(const QByteArray& track1, const QByteArray& track2) {
    return QStringLiteral("write ") + (track1.isNull() ? QStringLiteral("-") : Hex(track1)) + ' ' +
           (track2.isNull() ? QStringLiteral("-") : Hex(track2));
}

QStringList LogLines(const QPlainTextEdit* log) {
    const QString text = log->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The colour the operator sees inside the mode indicator, off its caption.
QColor Background(QWidget* widget) {
    return widget->grab().toImage().pixelColor(1, 1);
}

class CardWriting : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        // No status polls unless a test wants them: the wire then carries
        // exactly what the write handlers send.
        kx518::ProtocolTiming().tick = std::chrono::seconds(60);
        openPort();
    }

    // Everything the program sent since the last clearEvents, as hex.
    QString wire() const {
        QString all;
        for (const QString& event : device->events(QStringLiteral("RX "))) all += event.mid(3);
        return all;
    }

    // Commands sent since the last clearEvents, status polls left out.
    QStringList sent() const {
        QStringList commands = device->commands();
        commands.removeAll(QStringLiteral("status"));
        return commands;
    }

    void tickTrack1(const QString& data) {
        setTicked(form->TK2CheckBox, true);
        form->Track2Memo->setPlainText(data);
    }
    void tickTrack2(const QString& data) {
        setTicked(form->TK3CheckBox, true);
        form->Track3Memo->setPlainText(data);
    }
    void consecutive(QCheckBox* autoInc, QLineEdit* step, const QString& stepText,
                     const QString& count) {
        setTicked(autoInc, true);
        step->setText(stepText);
        form->WriteCountEdit->setText(count);
    }

    // Presses Write and waits until the device holds the count-th frame.
    void pressWrite(int count = 1) {
        click(form->BitBtn3);
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), count));
    }

    // Swipes a card through the armed device and waits until it is written.
    void swipeWritten(int cardsSoFar) {
        device->control(QStringLiteral("swipe"));
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("WROTE"), cardsSoFar + 1));
    }

    // Ends the wait for a swipe as the operator's Reset does, or as its
    // timeout does after twenty ticks; either resets the device.
    void endTheWait(bool byReset) {
        if (byReset) {
            click(form->ToolButton3);
        } else {
            for (int i = 0; i <= 20; ++i) form->OpenTimerTimer();
        }
        ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD reset")));
    }

    // Nothing armed, no wait running.
    void expectIdle() {
        EXPECT_FALSE(form->OperationArmed());
        EXPECT_FALSE(form->OpenTimer->isActive());
        EXPECT_EQ(form->l_timer->text(), QStringLiteral("00"));
    }

    static QStringList Repeated(const QString& command, int times) {
        QStringList list;
        for (int i = 0; i < times; ++i) list << command;
        return list;
    }

    // True when the program sends nothing for a while.
    bool staysQuiet() {
        const int before = device->events(QStringLiteral("RX ")).size();
        pump(150);
        return device->events(QStringLiteral("RX ")).size() == before;
    }
};

TEST_F(CardWriting, RegularWriteSendsTheFrameAndLogsTheCardOnSuccess) {
    tickTrack1(QStringLiteral("123"));
    device->clearEvents();
    pressWrite();

    EXPECT_EQ(wire(), QStringLiteral("1B743132331D1B5C"));
    EXPECT_EQ(form->st1->text(), kArmedHint);
    EXPECT_TRUE(form->OpenTimer->isActive());

    device->clearEvents();
    swipeWritten(0);
    ASSERT_TRUE(waitUntil([&] { return !LogLines(form->Memo1).isEmpty(); }));

    EXPECT_EQ(LogLines(form->Memo1), QStringList{QStringLiteral("磁道1卡号:123")});
    EXPECT_EQ(form->st1->text(), kSuccessHint);
    expectIdle();
    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("123"));
    EXPECT_TRUE(staysQuiet());
    EXPECT_TRUE(sent().isEmpty()) << sent().join(',').toStdString();
}

TEST_F(CardWriting, ConsecutiveRunOfThreeWritesSuccessiveNumbers) {
    // Polled every 100 ms: the status requests the armed device leaves
    // unanswered must not disturb the run (twenty of them, 2 s, before a
    // card's wait runs out even on a slow machine).
    kx518::ProtocolTiming().tick = std::chrono::milliseconds(100);
    // A device that answered polls while idle would cross the next frame
    // between two cards: its answer counts as a failed write by design.
    ASSERT_TRUE(device->configure(QStringLiteral("idle-status off")));
    tickTrack2(QStringLiteral("1001"));
    consecutive(form->TK3AutoIncCheckBox, form->TK3StepEdit, QStringLiteral("1"),
                QStringLiteral("3"));
    device->clearEvents();
    pressWrite();
    EXPECT_EQ(wire().left(20), QStringLiteral("1B741D313030311D1B5C"));

    for (int card = 0; card < 3; ++card) {
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), card + 1));
        swipeWritten(card);
        ASSERT_TRUE(waitUntil([&] { return LogLines(form->Memo1).size() == card + 1; }));
    }
    ASSERT_TRUE(
        waitUntil([&] { return form->st1->text() == RunFinishedHint(QStringLiteral("3")); }));

    const QStringList expectedFrames{WriteCommand({}, "1001"), WriteCommand({}, "1002"),
                                     WriteCommand({}, "1003")};
    EXPECT_EQ(sent(), expectedFrames);
    EXPECT_EQ(form->Track3Memo->toPlainText(), QStringLiteral("1004"));
    EXPECT_EQ(form->MainStatusBar->PanelText(2),
              QStringLiteral("写卡成功,显示的数据为下一张卡的数据"));
    EXPECT_EQ(LogLines(form->Memo1),
              (QStringList{QStringLiteral("磁道2卡号:1001"), QStringLiteral("磁道2卡号:1002"),
                           QStringLiteral("磁道2卡号:1003")}));
    expectIdle();
    EXPECT_TRUE(staysQuiet());
}

TEST_F(CardWriting, FailedWriteResetsAndSendsTheSameFrameAgain) {
    tickTrack1(QStringLiteral("NO.0005"));
    consecutive(form->TK2AutoIncCheckBox, form->TK2StepEdit, QStringLiteral("1"),
                QStringLiteral("1"));
    pressWrite();
    const QString frame = wire();
    device->clearEvents();

    device->control(QStringLiteral("fail"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 1));

    EXPECT_EQ(wire(), QStringLiteral("1B30") + frame);
    EXPECT_EQ(form->st1->text(), kFailureHint);
    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("NO.0005"));
    EXPECT_TRUE(LogLines(form->Memo1).isEmpty());
    EXPECT_TRUE(form->OpenTimer->isActive());

    // The next card gets the same data, once.
    swipeWritten(0);
    ASSERT_TRUE(
        waitUntil([&] { return form->st1->text() == RunFinishedHint(QStringLiteral("1")); }));
    EXPECT_EQ(LogLines(form->Memo1), QStringList{QStringLiteral("磁道1卡号:NO.0005")});
    EXPECT_EQ(device->journal(), QStringList{QStringLiteral("4E4F2E30303035 -")});
}

// The success reply 1B 72 70 may come in pieces, with the line quiet for
// longer than the hold in between: the card was written all the same, and
// must be logged once with nothing sent after it.
struct SplitReplyCase {
    const char* name;
    std::vector<const char*> pieces;
};
void PrintTo(const SplitReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class CardWritingSplitSuccess : public CardWriting,
                                public ::testing::WithParamInterface<SplitReplyCase> {};

TEST_P(CardWritingSplitSuccess, LogsTheCardOnceAndSendsNothingMore) {
    tickTrack1(QStringLiteral("42"));
    pressWrite();
    device->clearEvents();

    // Each piece is sent once the program has handled the one before.
    for (const char* piece : GetParam().pieces) {
        ASSERT_TRUE(deliver(QString::fromLatin1(piece)));
        if (LogLines(form->Memo1).isEmpty()) {
            EXPECT_FALSE(holdTimer()->isActive()) << "would be judged on quiet after " << piece;
        }
    }
    ASSERT_TRUE(waitUntil([&] { return !LogLines(form->Memo1).isEmpty(); }));

    EXPECT_EQ(LogLines(form->Memo1), QStringList{QStringLiteral("磁道1卡号:42")});
    EXPECT_EQ(form->st1->text(), kSuccessHint);
    expectIdle();
    EXPECT_TRUE(staysQuiet());
    EXPECT_TRUE(sent().isEmpty()) << sent().join(',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pieces, CardWritingSplitSuccess,
                         ::testing::Values(SplitReplyCase{"EscRThenP", {"1B72", "70"}},
                                           SplitReplyCase{"EscThenRThenP", {"1B", "72", "70"}},
                                           SplitReplyCase{"EscThenRP", {"1B", "7270"}}),
                         [](const ::testing::TestParamInfo<SplitReplyCase>& info) {
                             return std::string(info.param.name);
                         });

// Bytes that end in the first bytes of the success reply are never judged
// on quiet: taking a success for a failure would write the card twice. They
// wait for the rest until the wait runs out.
TEST_F(CardWriting, ReplyStoppingAfterTheFirstBytesOfSuccessWaitsUntilTheTimeout) {
    tickTrack1(QStringLiteral("42"));
    pressWrite();
    device->clearEvents();

    ASSERT_TRUE(deliver(QStringLiteral("1B72")));
    EXPECT_FALSE(holdTimer()->isActive());
    // Each tick's poll has left before the next tick, as a second apart.
    for (int i = 0; i < 20; ++i) {
        form->OpenTimerTimer();
        ASSERT_TRUE(waitUntil([&] { return form->Commands()->Idle(); }));
    }
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("20"));
    EXPECT_EQ(form->st1->text(), kArmedHint);
    EXPECT_TRUE(LogLines(form->Memo1).isEmpty());

    form->OpenTimerTimer();
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD reset")));
    EXPECT_TRUE(staysQuiet());
    EXPECT_EQ(device->commands(), Repeated(QStringLiteral("status"), 20)
                                      << QStringLiteral("reset"));
    EXPECT_EQ(form->st1->text(), kArmedHint);
    EXPECT_TRUE(LogLines(form->Memo1).isEmpty());
    EXPECT_TRUE(device->journal().isEmpty());
}

// Refused inputs at the Write press: a box, focus on the field to fill,
// nothing sent, and the mode indicator set all the same.
struct RefusalCase {
    const char* name;
    bool autoIncrement;  // card track 1 consecutive, with its step filled
    bool dataFile;       // card track 1 from a data file
    const char* caption;
    QColor colour;
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class CardWritingRefusedTrack2Empty : public CardWriting,
                                      public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CardWritingRefusedTrack2Empty, ShowsTheBoxFocusesTheMemoAndSendsNothing) {
    const RefusalCase& c = GetParam();
    tickTrack1(QStringLiteral("1"));
    setTicked(form->TK3CheckBox, true);
    if (c.autoIncrement)
        consecutive(form->TK2AutoIncCheckBox, form->TK2StepEdit, QStringLiteral("1"),
                    QStringLiteral("3"));
    if (c.dataFile) setTicked(form->tk2filename, true);
    device->clearEvents();

    click(form->BitBtn3);
    pump(100);

    ASSERT_FALSE(boxes->texts().isEmpty());
    EXPECT_EQ(boxes->texts().constFirst(), kNoData);
    EXPECT_EQ(form->focusWidget(), form->Track3Memo);
    EXPECT_TRUE(device->events(QStringLiteral("RX ")).isEmpty());
    EXPECT_FALSE(form->OpenTimer->isActive());
    EXPECT_EQ(form->WriteModePanel->text(), QString::fromUtf8(c.caption));
    EXPECT_EQ(Background(form->WriteModePanel), c.colour);
}

INSTANTIATE_TEST_SUITE_P(
    ModeIndicator, CardWritingRefusedTrack2Empty,
    ::testing::Values(RefusalCase{"Regular", false, false, "常规写", QColor(0, 0, 255)},
                      RefusalCase{"Consecutive", true, false, "连续写", QColor(255, 0, 0)},
                      RefusalCase{"DataFile", false, true, "文件写", QColor(0, 255, 0)}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(CardWriting, WriteWithThePortClosedOnlySaysSo) {
    tickTrack1(QStringLiteral("123"));
    pressWrite();
    click(form->ToolButton6);
    ASSERT_FALSE(form->ComPort1->IsOpen());
    // The armed device was reset before the port closed.
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD reset")));
    expectIdle();  // no success can come over a closed line
    form->Track2Memo->setPlainText(QStringLiteral("456"));

    click(form->BitBtn3);

    EXPECT_EQ(form->MainStatusBar->PanelText(2), QStringLiteral("请先选择端口打开......"));
    expectIdle();
    EXPECT_TRUE(boxes->texts().isEmpty());
    // Nothing waits to go out once the port is open again.
    device->clearEvents();
    openPort();
    EXPECT_TRUE(staysQuiet());
    EXPECT_TRUE(device->events(QStringLiteral("RX ")).isEmpty());
}

// A box opened from the reply handling: the run is disarmed before it opens,
// and ticks and replies while the operator reads it open no other box and
// send nothing. Before, every polled answer built again and stacked another
// box inside the first.
TEST_F(CardWriting, RefusalInsideTheReplyHandlingOpensOneBoxAndDisarms) {
    // The ticks come by hand while the box is up: a real one could end the
    // wait before a slow machine has the card written.
    kx518::ProtocolTiming().tick = std::chrono::seconds(60);
    ASSERT_TRUE(device->configure(QStringLiteral("idle-status on")));
    tickTrack1(QStringLiteral("ABC"));
    consecutive(form->TK2AutoIncCheckBox, form->TK2StepEdit, QStringLiteral("1"),
                QStringLiteral("3"));
    pressWrite();
    device->clearEvents();

    bool armedWhileOpen = true;
    QStringList boxesWhileOpen;
    boxes->setWhileOpen([&](QMessageBox*) {
        armedWhileOpen = form->OpenTimer->isActive() || form->OperationArmed();
        // Ticks, and the answers a polled device gives, while the box is up.
        for (int i = 0; i < 5; ++i) {
            form->OpenTimerTimer();
            form->ComPort1Trigger(QByteArray::fromHex("1B6F"));
        }
        boxesWhileOpen = boxes->texts();
    });
    swipeWritten(0);
    ASSERT_TRUE(boxes->waitForBoxes(1));
    boxes->setWhileOpen(nullptr);

    EXPECT_FALSE(armedWhileOpen);
    EXPECT_EQ(boxesWhileOpen, QStringList{kNoTrailingNumber});
    // The device still answers status requests: nothing is armed to take them.
    click(form->ToolButton4);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("TX 1B6F")));
    EXPECT_TRUE(staysQuiet());
    EXPECT_EQ(boxes->texts(), QStringList{kNoTrailingNumber});
    EXPECT_TRUE(sent().isEmpty()) << sent().join(',').toStdString();
    EXPECT_EQ(device->journal(), QStringList{QStringLiteral("414243 -")});
}

TEST_F(CardWriting, StepThatIsNotANumberIsRefusedAtWrite) {
    tickTrack1(QStringLiteral("NO.0001"));
    setTicked(form->TK2AutoIncCheckBox, true);
    form->TK2StepEdit->setText(QStringLiteral("ABC"));
    device->clearEvents();

    click(form->BitBtn3);

    EXPECT_EQ(boxes->texts(), QStringList{kNoStep});
    EXPECT_EQ(form->focusWidget(), form->TK2StepEdit);
    EXPECT_TRUE(staysQuiet());
    EXPECT_TRUE(device->events(QStringLiteral("RX ")).isEmpty());
    EXPECT_FALSE(form->OpenTimer->isActive());
}

// Text code page 936 cannot hold is refused naming the character, with the
// focus on the memo that holds it.
TEST_F(CardWriting, UnencodableTextIsRefusedWithTheFocusOnItsMemo) {
    tickTrack1(QStringLiteral("NO.\u00E401"));
    device->clearEvents();

    click(form->BitBtn3);

    EXPECT_EQ(boxes->texts(), QStringList{kx518::texts::Unencodable(1, QStringLiteral("\u00E4"))});
    EXPECT_EQ(form->focusWidget(), form->Track2Memo);
    EXPECT_TRUE(staysQuiet());
    EXPECT_TRUE(device->events(QStringLiteral("RX ")).isEmpty());
    EXPECT_FALSE(form->OpenTimer->isActive());
}

TEST_F(CardWriting, JournalOfWrittenCardsMatchesTheLog) {
    // Both tracks, track 1 counting across a carry, with one failed swipe.
    tickTrack1(QStringLiteral("NO.0098"));
    tickTrack2(QStringLiteral("555"));
    consecutive(form->TK2AutoIncCheckBox, form->TK2StepEdit, QStringLiteral("2"),
                QStringLiteral("3"));
    device->clearEvents();
    pressWrite();
    EXPECT_EQ(wire(), QStringLiteral("1B744E4F2E303039381D3535351D1B5C"));

    swipeWritten(0);
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 2));
    device->control(QStringLiteral("fail"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 3));
    swipeWritten(1);
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 4));
    swipeWritten(2);
    ASSERT_TRUE(
        waitUntil([&] { return form->st1->text() == RunFinishedHint(QStringLiteral("3")); }));

    QStringList fromJournal;
    for (const QString& card : device->journal()) {
        const QStringList tracks = card.split(QLatin1Char(' '));
        ASSERT_EQ(tracks.size(), 2) << card.toStdString();
        fromJournal << QStringLiteral("磁道1卡号:") +
                           QString::fromLatin1(QByteArray::fromHex(tracks[0].toLatin1()))
                    << QStringLiteral("磁道2卡号:") +
                           QString::fromLatin1(QByteArray::fromHex(tracks[1].toLatin1()));
    }
    EXPECT_EQ(LogLines(form->Memo1), fromJournal);
    EXPECT_EQ(fromJournal,
              (QStringList{QStringLiteral("磁道1卡号:NO.0098"), QStringLiteral("磁道2卡号:555"),
                           QStringLiteral("磁道1卡号:NO.0100"), QStringLiteral("磁道2卡号:555"),
                           QStringLiteral("磁道1卡号:NO.0102"), QStringLiteral("磁道2卡号:555")}));
    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("NO.0104"));
}

}  // namespace
