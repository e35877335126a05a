// The one-second wait of the card operations and the Reset and Status
// buttons, against the simulated KX-518: the window's timer drives the wait
// to its timeout, and the buttons reach the session. What each tick, press
// and reply does is in tests/session/CardBehaviourTest.cpp.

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

// Ticks come from OpenTimer itself, shortened.
struct WaitCase {
    const char* name;
    Armed armed;  // Read or Write
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class FullWait : public OperationTimerTest, public ::testing::WithParamInterface<WaitCase> {};

// The timeout ends the operation, a read or a write alike.
TEST_P(FullWait, CountsTwentyTicksThenResetsTheDeviceOnce) {
    const WaitCase& c = GetParam();
    const bool writing = c.armed == Armed::Write;
    kx518::ProtocolTiming().tick = 15ms;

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
    ASSERT_TRUE(waitUntil([&] { return labels.size() >= 21; }, 5000))
        << labels.join(' ').toStdString();
    pump(60);  // a stopped timer gives no further ticks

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
                         ::testing::Values(WaitCase{"ReadingOnTheTimer", Armed::Read},
                                           WaitCase{"WritingOnTheTimer", Armed::Write}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                             return std::string(info.param.name);
                         });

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

INSTANTIATE_TEST_SUITE_P(OperationTimer, ResetButton,
                         ::testing::Values(ResetCase{"WhileWriting", Armed::Write, true}),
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

}  // namespace
