// The one-second wait of the card operations and the Reset and Status
// buttons, against the simulated KX-518: what each tick shows and sends,
// the timeout, ticks after the port closed, late chunks, and the difference
// between starting and restarting the timer.

#include <gtest/gtest.h>

#include "support/WindowFixture.h"

namespace {

using kx518test::WindowFixture;
using namespace std::chrono_literals;

// Every tick count shown by a full wait: 1 to 20, then "00" at the timeout.
QStringList FullWaitLabels() {
    QStringList labels;
    for (int count = 1; count <= 20; ++count) labels << QString::number(count);
    return labels << QStringLiteral("00");
}

// What a test arms before the ticks.
enum class Armed { Nothing, Read, Write };

class OperationTimerTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        // The device stays quiet when polled: the ticks themselves are under
        // test here.
        ASSERT_TRUE(device->configure(QStringLiteral("idle-status off")));
        openPort();
    }

    // One tick as the timer gives it, without waiting for the timer.
    void tick() { form->OpenTimerTimer(); }

    // Presses Read (card track 1) or Write (typed data on card track 1) and
    // waits until the device holds the command.
    void arm(Armed armed) {
        if (armed == Armed::Nothing) return;
        setTicked(form->TK2CheckBox, true);
        form->Track2Memo->setPlainText(QStringLiteral("42"));
        click(armed == Armed::Read ? form->BitBtn1 : form->BitBtn3);
        ASSERT_TRUE(device->waitForEvent(armed == Armed::Read ? QStringLiteral("CMD read 1")
                                                              : QStringLiteral("CMD write")));
    }

    // The commands the simulator parses from a press of arm(): a read
    // command ends in a status request of its own.
    static QStringList PressCommands(Armed armed) {
        switch (armed) {
            case Armed::Read:
                return {QStringLiteral("read 1"), QStringLiteral("status")};
            case Armed::Write:
                return {QStringLiteral("write 3432 -")};
            case Armed::Nothing:
                break;
        }
        return {};
    }

    // Waits until the simulator parsed count commands, then a little longer
    // so that any command too many shows up as well.
    QStringList commandsOnceSettled(int count) {
        device->waitForEventCount(QStringLiteral("CMD "), count);
        pump(50);
        return device->commands();
    }

    static QStringList Repeated(const QString& command, int times) {
        QStringList list;
        for (int i = 0; i < times; ++i) list << command;
        return list;
    }
};

// --- A whole wait, tick by tick ---

