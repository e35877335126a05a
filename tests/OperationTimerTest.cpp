// The one-second wait of the card operations and the Reset and Status
// buttons, against the simulated KX-518: what each tick shows and sends,
// ticks on a closed port, late chunks, and the difference between starting
// and restarting the timer.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "device/SerialLink.h"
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

class OperationTimerTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        // Status answers would reach the write handler and start its error
        // path; the ticks themselves are under test here.
        ASSERT_TRUE(device->configure(QStringLiteral("idle-status off")));
        openPort();
    }

    // One tick as the timer gives it, without waiting for the timer.
    void tick() { form->OpenTimerTimer(); }

    // Starts the wait as a press does, on the tick in force.
    void startWait() {
        form->OpenTimer->setInterval(kx518::ProtocolTiming().tick);
        form->OpenTimer->start();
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
    int writeMode;
    bool realTimer;  // ticks from OpenTimer itself rather than stepped by hand
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class FullWait : public OperationTimerTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(FullWait, CountsTwentyTicksThenResetsTheDeviceOnce) {
    const WaitCase& c = GetParam();
    kx518::ProtocolTiming().tick = c.realTimer ? 15ms : 60s;
    form->Op().WriteMode = c.writeMode;
    device->clearEvents();

    QStringList labels;
    QList<bool> running;
    auto record = [&] {
        labels << form->l_timer->text();
        running << form->OpenTimer->isActive();
    };
    // Connected after the window's own handler, so it sees each tick's result.
    QObject::connect(form->OpenTimer, &QTimer::timeout, form.get(), record);
    startWait();
    if (c.realTimer) {
        ASSERT_TRUE(waitUntil([&] { return labels.size() >= 21; }, 5000))
            << labels.join(' ').toStdString();
        pump(60);  // a stopped timer gives no further ticks
    } else {
        for (int i = 0; i < 21; ++i) {
            tick();
            record();
        }
    }

    EXPECT_EQ(labels, FullWaitLabels());
    QList<bool> expectedRunning(20, true);
    expectedRunning << false;
    EXPECT_EQ(running, expectedRunning);
    EXPECT_EQ(form->Op().WaitSeconds, 0);
    const int statusCount = c.writeMode > 0 ? 20 : 0;
    EXPECT_EQ(commandsOnceSettled(statusCount + 1), Repeated(QStringLiteral("status"), statusCount)
                                                        << QStringLiteral("reset"));
    // The timeout is silent and disarms nothing.
    EXPECT_EQ(form->Op().WriteMode, c.writeMode);
    EXPECT_TRUE(boxes->texts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(OperationTimer, FullWait,
                         ::testing::Values(WaitCase{"ReadingStepped", 0, false},
                                           WaitCase{"WritingStepped", 2, false},
                                           WaitCase{"ReadingOnTheTimer", 0, true},
                                           WaitCase{"WritingOnTheTimer", 2, true}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(OperationTimerTest, TicksOnAClosedPortDoNothingAndTheCountGoesOnAfterReopening) {
    kx518::ProtocolTiming().tick = 60s;
    form->Op().WriteMode = 2;
    startWait();
    for (int i = 0; i < 7; ++i) tick();
    ASSERT_EQ(commandsOnceSettled(7), Repeated(QStringLiteral("status"), 7));

    click(form->ToolButton6);
    device->clearEvents();
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(form->Op().WaitSeconds, 7);
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("7"));
    EXPECT_TRUE(form->OpenTimer->isActive()) << "closing the port leaves the wait alone";
    pump(50);
    EXPECT_TRUE(device->events(QStringLiteral("RX ")).isEmpty());

    openPort();
    tick();
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("8"));
    EXPECT_EQ(commandsOnceSettled(1), QStringList{QStringLiteral("status")});
}

TEST_F(OperationTimerTest, ChunkArrivingAtCountTwentyIsDropped) {
    kx518::ProtocolTiming().tick = 60s;
    setTicked(form->TK2CheckBox, true);
    click(form->BitBtn1);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD read 1")));
    for (int i = 0; i < 20; ++i) tick();
    ASSERT_EQ(form->l_timer->text(), QStringLiteral("20"));
    device->clearEvents();

    QSignalSpy arrived(form->ComPort1, &kx518::SerialLink::ChunkReceived);
    device->control(QStringLiteral("send 1B73313233343F1C"));  // a whole card
    ASSERT_TRUE(waitUntil([&] { return !arrived.isEmpty(); }));
    pump(50);

    EXPECT_TRUE(form->Op().ReplyBuffer.isEmpty());
    EXPECT_EQ(form->Track2Memo->toPlainText(), QString());
    EXPECT_EQ(form->st2->text(), QStringLiteral("提示信息：请刷卡！"));
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("20"));
    EXPECT_TRUE(device->commands().isEmpty()) << "the read must not be re-sent";
}

// --- Reset ---

struct ResetCase {
    const char* name;
    bool portOpen;
    bool timerRunning;
};

void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << c.name;
}

class ResetButton : public OperationTimerTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetButton, ResetsTheDeviceEnablesTheButtonsAndEndsARunningWait) {
    const ResetCase& c = GetParam();
    kx518::ProtocolTiming().tick = 60s;
    kx518::OperationState& op = form->Op();
    op.ReadMode = 1;
    op.WriteMode = 3;
    op.ReplyBuffer = "1B7331";
    op.ReadCommand = "1B425D1B6A";
    op.WriteFrame = "1B74311D1B5C";
    if (c.timerRunning) startWait();
    for (int i = 0; i < 5; ++i) tick();
    ASSERT_EQ(commandsOnceSettled(5), Repeated(QStringLiteral("status"), 5));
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
    EXPECT_EQ(form->l_timer->text(), c.timerRunning ? QStringLiteral("00") : QStringLiteral("5"));
    EXPECT_EQ(op.WaitSeconds, c.timerRunning ? 0 : 5);
    // The operation stays armed.
    EXPECT_EQ(op.ReadMode, 1);
    EXPECT_EQ(op.WriteMode, 3);
    EXPECT_EQ(op.ReplyBuffer, QByteArray("1B7331"));
    EXPECT_EQ(op.ReadCommand, QByteArray("1B425D1B6A"));
    EXPECT_EQ(op.WriteFrame, QByteArray("1B74311D1B5C"));
    EXPECT_TRUE(boxes->texts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(OperationTimer, ResetButton,
                         ::testing::Values(ResetCase{"TimerRunning", true, true},
                                           ResetCase{"TimerStopped", true, false},
                                           ResetCase{"PortClosedTimerRunning", false, true},
                                           ResetCase{"PortClosedTimerStopped", false, false}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Status ---

TEST_F(OperationTimerTest, StatusWithNothingArmedAsksTheDeviceAndItsAnswerChangesNothing) {
    ASSERT_TRUE(device->configure(QStringLiteral("idle-status on")));
    device->clearEvents();
    const QString st1 = form->st1->text();
    const QString st2 = form->st2->text();
    const QString panel2 = form->MainStatusBar->PanelText(2);
    QSignalSpy arrived(form->ComPort1, &kx518::SerialLink::ChunkReceived);

    click(form->ToolButton4);

    ASSERT_TRUE(device->waitForEvent(QStringLiteral("TX 1B6F")));
    ASSERT_TRUE(waitUntil([&] { return !arrived.isEmpty(); }));
    pump(50);
    EXPECT_EQ(device->commands(), QStringList{QStringLiteral("status")});
    EXPECT_TRUE(form->Op().ReplyBuffer.isEmpty());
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
        setTicked(form->TK2CheckBox, true);
        click(form->BitBtn1);
        ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD read 1")));
        // Well into the first interval, so that a restart would show.
        ASSERT_TRUE(waitUntil([&] { return form->OpenTimer->remainingTime() < 500; }, 2000));
    }
};

TEST_F(TimerPhase, ReadPressedWhileCountingResetsTheCountButKeepsThePhase) {
    form->Op().WaitSeconds = 12;
    const int remainingBefore = form->OpenTimer->remainingTime();

    click(form->BitBtn1);

    EXPECT_EQ(form->Op().WaitSeconds, 0);
    EXPECT_TRUE(form->OpenTimer->isActive());
    EXPECT_LE(form->OpenTimer->remainingTime(), remainingBefore);
    // The next tick comes in the old phase and counts from 0.
    ASSERT_TRUE(waitUntil([&] { return form->l_timer->text() == QStringLiteral("1"); }, 2000));
}

TEST_F(TimerPhase, CompleteReplyRestartsTheWaitWithAFullInterval) {
    form->Op().WaitSeconds = 12;
    device->control(QStringLiteral("send 1B73313233343F1C"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD read 1"), 2));

    EXPECT_EQ(form->Op().WaitSeconds, 0);
    EXPECT_TRUE(form->OpenTimer->isActive());
    EXPECT_GT(form->OpenTimer->remainingTime(), 700);
}

}  // namespace