struct WaitCase {
    const char* name;
    Armed armed;     // Read or Write
    bool realTimer;  // ticks from OpenTimer itself rather than stepped by hand
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class FullWait : public OperationTimerTest, public ::testing::WithParamInterface<WaitCase> {};

// The timeout ends the operation, a read or a write alike.
TEST_P(FullWait, CountsTwentyTicksThenResetsTheDeviceOnce) {
    const WaitCase& c = GetParam();
    const bool writing = c.armed == Armed::Write;
    kx518::ProtocolTiming().tick = c.realTimer ? 15ms : 60s;

    QStringList labels;
    QList<bool> running;
    auto record = [&] {
        labels << form->l_timer->text();
        running << form->OpenTimer->isActive();
    };
    // Connected after the window's own handler, so it sees each tick's result.
    QObject::connect(form->OpenTimer, &QTimer::timeout, form.get(), record);
    device->clearEvents();
    arm(c.armed);
    const QString writeHint = form->st1->text();
    const QString readHint = form->st2->text();
    if (c.realTimer) {
        ASSERT_TRUE(waitUntil([&] { return labels.size() >= 21; }, 5000))
            << labels.join(' ').toStdString();
        pump(60);  // a stopped timer gives no further ticks
    } else {
        ASSERT_TRUE(labels.isEmpty());
        for (int i = 0; i < 21; ++i) {
            tick();
            record();
        }
    }

    EXPECT_EQ(labels, FullWaitLabels());
    QList<bool> expectedRunning(20, true);
    expectedRunning << false;
    EXPECT_EQ(running, expectedRunning);
    // Only a write polls the device.
    const QStringList expected = PressCommands(c.armed)
                                 << Repeated(QStringLiteral("status"), writing ? 20 : 0)
                                 << QStringLiteral("reset");
    EXPECT_EQ(commandsOnceSettled(expected.size()), expected);
    EXPECT_FALSE(form->OperationArmed());
    // The timeout is silent.
    EXPECT_TRUE(boxes->texts().isEmpty());
    EXPECT_EQ(form->st1->text(), writeHint);
    EXPECT_EQ(form->st2->text(), readHint);
}

INSTANTIATE_TEST_SUITE_P(OperationTimer, FullWait,
                         ::testing::Values(WaitCase{"ReadingStepped", Armed::Read, false},
                                           WaitCase{"WritingStepped", Armed::Write, false},
                                           WaitCase{"ReadingOnTheTimer", Armed::Read, true},
                                           WaitCase{"WritingOnTheTimer", Armed::Write, true}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(OperationTimerTest, ClosingThePortEndsTheWaitAndLaterTicksPollNothing) {
    kx518::ProtocolTiming().tick = 60s;
    arm(Armed::Write);
    device->clearEvents();
    for (int i = 0; i < 7; ++i) tick();
    ASSERT_EQ(commandsOnceSettled(7), Repeated(QStringLiteral("status"), 7));
    ASSERT_EQ(form->l_timer->text(), QStringLiteral("7"));

    click(form->ToolButton6);
    EXPECT_FALSE(form->OpenTimer->isActive());
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("00"));
    EXPECT_FALSE(form->OperationArmed());

    // Ticks already on their way, then after reopening: nothing is armed.
    device->clearEvents();
    for (int i = 0; i < 3; ++i) tick();
    openPort();
    tick();
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("00"));
    pump(50);
    EXPECT_TRUE(device->events(QStringLiteral("RX ")).isEmpty());
    EXPECT_TRUE(boxes->texts().isEmpty());
}

TEST_F(OperationTimerTest, ChunkArrivingAtCountTwentyIsHandledLikeAnyOther) {
    kx518::ProtocolTiming().tick = 60s;
    arm(Armed::Read);
    for (int i = 0; i < 20; ++i) tick();
    ASSERT_EQ(form->l_timer->text(), QStringLiteral("20"));
    device->clearEvents();

    device->control(QStringLiteral("send 1B73313233343F1C"));  // a whole card
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD read 1")));

    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("1234"));
    EXPECT_EQ(form->st2->text(), QStringLiteral("读卡成功,请刷下一张卡"));
    EXPECT_TRUE(form->OpenTimer->isActive());
    // The wait starts again: the next tick counts 1, and no reset went out.
    tick();
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("1"));
    EXPECT_FALSE(device->commands().contains(QStringLiteral("reset")));
}

// --- Reset ---

struct ResetCase {
    const char* name;
    Armed armed;
    bool portOpen;  // else closed after the ticks
};

void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << c.name;
}

class ResetButton : public OperationTimerTest, public ::testing::WithParamInterface<ResetCase> {};

// Reset ends whatever was armed (a write's late success: see CardWritingTest).
TEST_P(ResetButton, ResetsTheDeviceEnablesTheButtonsAndEndsTheOperation) {
    const ResetCase& c = GetParam();
    kx518::ProtocolTiming().tick = 60s;
    arm(c.armed);
    device->clearEvents();
    for (int i = 0; i < 5; ++i) tick();
    const int polls = c.armed == Armed::Write ? 5 : 0;
    ASSERT_EQ(commandsOnceSettled(polls), Repeated(QStringLiteral("status"), polls));
    ASSERT_EQ(form->l_timer->text(),
              c.armed == Armed::Nothing ? QStringLiteral("00") : QStringLiteral("5"));
    form->BitBtn1->setEnabled(false);
    form->BitBtn3->setEnabled(false);
    if (!c.portOpen) click(form->ToolButton6);
    device->clearEvents();

    click(form->ToolButton3);

    EXPECT_EQ(commandsOnceSettled(c.portOpen ? 1 : 0),
              c.portOpen ? QStringList{QStringLiteral("reset")} : QStringList{});
    EXPECT_TRUE(form->BitBtn1->isEnabled());
    EXPECT_TRUE(form->BitBtn3->isEnabled());
    EXPECT_FALSE(form->OpenTimer->isActive());
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("00"));
    EXPECT_FALSE(form->OperationArmed());
    // Ticks poll nothing afterwards.
    device->clearEvents();
    tick();
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("00"));
    EXPECT_EQ(commandsOnceSettled(0), QStringList{});
    EXPECT_TRUE(boxes->texts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    OperationTimer, ResetButton,
    ::testing::Values(ResetCase{"WhileReading", Armed::Read, true},
                      ResetCase{"WhileWriting", Armed::Write, true},
                      ResetCase{"WithNothingArmed", Armed::Nothing, true},
                      ResetCase{"PortClosedAfterReading", Armed::Read, false},
                      ResetCase{"PortClosedAfterWriting", Armed::Write, false}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

// --- Status ---

TEST_F(OperationTimerTest, StatusWithNothingArmedAsksTheDeviceAndItsAnswerChangesNothing) {
    ASSERT_TRUE(device->configure(QStringLiteral("idle-status on")));
    device->clearEvents();
    const QString st1 = form->st1->text();
    const QString st2 = form->st2->text();
    const QString panel2 = form->MainStatusBar->PanelText(2);

    click(form->ToolButton4);

    ASSERT_TRUE(device->waitForEvent(QStringLiteral("TX 1B6F")));
    ASSERT_TRUE(waitUntil([&] { return handledHex == "1B6F"; }));
    pump(50);
    EXPECT_EQ(device->commands(), QStringList{QStringLiteral("status")});
    EXPECT_FALSE(form->OperationArmed());
    EXPECT_EQ(form->st1->text(), st1);
    EXPECT_EQ(form->st2->text(), st2);
    EXPECT_EQ(form->MainStatusBar->PanelText(2), panel2);
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("00"));
    EXPECT_FALSE(form->OpenTimer->isActive());
}

TEST_F(OperationTimerTest, StatusOnAClosedPortSendsNothing) {
    click(form->ToolButton6);
    device->clearEvents();
    click(form->ToolButton4);
    pump(50);
    EXPECT_FALSE(form->ComPort1->IsOpen());
    EXPECT_TRUE(device->events(QStringLiteral("RX ")).isEmpty());
    EXPECT_TRUE(boxes->texts().isEmpty());
}

// --- Start keeps the phase, restart begins a full interval ---

class TimerPhase : public OperationTimerTest {
  protected:
    static constexpr auto kTick = 1000ms;

    void SetUp() override {
        OperationTimerTest::SetUp();
        if (HasFatalFailure()) return;
        kx518::ProtocolTiming().tick = kTick;
        arm(Armed::Read);
        // Well into the first interval, so that a restart would show.
        ASSERT_TRUE(waitUntil([&] { return form->OpenTimer->remainingTime() < 500; }, 2000));
        // Twelve ticks into the wait.
        for (int i = 0; i < 12; ++i) tick();
        ASSERT_EQ(form->l_timer->text(), QStringLiteral("12"));
    }
};

TEST_F(TimerPhase, ReadPressedWhileCountingResetsTheCountButKeepsThePhase) {
    const int remainingBefore = form->OpenTimer->remainingTime();

    click(form->BitBtn1);

    EXPECT_TRUE(form->OpenTimer->isActive());
    EXPECT_LE(form->OpenTimer->remainingTime(), remainingBefore);
    // The next tick comes in the old phase and counts from 0.
    ASSERT_TRUE(waitUntil([&] { return form->l_timer->text() == QStringLiteral("1"); }, 2000));
}

TEST_F(TimerPhase, CompleteReplyRestartsTheWaitWithAFullInterval) {
    device->control(QStringLiteral("send 1B73313233343F1C"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD read 1"), 2));

    EXPECT_TRUE(form->OpenTimer->isActive());
    EXPECT_GT(form->OpenTimer->remainingTime(), 700);
    // The count starts again from 0.
    tick();
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("1"));
}

}  // namespace
